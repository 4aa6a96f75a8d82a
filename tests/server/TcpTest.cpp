// The TCP road to the stand-in server: the same calls as in-process, every value type kept.
#include "ListeningServerTest.h"
#include "RoundTrip.h"

#include "platform/appserver/TcpAppServer.h"
#include "platform/core/Exceptions.h"

#include <QTcpServer>

using namespace brisel;
using namespace brisel::test;

class TcpTest : public ListeningServerTest {};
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
    ASSERT_EQ(result.size(), 17);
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

// A long result travels in parts: every row arrives once and in order, with or without a sink, and a
// failure after some parts voids them and leaves the connection in step.
TEST_P(TcpTest, ALongFetchArrivesInPartsWholeAndInOrder)
{
    AppServerPtr srv = AppServerRegistry::connect(address(), server::kServerClassId);
    ASSERT_EQ(login(*srv, QStringLiteral("DEMO"), QString::fromLatin1(kDemoPassword)), 0);
    const QString sql = QStringLiteral("WITH RECURSIVE R(N) AS (SELECT 1 UNION ALL SELECT N + 1 FROM R WHERE N < 10001) "
                                       "SELECT N, 'fila ' || N AS T FROM R ORDER BY N");
    const Packet p = srv->fetch(QStringLiteral("DtsPTemporal"), sql, {});
    ASSERT_EQ(p.fields.size(), 2);
    ASSERT_EQ(p.rows.size(), 10001);
    for (int i = 0; i < p.rows.size(); ++i) {
        if (p.rows.at(i).at(0).toInt() != i + 1 || p.rows.at(i).at(1).toString() != QStringLiteral("fila %1").arg(i + 1)) {
            ADD_FAILURE() << "row " << i;
            break;
        }
    }
    int seen = 0;
    bool ordered = true;
    const Packet sunk = srv->fetchRows(QStringLiteral("DtsPTemporal"), sql, {}, [&](QVariantList &&row) { ordered = ordered && row.at(0).toInt() == ++seen; });
    EXPECT_TRUE(sunk.rows.isEmpty());
    EXPECT_EQ(seen, 10001);
    EXPECT_TRUE(ordered);

    // The packet cap bounds what the server holds at once, not the total the client keeps: the same
    // rows pass a cap far below their total; a row past it after several parts fails the whole fetch,
    // nothing of the parts is kept, and the next call is answered.
    db->options().limits.maxPacketBytes = 300 * 1024;
    AppServerPtr capped = AppServerRegistry::connect(address(), server::kServerClassId);
    ASSERT_EQ(login(*capped, QStringLiteral("DEMO"), QString::fromLatin1(kDemoPassword)), 0);
    EXPECT_EQ(capped->fetch(QStringLiteral("DtsPTemporal"), sql, {}).rows.size(), 10001);
    const QString growing = QStringLiteral("WITH RECURSIVE R(N) AS (SELECT 1 UNION ALL SELECT N + 1 FROM R WHERE N < 10001) "
                                           "SELECT N, CASE WHEN N = 9000 THEN RPAD('x', 400000, 'x') ELSE 'fila ' || N END AS T FROM R ORDER BY N");
    try {
        capped->fetch(QStringLiteral("DtsPTemporal"), growing, {});
        ADD_FAILURE() << "a row past the cap was answered";
    } catch (const DatabaseError &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("más datos de los que el servidor envía"))) << e.message().toStdString();
    }
    db->options().limits.maxPacketBytes = server::ServerLimits().maxPacketBytes;
    EXPECT_EQ(capped->fetch(QStringLiteral("DtsGnEmpre"), {}, {}).rows.size(), 4);
}
