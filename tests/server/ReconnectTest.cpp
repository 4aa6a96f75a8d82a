// The server program restarted under a running program: the next call finds it by itself (a new
// connection, the same log-in and company), and a record left in edit is saved without a question.
// While the server is down, a call says that the connection could not be made again, and the pending
// change stays for a later save.
#include "ListeningServerTest.h"

#include "platform/appserver/TcpAppServer.h"
#include "platform/core/Exceptions.h"
#include "platform/data/ClientDataSet.h"
#include "platform/data/Field.h"

using namespace brisel;
using namespace brisel::test;

class ReconnectTest : public ListeningServerTest {
protected:
    void restart(bool comeBack = true)
    {
        const quint16 port = listener->port();
        listener.reset();
        if (comeBack) {
            listener = std::make_unique<server::TcpServerThread>(QHostAddress::LocalHost, port);
            ASSERT_TRUE(listener->isListening()) << listener->errorString().toStdString();
        }
    }
    QString storedName(int company)
    {
        const Packet p = loggedIn()->fetch(QStringLiteral("DtsPTemporal"), QStringLiteral("SELECT NOM_EMPR FROM GN_EMPRE WHERE COD_EMPR = %1").arg(company), {});
        return p.rows.isEmpty() ? QString() : p.rows.at(0).at(0).toString().trimmed();
    }
};
BRISEL_BOTH_ENGINES(ReconnectTest);

TEST_P(ReconnectTest, ARecordInEditIsSavedOnTheRestartedServerWithoutAQuestion)
{
    const QString where = address();
    AppServerPtr srv = AppServerRegistry::connect(where, server::kServerClassId);
    QVariantList protocol{QStringLiteral("SOCKET"), where};
    srv->call(QStringLiteral("Set_Appserver"), protocol);
    QString error;
    ASSERT_EQ(login(*srv, QStringLiteral("DEMO"), QString::fromLatin1(kDemoPassword), nullptr, &error), 0) << error.toStdString();
    QVariantList company{QVariantList{2}};
    srv->call(QStringLiteral("AsignaEmpresa"), company);

    ClientDataSet ds;
    ds.setObjectName(QStringLiteral("CdsEmpre"));
    ds.setAppServer(srv);
    ds.setProviderName(QStringLiteral("DtsGnEmpre"));
    ds.open();
    ASSERT_TRUE(ds.locate(QStringLiteral("COD_EMPR"), 2));
    ds.edit();
    ds.fieldByName(QStringLiteral("NOM_EMPR"))->setValue(QStringLiteral("TRAS EL REINICIO"));

    restart();
    ds.post();
    EXPECT_EQ(ds.applyUpdates(-1), 0);
    EXPECT_EQ(ds.changeCount(), 0);
    EXPECT_EQ(storedName(2), QStringLiteral("TRAS EL REINICIO"));

    // the new session is the program's own again: its company and protocol as the program chose them
    const Packet session = srv->fetch(QStringLiteral("DtsPTemporal"), QStringLiteral("SELECT 1 AS UNO"), {});
    EXPECT_EQ(session.rows.size(), 1);
    QVariantList none;
    EXPECT_EQ(srv->call(QStringLiteral("BuscarFechaServidor"), none).metaType().id(), QMetaType::QDateTime);

    // down: the save says so and keeps the change; back: the same save goes through
    ds.edit();
    ds.fieldByName(QStringLiteral("NOM_EMPR"))->setValue(QStringLiteral("SIN SERVIDOR"));
    ds.post();
    const quint16 port = listener->port();
    restart(false);
    try {
        ds.applyUpdates(-1);
        ADD_FAILURE() << "saved without a server";
    } catch (const Exception &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("no fue posible restablecerla"))) << e.message().toStdString();
        EXPECT_TRUE(e.message().contains(QStringLiteral("se conserva"))) << e.message().toStdString();
    }
    EXPECT_EQ(ds.changeCount(), 1);
    listener = std::make_unique<server::TcpServerThread>(QHostAddress::LocalHost, port);
    ASSERT_TRUE(listener->isListening()) << listener->errorString().toStdString();
    EXPECT_EQ(ds.applyUpdates(-1), 0);
    EXPECT_EQ(ds.changeCount(), 0);
    EXPECT_EQ(storedName(2), QStringLiteral("SIN SERVIDOR"));
}

// A program that never logged in, or that left (ActualizarSalidas), has no session to make again.
TEST_P(ReconnectTest, NoSessionIsMadeAgainForAProgramThatLeftOrNeverLoggedIn)
{
    AppServerPtr srv = AppServerRegistry::connect(address(), server::kServerClassId);
    QString error;
    ASSERT_EQ(login(*srv, QStringLiteral("DEMO"), QString::fromLatin1(kDemoPassword), nullptr, &error), 0) << error.toStdString();
    QVariantList program{QStringLiteral("NMPRUEBA")};
    srv->call(QStringLiteral("ActualizarSalidas"), program);
    restart();
    QVariantList none;
    try {
        srv->call(QStringLiteral("BuscarFechaServidor"), none);
        ADD_FAILURE() << "a session was made again for a program that left";
    } catch (const Exception &e) {
        EXPECT_TRUE(e.message().endsWith(QStringLiteral("Cierre la pantalla y vuelva a abrirla."))) << e.message().toStdString();
    }
}
