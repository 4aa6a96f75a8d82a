// A program that embeds the stand-in server, logs in and returns from main() without unregistering
// it, its database kept in a static (as a module program may): the exit tests start it and judge how
// it ends. Arguments: "memory" (an in-memory database instead of a file), "wrong" (a refused log-in),
// "static-server" (the server object kept in a static too).
#include "lib/EmbeddedServer.h"
#include "lib/ServerDatabase.h"
#include "platform/appserver/AppServer.h"
#include "platform/appserver/ServerIdentity.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <cstdio>

namespace {
std::shared_ptr<brisel::server::ServerDatabase> gDatabase;
brisel::AppServerPtr gServer;
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    static QTemporaryDir folder;
    brisel::server::ServerDatabase::Options options;
    options.passwordIterations = 1000;
    gDatabase = brisel::server::ServerDatabase::open(args.contains(QStringLiteral("memory")) ? QStringLiteral(":memory:")
                                                                                            : folder.filePath(QStringLiteral("fin.db")),
                                                     options);
    gDatabase->createSchema();
    gDatabase->seed(QStringLiteral("DEMO"), QStringLiteral("demo"));
    brisel::server::registerEmbeddedServer(gDatabase);
    brisel::AppServerPtr server = brisel::AppServerRegistry::connect(QString(), brisel::server::kServerClassId);
    QVariantList login{QVariantList{QString(), QStringLiteral("DEMO"), args.contains(QStringLiteral("wrong")) ? QStringLiteral("otra") : QStringLiteral("demo"),
                                    QString(), 1, QStringLiteral("GNPAISES"), QStringLiteral("127.0.0.1"), QStringLiteral("DCOM")},
                       QVariantList(), QString()};
    const int status = server->call(QStringLiteral("ProgramLogin"), login).toInt();
    std::printf("%d\n", status);
    std::fflush(stdout);
    if (args.contains(QStringLiteral("static-server")))
        gServer = server;
    return 0;
}
