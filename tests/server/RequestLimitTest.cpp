// The client's side of the server's request limit: known from the start of the connection, a request
// over it is refused before it is sent and the session goes on; a connection that is lost after all is
// reported, and every later call says the screen must be opened again.
#include "ListeningServerTest.h"

#include "platform/appserver/TcpAppServer.h"
#include "platform/core/Exceptions.h"

using namespace brisel;
using namespace brisel::test;

class RequestLimitTest : public ListeningServerTest {
protected:
    std::unique_ptr<server::TcpServerThread> startListener() override
    {
        db->options().limits.frameAfterLogin = 256 * 1024;
        return std::make_unique<server::TcpServerThread>(QHostAddress::LocalHost, 0, db->options().limits);
    }
};
BRISEL_BOTH_ENGINES(RequestLimitTest);

TEST_P(RequestLimitTest, OverTheLimitIsRefusedBeforeSendingAndALostConnectionSaysSo)
{
    AppServerPtr srv = AppServerRegistry::connect(QStringLiteral("127.0.0.1:%1").arg(listener->port()), server::kServerClassId);
    QString error;
    ASSERT_EQ(login(*srv, QStringLiteral("DEMO"), QString::fromLatin1(kDemoPassword), nullptr, &error), 0) << error.toStdString();
    EXPECT_EQ(srv->maxRequestBytes(), 256 * 1024);

    const auto count = [&] {
        return srv->fetch(QStringLiteral("DtsPTemporal"), QStringLiteral("SELECT COUNT(*) AS N FROM GN_EMPRE"), {}).rows.at(0).at(0).toInt();
    };
    const int companies = count();
    for (const qsizetype size : {qsizetype(256 * 1024), qsizetype(300 * 1024)}) {
        SCOPED_TRACE(size);
        try {
            srv->execute(QStringLiteral("DtsPTemporal"), QStringLiteral("UPDATE GN_EMPRE SET NOM_EMPR = :N WHERE 1 = 0"),
                         Params{Param{QStringLiteral("N"), FieldType::String, QString(size, QLatin1Char('x'))}});
            ADD_FAILURE() << "sent";
        } catch (const Exception &e) {
            EXPECT_TRUE(e.message().startsWith(QStringLiteral("La solicitud de "))) << e.message().toStdString();
            EXPECT_TRUE(e.message().endsWith(QStringLiteral("supera el máximo de 262144 bytes que admite el servidor de aplicaciones.")))
                << e.message().toStdString();
        }
        EXPECT_EQ(count(), companies) << "the session goes on";
    }

    // The server goes away: every call tries a new connection and says why there is none.
    listener.reset();
    for (int i = 0; i < 2; ++i) {
        try {
            count();
            ADD_FAILURE() << "answered";
        } catch (const Exception &e) {
            EXPECT_TRUE(e.message().startsWith(QStringLiteral("Se perdió la conexión con el servidor de aplicaciones"))) << e.message().toStdString();
            EXPECT_TRUE(e.message().contains(QStringLiteral("no fue posible restablecerla: No fue posible conectar"))) << e.message().toStdString();
        }
    }
}
