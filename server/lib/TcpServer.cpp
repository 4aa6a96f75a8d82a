#include "lib/TcpServer.h"

#include "platform/appserver/WireCodec.h"
#include "platform/core/Exceptions.h"

#include <QCborMap>
#include <QPointer>
#include <QTcpSocket>

namespace brisel::server {

namespace {

QString key(const char *k) { return QString::fromLatin1(k); }

/// One client: its socket, its pending bytes and its server object.
class Connection : public QObject {
public:
    Connection(QTcpSocket *socket, QObject *parent)
        : QObject(parent)
        , m_socket(socket)
    {
        socket->setParent(this);
        QObject::connect(socket, &QTcpSocket::readyRead, this, [this] { onReadyRead(); });
        QObject::connect(socket, &QTcpSocket::disconnected, this, [this] { finish(); });
    }

private:
    void finish()
    {
        if (m_done)
            return;
        m_done = true;
        m_socket->abort();
        deleteLater();
    }

    void send(const QCborMap &reply) { m_socket->write(wire::frame(reply)); }

    void onReadyRead()
    {
        m_buffer.append(m_socket->readAll());
        QCborMap request;
        for (;;) {
            try {
                if (!wire::takeFrame(m_buffer, request))
                    return;
            } catch (const Exception &) {
                // Out of step or hostile: nothing more can be read from this peer.
                finish();
                return;
            }
            send(handle(request));
            if (m_done)
                return;
        }
    }

    QCborMap handle(const QCborMap &request)
    {
        const QString op = request.value(key("op")).toString();
        if (op == QLatin1String("hello")) {
            const QUuid classId = request.value(key("classId")).toUuid();
            const AppServerRegistry::Factory factory = AppServerRegistry::factory(classId);
            if (!factory)
                return failure(QStringLiteral("Clase no registrada en el servidor de aplicaciones: %1").arg(classId.toString(QUuid::WithBraces).toUpper()));
            try {
                m_appServer = factory();
            } catch (const Exception &e) {
                return failure(e.message());
            }
            return QCborMap{{key("ok"), true}};
        }
        if (!m_appServer)
            return failure(QStringLiteral("La conexión no ha pedido una clase de servidor."));
        return wire::dispatch(*m_appServer, request);
    }

    static QCborMap failure(const QString &message)
    {
        return QCborMap{{key("ok"), false}, {key("error"), key("Exception")}, {key("message"), message}};
    }

    QTcpSocket *m_socket;
    QByteArray m_buffer;
    AppServerPtr m_appServer;
    bool m_done = false;
};

} // namespace

TcpServer::TcpServer(QObject *parent)
    : QObject(parent)
{
    QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] { acceptConnections(); });
}

TcpServer::~TcpServer()
{
    m_server.close();
    // Connections (and their server objects) go before the listener.
    qDeleteAll(findChildren<QObject *>(QString(), Qt::FindDirectChildrenOnly));
}

bool TcpServer::listen(const QHostAddress &address, quint16 port) { return m_server.listen(address, port); }
quint16 TcpServer::port() const { return m_server.serverPort(); }
QString TcpServer::errorString() const { return m_server.errorString(); }

int TcpServer::connectionCount() const
{
    return int(findChildren<QObject *>(QString(), Qt::FindDirectChildrenOnly).size());
}

void TcpServer::acceptConnections()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection())
        new Connection(socket, this);
}

TcpServerThread::TcpServerThread(const QHostAddress &address, quint16 port)
    : m_address(address)
    , m_wanted(port)
{
    start();
    m_ready.acquire();
}

TcpServerThread::~TcpServerThread()
{
    quit();
    wait();
}

void TcpServerThread::run()
{
    TcpServer server;
    if (server.listen(m_address, m_wanted)) {
        m_port = server.port();
    } else {
        m_error = server.errorString();
    }
    m_ready.release();
    if (m_port != 0)
        exec();
}

} // namespace brisel::server
