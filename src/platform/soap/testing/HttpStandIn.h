#pragma once
// A small HTTP/1.1 endpoint on the loopback interface for tests and the demo: it reads whole requests,
// keeps them for inspection and answers each with what `answer` returns, one request per connection.
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

#include <memory>

class QTcpServer;
class QTcpSocket;

namespace brisel {

struct StandInRequest {
    QByteArray method;
    QByteArray path;                      ///< with the query
    QHash<QByteArray, QByteArray> headers; ///< names in lower case
    QByteArray body;
    QByteArray header(const QByteArray &name) const { return headers.value(name.toLower()); }
};

struct StandInResponse {
    int status = 200;
    QByteArray reason = "OK";
    QByteArray contentType = "text/xml; charset=utf-8";
    QByteArray body;
};

class HttpStandIn : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY(HttpStandIn)

public:
    explicit HttpStandIn(QObject *parent = nullptr);
    ~HttpStandIn() override;

    /// Listens on 127.0.0.1 at an ephemeral port (or `port`). False when it cannot.
    bool start(quint16 port = 0);
    void stop();
    bool isListening() const;
    quint16 port() const;
    /// "http://127.0.0.1:<port>"
    QString baseUrl() const;

    /// Milliseconds before each answer is sent; a negative value never answers (0 by default).
    void setAnswerDelay(int milliseconds) { m_delay = milliseconds; }
    int answerDelay() const { return m_delay; }

    /// Sends every answer in pieces of `bytes` every `intervalMs` (a slow or hostile server); 0 bytes
    /// sends it at once (the default).
    void setTrickle(int bytes, int intervalMs)
    {
        m_trickleBytes = bytes;
        m_trickleInterval = intervalMs;
    }
    /// Follows every answer's body with `fill` repeated `count` times, written only as the peer reads
    /// (a large answer that is never held whole); an empty fill or a count of 0 adds nothing.
    void setFiller(const QByteArray &fill, qint64 count)
    {
        m_fill = fill;
        m_fillCount = count;
    }
    /// More header lines for every answer ("Location", ...).
    void setExtraHeaders(const QList<QPair<QByteArray, QByteArray>> &headers) { m_extraHeaders = headers; }
    /// Whether answers carry Content-Length (true by default); without it the body ends when the
    /// connection closes.
    void setSendLength(bool on) { m_sendLength = on; }
    /// Largest request read (16 MB by default); a larger one is answered 413 without being kept.
    void setMaxRequestSize(qint64 bytes) { m_maxRequest = bytes > 0 ? bytes : 16 * 1024 * 1024; }
    /// Bytes of answers written to the sockets so far.
    qint64 bytesSent() const { return m_bytesSent; }

    /// The requests received so far, oldest first.
    const QList<StandInRequest> &requests() const { return m_requests; }
    void clearRequests() { m_requests.clear(); }

protected:
    virtual StandInResponse answer(const StandInRequest &request) = 0;

private:
    void onConnection();
    void onReadyRead(QTcpSocket *socket);
    void send(QTcpSocket *socket, const StandInResponse &response);

    void pump(QTcpSocket *socket);

    struct Outgoing;
    QTcpServer *m_server = nullptr;
    QHash<QTcpSocket *, std::shared_ptr<Outgoing>> m_outgoing;
    int m_trickleBytes = 0;
    int m_trickleInterval = 0;
    qint64 m_bytesSent = 0;
    QByteArray m_fill;
    qint64 m_fillCount = 0;
    bool m_sendLength = true;
    QList<QPair<QByteArray, QByteArray>> m_extraHeaders;
    QHash<QTcpSocket *, QByteArray> m_buffers;
    QList<StandInRequest> m_requests;
    int m_delay = 0;
    qint64 m_maxRequest = 16 * 1024 * 1024;
};

} // namespace brisel
