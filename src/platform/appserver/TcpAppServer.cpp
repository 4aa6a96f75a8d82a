#include "platform/appserver/TcpAppServer.h"

#include "platform/appserver/TransportSecurity.h"
#include "platform/appserver/WireCodec.h"
#include "platform/core/Exceptions.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QSslConfiguration>
#include <QSslSocket>
#include <atomic>
#include <optional>
#include <type_traits>

namespace brisel {

namespace {

int envInt(const char *name, int def)
{
    bool ok = false;
    const int v = qEnvironmentVariableIntValue(name, &ok);
    return ok && v > 0 ? v : def;
}

std::atomic<int> g_port{0};
std::atomic<int> g_timeout{0};

/// What the setters chose in place of the environment (tests, a program that keeps its own settings).
struct SecurityOverrides {
    QMutex mutex;
    std::optional<TcpAppServer::TlsMode> mode;
    std::optional<QString> caFile;
    std::optional<QString> plainNetworks;
};

SecurityOverrides &overrides()
{
    static SecurityOverrides o;
    return o;
}

/// What a setter chose for `setting`, if it did; read under the lock, since any thread may connect.
template <typename T>
std::optional<T> chosen(std::optional<T> SecurityOverrides::*setting)
{
    SecurityOverrides &o = overrides();
    QMutexLocker lock(&o.mutex);
    return o.*setting;
}

template <typename T>
void choose(std::optional<T> SecurityOverrides::*setting, const std::type_identity_t<T> &value)
{
    SecurityOverrides &o = overrides();
    QMutexLocker lock(&o.mutex);
    o.*setting = value;
}

/// A CA file holds a few certificates; anything far larger is not one.
constexpr qint64 kMaxCaFileBytes = 4 * 1024 * 1024;

QString handshakeErrorText(const QList<QSslError> &errors, const QString &host)
{
    QStringList reasons;
    for (const QSslError &e : errors) {
        QString reason;
        switch (e.error()) {
        case QSslError::CertificateExpired:
            reason = QStringLiteral("el certificado venció");
            break;
        case QSslError::CertificateNotYetValid:
            reason = QStringLiteral("el certificado aún no es válido");
            break;
        case QSslError::HostNameMismatch: {
            // Both sides of the mismatch: the name the program asked for and the names the certificate holds.
            QStringList names = e.certificate().subjectAlternativeNames().values();
            for (const QString &cn : e.certificate().subjectInfo(QSslCertificate::CommonName))
                if (!names.contains(cn))
                    names.append(cn);
            reason = QStringLiteral("el certificado no es del nombre %1 sino de %2 (conéctese con uno de esos nombres, o haga el "
                                    "certificado del servidor para %1)")
                         .arg(host, names.isEmpty() ? QStringLiteral("ningún nombre") : names.join(QStringLiteral(", ")));
            break;
        }
        case QSslError::SelfSignedCertificate:
        case QSslError::SelfSignedCertificateInChain:
        case QSslError::UnableToGetLocalIssuerCertificate:
        case QSslError::UnableToGetIssuerCertificate:
        case QSslError::UnableToVerifyFirstCertificate:
        case QSslError::CertificateUntrusted:
            reason = QStringLiteral("el certificado no lo firma una autoridad de confianza (BRISEL_TLS_CA_FILE o el almacén del sistema)");
            break;
        case QSslError::CertificateRevoked:
            reason = QStringLiteral("el certificado fue revocado");
            break;
        default:
            reason = e.errorString();
            break;
        }
        if (!reasons.contains(reason))
            reasons.append(reason);
    }
    return reasons.join(QStringLiteral("; "));
}

QString key(const char *k) { return QString::fromLatin1(k); }

/// "host", "host:port" or "[v6]:port" as the program was told to reach the server: the host, and the
/// port's text when one was named.
struct ServerAddress {
    QString host;
    QString portText;
};

ServerAddress splitAddress(const QString &computerName)
{
    ServerAddress a{computerName, QString()};
    if (a.host.startsWith(QLatin1Char('['))) {
        const int close = a.host.indexOf(QLatin1Char(']'));
        if (close > 0) {
            if (a.host.mid(close + 1).startsWith(QLatin1Char(':')))
                a.portText = a.host.mid(close + 2);
            a.host = a.host.mid(1, close - 1);
        }
    } else if (a.host.count(QLatin1Char(':')) == 1) {
        a.portText = a.host.section(QLatin1Char(':'), 1);
        a.host = a.host.section(QLatin1Char(':'), 0, 0);
    }
    return a;
}

} // namespace

quint16 TcpAppServer::defaultPort()
{
    const int p = g_port.load();
    return quint16(p > 0 ? p : envInt("BRISEL_APPSERVER_PORT", 7411));
}

void TcpAppServer::setDefaultPort(quint16 port) { g_port = port; }

int TcpAppServer::timeoutMs()
{
    const int t = g_timeout.load();
    return t > 0 ? t : envInt("BRISEL_APPSERVER_TIMEOUT_MS", 30000);
}

void TcpAppServer::setTimeoutMs(int ms) { g_timeout = ms; }

TcpAppServer::TlsMode TcpAppServer::tlsMode()
{
    if (const std::optional<TlsMode> mode = chosen(&SecurityOverrides::mode))
        return *mode;
    const QString v = qEnvironmentVariable("BRISEL_APPSERVER_TLS").trimmed().toLower();
    static const QStringList yes{QStringLiteral("1"), QStringLiteral("si"), QStringLiteral("sí"), QStringLiteral("on"), QStringLiteral("true"), QStringLiteral("yes")};
    static const QStringList no{QStringLiteral("0"), QStringLiteral("no"), QStringLiteral("off"), QStringLiteral("false")};
    if (yes.contains(v))
        return TlsMode::Always;
    if (no.contains(v))
        return TlsMode::Never;
    return TlsMode::Automatic;
}

void TcpAppServer::setTlsMode(TlsMode mode) { choose(&SecurityOverrides::mode, mode); }

QString TcpAppServer::caFile()
{
    const std::optional<QString> path = chosen(&SecurityOverrides::caFile);
    return path ? *path : qEnvironmentVariable("BRISEL_TLS_CA_FILE").trimmed();
}

void TcpAppServer::setCaFile(const QString &path) { choose(&SecurityOverrides::caFile, path); }

QString TcpAppServer::plainNetworks()
{
    const std::optional<QString> networks = chosen(&SecurityOverrides::plainNetworks);
    return networks ? *networks : qEnvironmentVariable("BRISEL_APPSERVER_PLAIN_NETWORKS");
}

void TcpAppServer::setPlainNetworks(const QString &networks) { choose(&SecurityOverrides::plainNetworks, networks); }

void TcpAppServer::resetSecuritySettings()
{
    SecurityOverrides &o = overrides();
    QMutexLocker lock(&o.mutex);
    o.mode.reset();
    o.caFile.reset();
    o.plainNetworks.reset();
}

bool TcpAppServer::isEncrypted() const { return m_socket && m_socket->isEncrypted(); }

void TcpAppServer::secure(const QString &computerName)
{
    const TlsMode mode = tlsMode();
    if (mode != TlsMode::Always) {
        const bool plainAllowed = transport::plainAllowed(m_socket->peerAddress(), transport::parseNetworks(plainNetworks()));
        if (plainAllowed)
            return;
        if (mode == TlsMode::Never)
            throw Exception(QStringLiteral("No se conecta sin cifrar con el servidor de aplicaciones %1 (%2): está fuera de este equipo y de las redes de "
                                           "confianza que nombra BRISEL_APPSERVER_PLAIN_NETWORKS.")
                                .arg(computerName, m_socket->peerAddress().toString()));
    }
    if (!QSslSocket::supportsSsl())
        throw Exception(QStringLiteral("No fue posible conectar con el servidor de aplicaciones %1: este equipo no tiene la biblioteca de cifrado (OpenSSL).").arg(computerName));

    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setProtocol(QSsl::TlsV1_2OrLater);
    config.setPeerVerifyMode(QSslSocket::VerifyPeer);
    const QString ca = caFile();
    if (!ca.isEmpty()) {
        QFile file(ca);
        QList<QSslCertificate> authorities;
        if (file.open(QIODevice::ReadOnly) && file.size() <= kMaxCaFileBytes)
            authorities = QSslCertificate::fromData(file.read(kMaxCaFileBytes), QSsl::Pem);
        if (authorities.isEmpty())
            throw Exception(QStringLiteral("No fue posible leer certificados de autoridad (PEM) en %1 (BRISEL_TLS_CA_FILE).").arg(ca));
        // The file named replaces the system's store: the server's certificate must come from it.
        config.setCaCertificates(authorities);
    }
    m_socket->setSslConfiguration(config);
    m_socket->startClientEncryption();
    if (m_socket->waitForEncrypted(timeoutMs()))
        return;

    const QList<QSslError> errors = m_socket->sslHandshakeErrors();
    QString message;
    if (!errors.isEmpty()) {
        message = QStringLiteral("No se confía en el servidor de aplicaciones %1: %2. No se estableció la conexión.")
                      .arg(computerName, handshakeErrorText(errors, splitAddress(computerName).host));
    } else if (m_socket->error() == QAbstractSocket::SocketTimeoutError) {
        message = QStringLiteral("El servidor de aplicaciones %1 no completó la conexión cifrada (TLS) en %2 segundos.").arg(computerName).arg(timeoutMs() / 1000.0);
    } else {
        // A server without a certificate answers a TLS hello with a plain refusal, which TLS cannot read.
        message = QStringLiteral("No fue posible establecer la conexión cifrada (TLS) con el servidor de aplicaciones %1: %2. El servidor escucha "
                                 "sin certificado (sin --tls-cert) o rechazó la conexión.")
                      .arg(computerName, m_socket->errorString());
    }
    m_socket->abort();
    throw Exception(message);
}

class TcpAppServer::Lost : public Exception {
public:
    Lost(const QString &message, bool sent) : Exception(message), sent(sent) {}
    bool sent;
};

TcpAppServer::TcpAppServer(const QString &computerName, const QUuid &classId)
    : m_peer(computerName)
    , m_classId(classId)
{
    open();
}

void TcpAppServer::open()
{
    const QString &computerName = m_peer;
    m_socket = std::make_unique<QSslSocket>();
    m_buffer.clear();
    m_broken = false;
    const auto [host, portText] = splitAddress(computerName);
    quint16 port = defaultPort();
    if (!portText.isEmpty()) {
        bool ok = false;
        const uint p = portText.toUInt(&ok);
        if (!ok || p == 0 || p > 65535)
            throw Exception(QStringLiteral("Puerto no válido en el nombre del servidor de aplicaciones: %1").arg(computerName));
        port = quint16(p);
    }

    m_socket->connectToHost(host, port);
    if (!m_socket->waitForConnected(timeoutMs())) {
        const QString reason = m_socket->error() == QAbstractSocket::SocketTimeoutError
            ? QStringLiteral("no respondió en %1 segundos").arg(timeoutMs() / 1000.0)
            : m_socket->errorString();
        throw Exception(QStringLiteral("No fue posible conectar con el servidor de aplicaciones %1: %2").arg(computerName, reason));
    }
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    secure(computerName);
    // The server ends a change before this wait ends, so that its answer is heard, never lost.
    const QCborMap reply = roundTrip(QCborMap{{key("op"), key("hello")}, {key("classId"), QCborValue(m_classId)}, {key("replyWaitMs"), timeoutMs()}});
    wire::raiseIfFailed(reply);
    m_maxRequest = qMax<qint64>(0, reply.value(key("maxRequest")).toInteger());
}

void TcpAppServer::reconnect()
{
    if (m_socket)
        m_socket->abort();
    open();
    const auto send = [&](const char *method, const QVariantList &args) {
        const QCborMap reply = roundTrip(QCborMap{{key("op"), key("call")}, {key("method"), QString::fromLatin1(method)}, {key("args"), wire::encodeValues(args)}});
        wire::raiseIfFailed(reply);
        return std::make_pair(wire::decodeValue(reply.value(key("result"))), wire::decodeValues(reply.value(key("args"))));
    };
    if (m_protocolArgs)
        send("Set_Appserver", *m_protocolArgs);
    const auto [status, args] = send("ProgramLogin", QVariantList{QVariant(*m_loginInputs), QVariant(QVariantList()), QVariant(QString())});
    const QString error = args.value(2).toString().trimmed();
    if (status.toInt() == 1 || (status.toInt() != 2 && !error.isEmpty())) {
        m_broken = true;
        m_socket->abort();
        throw Exception(error.isEmpty() ? QStringLiteral("el servidor rechazó el inicio de sesión") : error);
    }
    if (m_companyArgs)
        send("AsignaEmpresa", *m_companyArgs);
}

template <class Work>
auto TcpAppServer::again(bool repeatable, Work &&work) -> decltype(work())
{
    try {
        return work();
    } catch (const Lost &lost) {
        // Without a session to make again, the screen's own log-in is what comes next.
        if (!m_loginInputs)
            throw Exception(lost.message());
        try {
            reconnect();
        } catch (const Exception &e) {
            m_broken = true;
            throw Exception(QStringLiteral("Se perdió la conexión con el servidor de aplicaciones %1 y no fue posible restablecerla: %2. "
                                           "Intente de nuevo en unos momentos; lo que no se ha guardado se conserva.")
                                .arg(m_peer, e.message()));
        }
        if (lost.sent && !repeatable)
            throw Exception(QStringLiteral("Se perdió la conexión con el servidor de aplicaciones %1 mientras atendía la solicitud, y se restableció; "
                                           "no se sabe si la solicitud se completó. Verifique el resultado antes de repetirla.")
                                .arg(m_peer));
        return work();
    }
}

TcpAppServer::~TcpAppServer()
{
    if (m_socket) {
        m_socket->abort();
    }
}

void TcpAppServer::fail(const QString &message)
{
    m_broken = true;
    m_socket->abort();
    throw Exception(message);
}

void TcpAppServer::lose(const QString &message)
{
    m_broken = true;
    m_socket->abort();
    throw Lost(message, true);
}

namespace {

// Whether the peer has closed the connection, read without waiting: a server that stopped or was
// restarted has closed its end, which the socket learns only when it looks.
bool peerClosed(QSslSocket &socket)
{
    if (socket.state() != QAbstractSocket::ConnectedState)
        return true;
    socket.waitForReadyRead(0);
    return socket.state() != QAbstractSocket::ConnectedState;
}

} // namespace

QCborMap TcpAppServer::roundTrip(const QCborMap &request)
{
    const QByteArray body = roundTripBody(request);
    try {
        return wire::parseFrameBody(body);
    } catch (const Exception &e) {
        fail(e.message());
    }
}

QByteArray TcpAppServer::roundTripBody(const QCborMap &request)
{
    // A server that refuses a connection at the door answers and closes before it reads a request:
    // when its whole answer is here, that answer is what it said, not a lost connection.
    const auto answeredFirst = [this](QByteArray &body) {
        if (!m_socket)
            return false;
        m_buffer.append(m_socket->readAll());
        try {
            return wire::takeFrameBody(m_buffer, body);
        } catch (const Exception &) {
            return false;
        }
    };
    QByteArray early;
    // The session lived on the lost connection: nothing of this request has left yet. A new
    // connection's hello has no session to lose: it goes out and the server's answer, a refusal
    // included, is read as it comes.
    const bool hello = request.value(QLatin1String("op")).toString() == QLatin1String("hello");
    if (!hello && !m_broken && m_socket && peerClosed(*m_socket) && answeredFirst(early))
        return early;
    if (m_broken || !m_socket || (!hello && peerClosed(*m_socket))) {
        m_broken = true;
        throw Lost(QStringLiteral("Se perdió la conexión con el servidor de aplicaciones %1. Cierre la pantalla y vuelva a abrirla.").arg(m_peer), false);
    }

    const QByteArray frame = wire::frame(request);
    // The server would drop the connection (and the session) at a frame over its limit: such a
    // request is refused here, before a byte of it goes out, and the connection stays.
    if (m_maxRequest > 0 && frame.size() - 4 > m_maxRequest)
        throw Exception(QStringLiteral("La solicitud de %1 bytes supera el máximo de %2 bytes que admite el servidor de aplicaciones.")
                            .arg(frame.size() - 4)
                            .arg(m_maxRequest));

    const int timeout = timeoutMs();
    const QString late = QStringLiteral("El servidor de aplicaciones %1 no respondió en %2 segundos.").arg(m_peer).arg(timeout / 1000.0);
    QDeadlineTimer deadline(timeout);

    m_socket->write(frame);
    // Inside TLS the request waits encrypted, which bytesToWrite() does not count.
    while (m_socket->bytesToWrite() + m_socket->encryptedBytesToWrite() > 0) {
        if (!m_socket->waitForBytesWritten(int(qMax<qint64>(1, deadline.remainingTime())))) {
            if (m_socket->state() == QAbstractSocket::ConnectedState)
                fail(late);
            if (answeredFirst(early))
                return early;
            lose(QStringLiteral("Se perdió la conexión con el servidor de aplicaciones %1: %2").arg(m_peer, m_socket->errorString()));
        }
    }
    return nextBody(deadline);
}

QByteArray TcpAppServer::nextBody()
{
    return nextBody(QDeadlineTimer(timeoutMs()));
}

QByteArray TcpAppServer::nextBody(const QDeadlineTimer &deadline)
{
    const QString late = QStringLiteral("El servidor de aplicaciones %1 no respondió en %2 segundos.").arg(m_peer).arg(timeoutMs() / 1000.0);
    QByteArray body;
    for (;;) {
        try {
            if (wire::takeFrameBody(m_buffer, body))
                return body;
        } catch (const Exception &e) {
            fail(e.message());
        }
        if (deadline.hasExpired())
            fail(late);
        if (m_socket->bytesAvailable() == 0 && !m_socket->waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())))) {
            if (m_socket->state() != QAbstractSocket::ConnectedState && m_socket->bytesAvailable() == 0)
                lose(QStringLiteral("Se perdió la conexión con el servidor de aplicaciones %1: %2").arg(m_peer, m_socket->errorString()));
            if (deadline.hasExpired())
                fail(late);
        }
        readToFrameEnd();
    }
}

void TcpAppServer::readToFrameEnd()
{
    // Only as far as the frame being read ends: a frame that is all the buffer holds goes on
    // without a copy, and the next one stays in the socket until it is asked for.
    qint64 want = m_socket->bytesAvailable();
    if (m_buffer.size() < 4) {
        want = qMin<qint64>(want, 4 - m_buffer.size());
    } else {
        const qint64 size = wire::announcedFrameSize(m_buffer);
        if (size > 0 && size <= wire::kMaxFrameSize)
            want = qMin<qint64>(want, 4 + size - m_buffer.size());
    }
    if (want <= 0)
        return;
    const qsizetype at = m_buffer.size();
    m_buffer.resize(at + want);
    const qint64 got = m_socket->read(m_buffer.data() + at, want);
    m_buffer.resize(at + qMax<qint64>(0, got));
}

Packet TcpAppServer::fetch(const QString &provider, const QString &commandText, const Params &params)
{
    return fetchRows(provider, commandText, params, RowSink());
}

Packet TcpAppServer::fetchRows(const QString &provider, const QString &commandText, const Params &params, const RowSink &sink)
{
    // A sink that took rows of a lost reply would take them twice.
    bool sunk = false;
    const RowSink counted = sink ? RowSink([&](QVariantList &&row) {
        sunk = true;
        sink(std::move(row));
    })
                                 : RowSink();
    try {
        return again(true, [&] {
            if (sunk)
                throw Lost(QStringLiteral("Se perdió la conexión con el servidor de aplicaciones %1 a mitad de la respuesta.").arg(m_peer), true);
            return fetchOnce(provider, commandText, params, counted);
        });
    } catch (const Lost &e) {
        throw Exception(e.message());
    }
}

Packet TcpAppServer::fetchOnce(const QString &provider, const QString &commandText, const Params &params, const RowSink &sink)
{
    // The rows are read straight from the reply's bytes: no tree of values is built for them. A long
    // result comes in parts, each decoded while the next one travels.
    QByteArray body = roundTripBody(QCborMap{{key("op"), key("fetch")}, {key("provider"), provider},
                                             {key("command"), commandText}, {key("params"), wire::encodeParams(params)}});
    QList<QVariantList> early;
    while (wire::isRowsPart(body)) {
        try {
            wire::decodeRowsPart(body, early, sink);
        } catch (const Exception &e) {
            fail(e.message());
        }
        body = nextBody();
    }
    Packet packet = wire::decodePacketReply(body, sink);
    if (!early.isEmpty()) {
        early.append(std::move(packet.rows));
        packet.rows = std::move(early);
    }
    return packet;
}

ApplyResult TcpAppServer::apply(const QString &provider, const QString &commandText, const Delta &delta, int maxErrors)
{
    // An apply that reached a server whose process then went is not sent again: that server's answer
    // kept for a retry went with its session.
    return again(false, [&] { return applyOnce(provider, commandText, delta, maxErrors); });
}

ApplyResult TcpAppServer::applyOnce(const QString &provider, const QString &commandText, const Delta &delta, int maxErrors)
{
    const QCborMap reply = roundTrip(QCborMap{{key("op"), key("apply")}, {key("provider"), provider},
                                             {key("command"), commandText}, {key("delta"), wire::encodeDelta(delta)},
                                             {key("maxErrors"), maxErrors}});
    wire::raiseIfFailed(reply);
    return wire::decodeApplyResult(reply.value(key("result")));
}

qint64 TcpAppServer::execute(const QString &provider, const QString &commandText, const Params &params)
{
    return again(false, [&] {
        const QCborMap reply = roundTrip(QCborMap{{key("op"), key("execute")}, {key("provider"), provider},
                                                 {key("command"), commandText}, {key("params"), wire::encodeParams(params)}});
        wire::raiseIfFailed(reply);
        return reply.value(key("result")).toInteger();
    });
}

namespace {

bool sameName(const QString &a, const char *b) { return a.compare(QLatin1String(b), Qt::CaseInsensitive) == 0; }

// Calls that do no harm when they arrive twice: the date, the choices a session makes, the program's
// exit, and the numbering (a read reserves the same number again; a confirm that names its number is
// answered as the first was).
bool repeatable(const QString &method, const QVariantList &args)
{
    if (sameName(method, "BuscarFechaServidor") || sameName(method, "AsignaEmpresa") || sameName(method, "Set_Appserver")
        || sameName(method, "ActualizarSalidas"))
        return true;
    if (!sameName(method, "Generic") || args.isEmpty())
        return false;
    const QVariantList inputs = args.at(0).toList();
    const QString function = inputs.value(0).toString();
    return sameName(function, "Leer_Consecutivo") || (sameName(function, "Actualizar_Consecutivo") && inputs.size() > 4);
}

} // namespace

QVariant TcpAppServer::call(const QString &method, QVariantList &args)
{
    const auto once = [&] {
        QVariantList sent = args;
        const QCborMap reply = roundTrip(QCborMap{{key("op"), key("call")}, {key("method"), method}, {key("args"), wire::encodeValues(sent)}});
        wire::raiseIfFailed(reply);
        sent = wire::decodeValues(reply.value(key("args")));
        QVariant result = wire::decodeValue(reply.value(key("result")));
        args = sent;
        return result;
    };
    // A log-in is the screen's own: never made again here, only remembered once it succeeded. A
    // connection found gone before it left is opened again for it.
    if (sameName(method, "ProgramLogin")) {
        const QVariantList inputs = args.value(0).toList();
        m_loginInputs.reset(); // a log-in that fails ends the session the connection had
        QVariant status;
        try {
            status = once();
        } catch (const Lost &e) {
            if (e.sent)
                throw Exception(e.message());
            open();
            status = once();
        }
        const int code = status.toInt();
        if (code == 1 || (code != 2 && !args.value(2).toString().trimmed().isEmpty()))
            m_loginInputs.reset();
        else
            m_loginInputs = inputs;
        return status;
    }
    const QVariantList before = args;
    QVariant result = again(repeatable(method, args), once);
    if (sameName(method, "Set_Appserver"))
        m_protocolArgs = before;
    else if (sameName(method, "AsignaEmpresa"))
        m_companyArgs = before;
    else if (sameName(method, "ActualizarSalidas"))
        m_loginInputs.reset(); // the program has left: its session is not to be made again
    return result;
}

} // namespace brisel
