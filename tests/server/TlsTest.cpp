// The TCP road inside TLS: the same calls as in plain, a server certificate the program verifies, the
// refusals a user meets (an untrusted certificate, a client and a server that speak differently, plain
// TCP off loopback) and the limits of a silent or oversized peer, which hold before and after the handshake.
#include "ListeningServerTest.h"
#include "RoundTrip.h"
#include "support/TestCertificates.h"

#include "lib/TcpServer.h"
#include "platform/appserver/TcpAppServer.h"
#include "platform/appserver/WireCodec.h"
#include "platform/core/Exceptions.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QMutex>
#include <QMutexLocker>
#include <QNetworkInterface>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QtEndian>

using namespace brisel;
using namespace brisel::test;

namespace {

const TestCertificates &certificates()
{
    static QTemporaryDir dir;
    static const TestCertificates certs = TestCertificates::make(dir.path());
    return certs;
}

// The configuration loadCertificate() builds, without its checks: the server refuses to start with an
// expired certificate, and the program must refuse one all the same.
server::TransportSecurity tlsWith(const QString &certificate)
{
    server::TransportSecurity security;
    security.tls = server::TransportSecurity::loadCertificate(certificates().serverPem, certificates().serverKey);
    security.tls.setLocalCertificateChain(QSslCertificate::fromPath(certificate));
    return security;
}

/// Passes bytes both ways between one client and `target`, keeping a copy of everything the client sent:
/// what anyone on the network would read.
class RecordingRelay : public QThread {
public:
    explicit RecordingRelay(quint16 target) : m_target(target)
    {
        start();
        m_ready.acquire();
    }
    ~RecordingRelay() override
    {
        quit();
        wait();
    }
    quint16 port() const { return m_port; }
    QByteArray sent() const
    {
        QMutexLocker lock(&m_mutex);
        return m_sent;
    }

protected:
    void run() override
    {
        QTcpServer listener;
        listener.listen(QHostAddress::LocalHost);
        m_port = listener.serverPort();
        QObject::connect(&listener, &QTcpServer::newConnection, &listener, [&] {
            QTcpSocket *client = listener.nextPendingConnection();
            auto *server = new QTcpSocket(client);
            server->connectToHost(QHostAddress::LocalHost, m_target);
            QObject::connect(client, &QTcpSocket::readyRead, server, [this, client, server] {
                if (server->state() != QAbstractSocket::ConnectedState)
                    server->waitForConnected(5000);
                const QByteArray bytes = client->readAll();
                {
                    QMutexLocker lock(&m_mutex);
                    m_sent.append(bytes);
                }
                server->write(bytes);
            });
            QObject::connect(server, &QTcpSocket::readyRead, client, [client, server] { client->write(server->readAll()); });
            QObject::connect(server, &QTcpSocket::disconnected, client, [client] { client->disconnectFromHost(); });
            QObject::connect(client, &QTcpSocket::disconnected, server, [server] { server->disconnectFromHost(); });
        });
        m_ready.release();
        exec();
    }

private:
    quint16 m_target;
    quint16 m_port = 0;
    mutable QMutex m_mutex;
    QByteArray m_sent;
    QSemaphore m_ready;
};

/// Client settings for one test, put back afterwards.
struct ClientSecurity {
    ClientSecurity(TcpAppServer::TlsMode mode, const QString &caFile)
    {
        TcpAppServer::setTlsMode(mode);
        TcpAppServer::setCaFile(caFile);
        TcpAppServer::setPlainNetworks(QString());
    }
    ~ClientSecurity() { TcpAppServer::resetSecuritySettings(); }
};

QString failureOf(const QString &address)
{
    try {
        AppServerRegistry::connect(address, server::kServerClassId);
    } catch (const Exception &e) {
        return e.message();
    }
    return QStringLiteral("(connected)");
}

/// A non-loopback IPv4 address of this machine, when it has one.
QHostAddress networkAddress()
{
    for (const QHostAddress &a : QNetworkInterface::allAddresses()) {
        if (a.protocol() == QAbstractSocket::IPv4Protocol && !a.isLoopback())
            return a;
    }
    return {};
}

} // namespace

class TlsTest : public ListeningServerTest {
protected:
    std::unique_ptr<server::TcpServerThread> startListener() override
    {
        return std::make_unique<server::TcpServerThread>(QHostAddress::LocalHost, 0, server::ServerLimits(), tlsWith(certificates().serverPem));
    }
};
BRISEL_BOTH_ENGINES(TlsTest);

TEST_P(TlsTest, LogInFetchApplyAndMethodsOverTls)
{
    ClientSecurity tls(TcpAppServer::TlsMode::Always, certificates().caPem);
    for (const QString &host : {QStringLiteral("127.0.0.1"), QStringLiteral("localhost")}) {
        AppServerPtr srv = AppServerRegistry::connect(QStringLiteral("%1:%2").arg(host).arg(listener->port()), server::kServerClassId);
        ASSERT_TRUE(dynamic_cast<TcpAppServer &>(*srv).isEncrypted()) << host.toStdString();
        QString error;
        ASSERT_EQ(login(*srv, QStringLiteral("DEMO"), QString::fromLatin1(kDemoPassword), nullptr, &error), 0) << error.toStdString();
        QVariantList none;
        EXPECT_EQ(srv->call(QStringLiteral("BuscarFechaServidor"), none).metaType().id(), QMetaType::QDateTime);
    }

    AppServerPtr srv = AppServerRegistry::connect(QStringLiteral("localhost:%1").arg(listener->port()), server::kServerClassId);
    ASSERT_EQ(login(*srv, QStringLiteral("DEMO"), QString::fromLatin1(kDemoPassword)), 0);
    typeRoundTrip(*srv, *db); // fetch, insert, edit and delete through a provider

    // a long result still travels in parts, each one whole and in order
    const QString sql = QStringLiteral("WITH RECURSIVE R(N) AS (SELECT 1 UNION ALL SELECT N + 1 FROM R WHERE N < 10001) SELECT N FROM R ORDER BY N");
    int seen = 0;
    bool ordered = true;
    srv->fetchRows(QStringLiteral("DtsPTemporal"), sql, {}, [&](QVariantList &&row) { ordered = ordered && row.at(0).toInt() == ++seen; });
    EXPECT_EQ(seen, 10001);
    EXPECT_TRUE(ordered);
}

// What crosses the loopback during a log-in: the password in plain TCP, nothing readable inside TLS.
TEST_P(TlsTest, TheLogInPasswordDoesNotCrossTheNetworkReadable)
{
    const QByteArray password(kDemoPassword);
    server::TcpServerThread plain;
    ASSERT_TRUE(plain.isListening());

    for (const bool encrypted : {false, true}) {
        ClientSecurity mode(encrypted ? TcpAppServer::TlsMode::Always : TcpAppServer::TlsMode::Automatic, certificates().caPem);
        RecordingRelay relay(encrypted ? listener->port() : plain.port());
        {
            AppServerPtr srv = AppServerRegistry::connect(QStringLiteral("127.0.0.1:%1").arg(relay.port()), server::kServerClassId);
            QString error;
            EXPECT_EQ(login(*srv, QStringLiteral("DEMO"), QString::fromLatin1(password), nullptr, &error), 0) << error.toStdString();
        }
        const QByteArray seen = relay.sent();
        ASSERT_GT(seen.size(), 100);
        EXPECT_EQ(seen.contains(password), !encrypted) << (encrypted ? "TLS" : "plain");
    }
}

// Connections the program must refuse, or that the server must end, whatever the engine.
class TlsRefusalTest : public ::testing::Test {
protected:
    static std::unique_ptr<server::TcpServerThread> serverWith(const QString &certificate, const server::ServerLimits &limits = {})
    {
        auto s = std::make_unique<server::TcpServerThread>(QHostAddress::LocalHost, 0, limits, tlsWith(certificate));
        EXPECT_TRUE(s->isListening()) << s->errorString().toStdString();
        return s;
    }
};

TEST_F(TlsRefusalTest, AServerCertificateThatCannotBeVerifiedIsRefused)
{
    const TestCertificates &c = certificates();
    struct Case {
        QString name;
        QString certificate;
        QString caFile; // empty: the system's store
        QString reason;
    };
    const QList<Case> cases{
        {QStringLiteral("self-signed"), c.selfSignedPem, c.caPem, QStringLiteral("autoridad de confianza")},
        // both sides of the mismatch: the name asked for and the names the certificate holds
        {QStringLiteral("wrong name"), c.wrongNamePem, c.caPem, QStringLiteral("no es del nombre localhost sino de otro.example")},
        {QStringLiteral("expired"), c.expiredPem, c.caPem, QStringLiteral("venció")},
        {QStringLiteral("our CA, not in the system's store"), c.serverPem, QString(), QStringLiteral("autoridad de confianza")},
    };
    for (const Case &k : cases) {
        auto s = serverWith(k.certificate);
        ClientSecurity tls(TcpAppServer::TlsMode::Always, k.caFile);
        const QString message = failureOf(QStringLiteral("localhost:%1").arg(s->port()));
        EXPECT_TRUE(message.startsWith(QStringLiteral("No se confía en el servidor de aplicaciones")) && message.contains(k.reason))
            << k.name.toStdString() << ": " << message.toStdString();
    }

    ClientSecurity unreadable(TcpAppServer::TlsMode::Always, c.serverKey);
    auto s = serverWith(c.serverPem);
    EXPECT_TRUE(failureOf(QStringLiteral("localhost:%1").arg(s->port())).contains(QStringLiteral("BRISEL_TLS_CA_FILE")));
}

TEST_F(TlsRefusalTest, TheServerStartsOnlyWithAUsableCertificateAndKey)
{
    const TestCertificates &c = certificates();
    struct Case {
        QString certificate;
        QString key;
        QString message;
    };
    for (const Case &k : {Case{c.serverPem, c.serverKey, QString()}, Case{c.expiredPem, c.serverKey, QStringLiteral("venció")},
                          Case{c.serverKey, c.serverKey, QStringLiteral("no tiene un certificado")},
                          Case{c.serverPem, c.serverPem, QStringLiteral("no tiene una clave privada")},
                          Case{c.serverPem + QStringLiteral(".falta"), c.serverKey, QStringLiteral("No fue posible leer el certificado")}}) {
        QString message;
        try {
            server::TransportSecurity::loadCertificate(k.certificate, k.key);
        } catch (const Exception &e) {
            message = e.message();
        }
        EXPECT_TRUE(k.message.isEmpty() ? message.isEmpty() : message.contains(k.message)) << k.certificate.toStdString() << ": " << message.toStdString();
    }
}

TEST_F(TlsRefusalTest, PlainAndTlsPeersRefuseEachOtherClearly)
{
    // a plain client (loopback, automatic) to a TLS server: the server says, in plain, why
    auto tlsServer = serverWith(certificates().serverPem);
    {
        ClientSecurity automatic(TcpAppServer::TlsMode::Automatic, certificates().caPem);
        const QString message = failureOf(QStringLiteral("127.0.0.1:%1").arg(tlsServer->port()));
        EXPECT_TRUE(message.contains(QStringLiteral("solo atiende conexiones cifradas (TLS)"))) << message.toStdString();
    }
    // a TLS client to a plain server
    server::TcpServerThread plain;
    ASSERT_TRUE(plain.isListening());
    ClientSecurity tls(TcpAppServer::TlsMode::Always, certificates().caPem);
    const QString message = failureOf(QStringLiteral("127.0.0.1:%1").arg(plain.port()));
    EXPECT_TRUE(message.contains(QStringLiteral("conexión cifrada (TLS)"))) << message.toStdString();
}

// A connection refused at the door (past its address's share of connections without a session) is told
// why inside TLS, in the system's words, not with a broken handshake.
TEST_F(TlsRefusalTest, ARefusalAtTheDoorArrivesInsideTls)
{
    server::ServerLimits limits;
    limits.maxUnauthenticatedPerAddress = 1;
    auto s = serverWith(certificates().serverPem, limits);
    QTcpSocket silent; // holds the address's only place
    silent.connectToHost(QHostAddress::LocalHost, s->port());
    ASSERT_TRUE(silent.waitForConnected(5000));
    ClientSecurity tls(TcpAppServer::TlsMode::Always, certificates().caPem);
    const QString message = failureOf(QStringLiteral("localhost:%1").arg(s->port()));
    EXPECT_TRUE(message.contains(QStringLiteral("conexiones sin sesión iniciada desde la dirección 127.0.0.1"))) << message.toStdString();
}

TEST_F(TlsRefusalTest, PlainTcpServesLoopbackAndTrustedNetworksOnly)
{
    // the server: a plain listener the network reaches needs a certificate or named trusted networks
    {
        server::TcpServer tcp;
        EXPECT_FALSE(tcp.listen(QHostAddress::AnyIPv4, 0));
        EXPECT_TRUE(tcp.errorString().contains(QStringLiteral("--tls-cert"))) << tcp.errorString().toStdString();
        server::TransportSecurity trusted;
        trusted.plainNetworks = transport::parseNetworks(QStringLiteral("203.0.113.0/24"));
        tcp.setTransportSecurity(trusted);
        EXPECT_TRUE(tcp.listen(QHostAddress::AnyIPv4, 0)) << tcp.errorString().toStdString();
        server::TcpServer withCertificate;
        withCertificate.setTransportSecurity(tlsWith(certificates().serverPem));
        EXPECT_TRUE(withCertificate.listen(QHostAddress::AnyIPv4, 0)) << withCertificate.errorString().toStdString();
    }

    // the program and the server on an address of this machine that is not loopback
    const QHostAddress outside = networkAddress();
    if (outside.isNull())
        GTEST_SKIP() << "no address but loopback on this machine";
    const QString here = outside.toString() + QStringLiteral("/32");
    server::TransportSecurity otherNetwork;
    otherNetwork.plainNetworks = transport::parseNetworks(QStringLiteral("203.0.113.0/24"));
    server::TcpServerThread plain(QHostAddress::AnyIPv4, 0, server::ServerLimits(), otherNetwork);
    ASSERT_TRUE(plain.isListening()) << plain.errorString().toStdString();
    const QString address = QStringLiteral("%1:%2").arg(outside.toString()).arg(plain.port());

    ClientSecurity asked(TcpAppServer::TlsMode::Never, QString());
    QString message = failureOf(address);
    EXPECT_TRUE(message.contains(QStringLiteral("No se conecta sin cifrar")) && message.contains(QStringLiteral("BRISEL_APPSERVER_PLAIN_NETWORKS")))
        << message.toStdString();
    // trusted by the program, not by the server: the server refuses the peer
    TcpAppServer::setPlainNetworks(here);
    message = failureOf(address);
    EXPECT_TRUE(message.contains(QStringLiteral("no atiende sin cifrar"))) << message.toStdString();

    // automatic: off loopback the program asks TLS, which a plain server cannot give
    TcpAppServer::setTlsMode(TcpAppServer::TlsMode::Automatic);
    TcpAppServer::setPlainNetworks(QString());
    EXPECT_TRUE(failureOf(address).contains(QStringLiteral("conexión cifrada (TLS)")));
}

// A handshake that never ends is a silent connection: the log-in timer closes it. A frame over the
// pre-log-in cap is refused by its length, inside TLS as in plain.
TEST_F(TlsRefusalTest, SilentHandshakesAndOversizedFramesEndAsInPlain)
{
    server::ServerLimits limits;
    limits.loginTimeoutMs = 500;
    auto s = serverWith(certificates().serverPem, limits);
    for (const QByteArray &opening : {QByteArray(), QByteArray("\x16\x03\x01", 3)}) {
        QTcpSocket silent;
        silent.connectToHost(QHostAddress::LocalHost, s->port());
        ASSERT_TRUE(silent.waitForConnected(5000));
        silent.write(opening);
        QElapsedTimer waited;
        waited.start();
        while (silent.state() == QAbstractSocket::ConnectedState && waited.elapsed() < 20000)
            silent.waitForDisconnected(1000);
        EXPECT_NE(silent.state(), QAbstractSocket::ConnectedState) << "opening of " << opening.size() << " bytes";
    }

    QSslSocket client;
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setCaCertificates(QSslCertificate::fromPath(certificates().caPem));
    client.setSslConfiguration(config);
    client.connectToHostEncrypted(QStringLiteral("localhost"), s->port());
    ASSERT_TRUE(client.waitForEncrypted(10000)) << client.errorString().toStdString();
    char header[4];
    qToBigEndian<quint32>(quint32(server::ServerLimits().frameBeforeLogin + 1), header);
    client.write(header, 4);
    QByteArray reply;
    QByteArray body;
    QEventLoop loop;
    QObject::connect(&client, &QSslSocket::readyRead, &loop, [&] {
        reply.append(client.readAll());
        if (wire::takeFrameBody(reply, body))
            loop.quit();
    });
    QObject::connect(&client, &QSslSocket::disconnected, &loop, &QEventLoop::quit);
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    loop.exec();
    ASSERT_FALSE(body.isEmpty()) << "no reply: " << reply.size() << " bytes, " << client.errorString().toStdString();
    const QCborMap refusal = wire::parseFrameBody(body);
    EXPECT_TRUE(refusal.value(QStringLiteral("message")).toString().contains(QStringLiteral("supera el máximo")))
        << refusal.value(QStringLiteral("message")).toString().toStdString();
}
