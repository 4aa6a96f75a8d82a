// The TCP road to the stand-in server: the same calls as in-process, every value type kept.
#include "RoundTrip.h"
#include "ServerFixture.h"

#include "lib/TcpServer.h"
#include "platform/appserver/TcpAppServer.h"
#include "platform/core/Exceptions.h"

#include <QTcpServer>

using namespace brisel;
using namespace brisel::test;

class TcpTest : public ServerTest {
protected:
    void SetUp() override
    {
        ServerTest::SetUp();
        if (IsSkipped())
            return;
        server::registerEmbeddedServer(db);
        listener = std::make_unique<server::TcpServerThread>();
        ASSERT_TRUE(listener->isListening()) << listener->errorString().toStdString();
    }
    void TearDown() override
    {
        listener.reset();
        server::unregisterEmbeddedServer();
        ServerTest::TearDown();
    }
    QString address() const { return QStringLiteral("127.0.0.1:%1").arg(listener->port()); }

    std::unique_ptr<server::TcpServerThread> listener;
};
BRISEL_BOTH_ENGINES(TcpTest);

TEST_P(TcpTest, SameRoundTripAsInProcess)
{
    AppServerPtr srv = AppServerRegistry::connect(address(), server::kServerClassId);
    ASSERT_TRUE(srv);

    // Refusals travel with their class and text.
    try {
        srv->fetch(QStringLiteral("DtsGnEmpre"), {}, {});
        ADD_FAILURE() << "fetch without a session";
    } catch (const Exception &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("sesión")));
    }

    QVariantList result;
    QString error;
    ASSERT_EQ(login(*srv, QStringLiteral("DEMO"), QString::fromLatin1(kDemoPassword), &result, &error), 0) << error.toStdString();
    ASSERT_EQ(result.size(), 16);
    EXPECT_EQ(result.at(14).metaType().id(), QMetaType::Short);
    EXPECT_EQ(result.at(12).metaType().id(), QMetaType::Int);
    EXPECT_EQ(result.at(3).metaType().id(), QMetaType::QString); // empty, not null

    typeRoundTrip(*srv, *db);

    EXPECT_THROW(srv->fetch(QStringLiteral("DtsPTemporal"), QStringLiteral("SELECT * FROM GN_NOEXISTE"), {}), DatabaseError);
    QVariantList none;
    EXPECT_EQ(srv->call(QStringLiteral("BuscarFechaServidor"), none).metaType().id(), QMetaType::QDateTime);

    // Another connection is another session.
    AppServerPtr other = AppServerRegistry::connect(address(), server::kServerClassId);
    EXPECT_THROW(other->call(QStringLiteral("BuscarFechaServidor"), none), Exception);
}

TEST_P(TcpTest, UnknownClassAndSilentPeerFailClearly)
{
    try {
        AppServerRegistry::connect(address(), QUuid::createUuid());
        ADD_FAILURE() << "connected to an unknown class";
    } catch (const Exception &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("Clase no registrada"))) << e.message().toStdString();
    }

    // A peer that accepts and never answers: the wait ends at the timeout.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    const int oldTimeout = TcpAppServer::timeoutMs();
    TcpAppServer::setTimeoutMs(300);
    try {
        AppServerRegistry::connect(QStringLiteral("127.0.0.1:%1").arg(silent.serverPort()), server::kServerClassId);
        ADD_FAILURE() << "a silent peer answered";
    } catch (const Exception &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("no respondió"))) << e.message().toStdString();
    }
    TcpAppServer::setTimeoutMs(oldTimeout);
}
