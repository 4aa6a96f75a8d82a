#pragma once
// The application server on another computer, reached over TCP (length-prefixed CBOR frames to
// brisel-appserver). Calls block the calling thread, each wait bounded by the transport timeout.
#include "platform/appserver/AppServer.h"

#include <QByteArray>
#include <QCborMap>
#include <QDeadlineTimer>
#include <memory>

class QTcpSocket;

namespace brisel {

class TcpAppServer : public AppServer {
public:
    /// Connects to "host[:port]" ("[v6 address]:port" for IPv6) and asks for the class `classId`.
    /// Throws brisel::Exception when the computer cannot be reached, does not answer in time or does
    /// not serve that class.
    TcpAppServer(const QString &computerName, const QUuid &classId);
    ~TcpAppServer() override;
    TcpAppServer(const TcpAppServer &) = delete;
    TcpAppServer &operator=(const TcpAppServer &) = delete;

    Packet fetch(const QString &provider, const QString &commandText, const Params &params) override;
    Packet fetchRows(const QString &provider, const QString &commandText, const Params &params, const RowSink &sink) override;
    ApplyResult apply(const QString &provider, const QString &commandText, const Delta &delta, int maxErrors) override;
    qint64 execute(const QString &provider, const QString &commandText, const Params &params) override;
    QVariant call(const QString &method, QVariantList &args) override;
    /// As the server announced it when the connection began (0 when it did not).
    qint64 maxRequestBytes() const override { return m_maxRequest; }

    /// Port used when the computer name has none: BRISEL_APPSERVER_PORT, else 7411.
    static quint16 defaultPort();
    static void setDefaultPort(quint16 port);
    /// Longest wait for a connection or a reply, in milliseconds: BRISEL_APPSERVER_TIMEOUT_MS, else 30000.
    static int timeoutMs();
    static void setTimeoutMs(int ms);

private:
    QCborMap roundTrip(const QCborMap &request);
    /// The reply's frame body, unparsed.
    QByteArray roundTripBody(const QCborMap &request);
    /// The next frame body from the server (a further part of a reply), within the call's time limit.
    QByteArray nextBody();
    QByteArray nextBody(const QDeadlineTimer &deadline);
    [[noreturn]] void fail(const QString &message);

    std::unique_ptr<QTcpSocket> m_socket;
    QByteArray m_buffer;
    QString m_peer;
    bool m_broken = false;
    qint64 m_maxRequest = 0;
};

} // namespace brisel
