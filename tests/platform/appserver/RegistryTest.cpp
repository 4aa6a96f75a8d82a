// Class identities and the choice of transport.
#include "platform/appserver/AppServer.h"
#include "platform/core/Exceptions.h"

#include <gtest/gtest.h>

using namespace brisel;

namespace {

// Every call answers with an empty or zero value, enough to back a registration without any
// transport.
class NullServer : public AppServer {
public:
    Packet fetch(const QString &, const QString &, const Params &) override { return {}; }
    ApplyResult apply(const QString &, const QString &, const Delta &, int) override { return {}; }
    qint64 execute(const QString &, const QString &, const Params &) override { return 0; }
    QVariant call(const QString &, QVariantList &) override { return {}; }
};

} // namespace

TEST(AppServerRegistry, ProgIdsAndInProcessConnections)
{
    const QUuid id = QUuid::createUuid();
    int made = 0;
    // The factory counts its calls, so the test can see how many server objects connect builds.
    AppServerRegistry::registerServer(id, QStringLiteral("Prueba.Servidor"), [&] { ++made; return std::make_shared<NullServer>(); });

    // Prog ids match without regard to case, and an unknown prog id gives a null id.
    EXPECT_EQ(AppServerRegistry::classIdFromProgId(QStringLiteral("prueba.SERVIDOR")), id);
    EXPECT_TRUE(AppServerRegistry::classIdFromProgId(QStringLiteral("Otro.Servidor")).isNull());
    EXPECT_EQ(AppServerRegistry::progIdFromClassId(id), QStringLiteral("Prueba.Servidor"));

    // Blank and the embedded marker are in-process; each connection is a new server object.
    for (const char *computer : {"", "   ", "(embedded)", "(EMBEDDED)"})
        EXPECT_TRUE(AppServerRegistry::connect(QString::fromLatin1(computer), id)) << computer;
    // Four names give four objects: connect calls the factory each time instead of sharing one
    // server object.
    EXPECT_EQ(made, 4);

    AppServerRegistry::unregisterServer(id);
    // Once the id is unregistered, connecting to it raises and its prog id is gone.
    EXPECT_THROW(AppServerRegistry::connect({}, id), Exception);
    EXPECT_TRUE(AppServerRegistry::progIdFromClassId(id).isEmpty());
}

TEST(AppServerRegistry, RemoteComputerThatCannotBeReachedFailsClearly)
{
    // An unreachable port, a port that is not a number, and one above 65535. Each attempt must
    // raise with a non-empty message and must never return a server.
    const char *names[] = {"127.0.0.1:1", "127.0.0.1:notaport", "127.0.0.1:70000"};
    for (const char *name : names) {
        try {
            AppServerRegistry::connect(QString::fromLatin1(name), QUuid::createUuid());
            ADD_FAILURE() << name;
        } catch (const Exception &e) {
            EXPECT_FALSE(e.message().isEmpty());
        }
    }
}
