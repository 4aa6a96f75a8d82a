#include "platform/appserver/TcpAppServer.h"

#include "platform/appserver/WireCodec.h"
#include "platform/core/Exceptions.h"

#include <QDeadlineTimer>
#include <QTcpSocket>
#include <atomic>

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

QString key(const char *k) { return QString::fromLatin1(k); }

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

TcpAppServer::TcpAppServer(const QString &computerName, const QUuid &classId)
    : m_socket(std::make_unique<QTcpSocket>())
    , m_peer(computerName)
{
    QString host = computerName;
    quint16 port = defaultPort();
    QString portText;
    if (host.startsWith(QLatin1Char('['))) {
        const int close = host.indexOf(QLatin1Char(']'));
        if (close > 0) {
            if (host.mid(close + 1).startsWith(QLatin1Char(':')))
                portText = host.mid(close + 2);
            host = host.mid(1, close - 1);
        }
    } else if (host.count(QLatin1Char(':')) == 1) {
        portText = host.section(QLatin1Char(':'), 1);
        host = host.section(QLatin1Char(':'), 0, 0);
    }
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
    const QCborMap reply = roundTrip(QCborMap{{key("op"), key("hello")}, {key("classId"), QCborValue(classId)}});
    wire::raiseIfFailed(reply);
    m_maxRequest = qMax<qint64>(0, reply.value(key("maxRequest")).toInteger());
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
    // The session lived on the lost connection: only a new log-in, which the screen makes when it
    // opens, can go on.
    if (m_broken || m_socket->state() != QAbstractSocket::ConnectedState)
        throw Exception(QStringLiteral("Se perdió la conexión con el servidor de aplicaciones %1. Cierre la pantalla y vuelva a abrirla.").arg(m_peer));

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
    while (m_socket->bytesToWrite() > 0) {
        if (!m_socket->waitForBytesWritten(int(qMax<qint64>(1, deadline.remainingTime()))))
            fail(m_socket->state() == QAbstractSocket::ConnectedState ? late : QStringLiteral("Se perdió la conexión con el servidor de aplicaciones %1: %2").arg(m_peer, m_socket->errorString()));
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
        if (!m_socket->waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())))) {
            if (m_socket->state() != QAbstractSocket::ConnectedState && m_socket->bytesAvailable() == 0)
                fail(QStringLiteral("Se perdió la conexión con el servidor de aplicaciones %1: %2").arg(m_peer, m_socket->errorString()));
            if (deadline.hasExpired())
                fail(late);
        }
        m_buffer.append(m_socket->readAll());
    }
}

Packet TcpAppServer::fetch(const QString &provider, const QString &commandText, const Params &params)
{
    return fetchRows(provider, commandText, params, RowSink());
}

Packet TcpAppServer::fetchRows(const QString &provider, const QString &commandText, const Params &params, const RowSink &sink)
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
    const QCborMap reply = roundTrip(QCborMap{{key("op"), key("apply")}, {key("provider"), provider},
                                             {key("command"), commandText}, {key("delta"), wire::encodeDelta(delta)},
                                             {key("maxErrors"), maxErrors}});
    wire::raiseIfFailed(reply);
    return wire::decodeApplyResult(reply.value(key("result")));
}

qint64 TcpAppServer::execute(const QString &provider, const QString &commandText, const Params &params)
{
    const QCborMap reply = roundTrip(QCborMap{{key("op"), key("execute")}, {key("provider"), provider},
                                             {key("command"), commandText}, {key("params"), wire::encodeParams(params)}});
    wire::raiseIfFailed(reply);
    return reply.value(key("result")).toInteger();
}

QVariant TcpAppServer::call(const QString &method, QVariantList &args)
{
    const QCborMap reply = roundTrip(QCborMap{{key("op"), key("call")}, {key("method"), method}, {key("args"), wire::encodeValues(args)}});
    wire::raiseIfFailed(reply);
    args = wire::decodeValues(reply.value(key("args")));
    return wire::decodeValue(reply.value(key("result")));
}

} // namespace brisel
