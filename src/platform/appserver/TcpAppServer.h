#pragma once
// The application server on another computer, reached over TCP (length-prefixed CBOR frames to
// brisel-appserver). Calls block the calling thread, each wait bounded by the transport timeout. Off
// loopback the frames travel inside TLS (1.2 or newer) and the server's certificate must verify: the
// log-in's password, every row and every edit would otherwise cross the network readable by anyone on it.
#include "platform/appserver/AppServer.h"

#include <QByteArray>
#include <QCborMap>
#include <QDeadlineTimer>
#include <memory>
#include <optional>

class QSslSocket;

namespace brisel {

/// The server program behind a connection may be restarted (a routine stop, a crash). A call that
/// finds its connection gone opens a new one, logs in again as the program's log-in did (with the
/// same launch values) and repeats the company choice, then sends the call once more: the screen and
/// its pending changes never notice. A call is sent again only where that is safe: when it never
/// left, or when sending it twice does no harm (reads, the numbering calls, a confirm that names its
/// number). Otherwise, or when the new connection fails too, the call fails with a message that says so.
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

    /// When the frames travel inside TLS. Automatic: off loopback, except to a network that
    /// BRISEL_APPSERVER_PLAIN_NETWORKS names as trusted. BRISEL_APPSERVER_TLS=1 asks TLS on loopback too
    /// (a server started with a certificate speaks nothing else); BRISEL_APPSERVER_TLS=0 asks plain TCP,
    /// which is refused off loopback outside the trusted networks.
    enum class TlsMode { Automatic, Always, Never };
    static TlsMode tlsMode();
    static void setTlsMode(TlsMode mode);
    /// PEM file of the certificate authorities the server's certificate must chain to:
    /// BRISEL_TLS_CA_FILE, else (empty) the system's store.
    static QString caFile();
    static void setCaFile(const QString &path);
    /// Trusted networks reached in plain, as BRISEL_APPSERVER_PLAIN_NETWORKS writes them ("10.0.0.0/8, ...").
    static QString plainNetworks();
    static void setPlainNetworks(const QString &networks);
    /// Settings changed by the setters above go back to the environment's.
    static void resetSecuritySettings();

    /// The frames travel inside TLS with a verified server certificate.
    bool isEncrypted() const;

private:
    /// The connection was lost: `sent` when the request may have reached the server.
    class Lost;
    /// Opens the connection and asks for the class. Throws brisel::Exception.
    void open();
    /// A new connection and the log-in, the company and the protocol of the old one again.
    void reconnect();
    /// Runs `work`; a lost connection is opened again and `work` run once more where `repeatable`
    /// (or the request never left).
    template <class Work>
    auto again(bool repeatable, Work &&work) -> decltype(work());
    /// Chooses plain or TLS for the peer just reached and, for TLS, completes the handshake.
    void secure(const QString &computerName);
    QCborMap roundTrip(const QCborMap &request);
    /// The reply's frame body, unparsed.
    QByteArray roundTripBody(const QCborMap &request);
    /// The next frame body from the server (a further part of a reply), within the call's time limit.
    QByteArray nextBody();
    QByteArray nextBody(const QDeadlineTimer &deadline);
    /// Moves what the socket holds into the buffer, up to the end of the frame at its front.
    void readToFrameEnd();
    [[noreturn]] void fail(const QString &message);
    /// The connection went after the request may have left.
    [[noreturn]] void lose(const QString &message);
    Packet fetchOnce(const QString &provider, const QString &commandText, const Params &params, const RowSink &sink);
    ApplyResult applyOnce(const QString &provider, const QString &commandText, const Delta &delta, int maxErrors);

    std::unique_ptr<QSslSocket> m_socket;
    QByteArray m_buffer;
    QString m_peer;
    QUuid m_classId;
    /// What made this connection's session, sent again on a new connection: the protocol
    /// (Set_Appserver), the log-in's inputs and the company last chosen (AsignaEmpresa).
    std::optional<QVariantList> m_protocolArgs;
    std::optional<QVariantList> m_loginInputs;
    std::optional<QVariantList> m_companyArgs;
    bool m_broken = false;
    qint64 m_maxRequest = 0;
};

} // namespace brisel
