// brisel-paises: a small module program. It embeds the stand-in application server on an SQLite file
// (or reaches a brisel-appserver with --server), sets its launch values in one call and shows its
// screen, which starts the session.
#include "PaisesScreen.h"

#include "ancestors/framework/session/LaunchValues.h"
#include "components/data/SClientDataSet.h"
#include "lib/EmbeddedServer.h"
#include "lib/ServerDatabase.h"
#include "platform/core/ConsoleText.h"
#include "platform/core/Exceptions.h"
#include "platform/core/ProductFolders.h"
#include "platform/core/RegistryStore.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cstdio>

namespace {

// The module's own table, which the foundation's schema does not know: on the embedded server's file the
// program creates it (once; it stays in the file). On PostgreSQL the owner creates it (README).
void createOwnTables(const brisel::server::ServerDatabase &db)
{
    QSqlDatabase c = db.openConnection();
    QString error;
    {
        QSqlQuery q(c);
        if (!q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS EJ_CONTI (COD_CONT SMALLINT NOT NULL, NOM_CONT VARCHAR(40) NOT NULL, "
                                   "PRIMARY KEY (COD_CONT))")))
            error = q.lastError().text();
    }
    brisel::server::ServerDatabase::closeConnection(c);
    if (!error.isEmpty())
        throw brisel::DatabaseError(QStringLiteral("No fue posible crear la tabla EJ_CONTI: %1").arg(error));
}

// The check stores one continent through the screen's own dataset and reads it back.
int checkOwnTable(SClientDataSet *continentes)
{
    continentes->open();
    if (!continentes->locate(QStringLiteral("COD_CONT"), 1)) {
        continentes->append();
        continentes->fieldByName(QStringLiteral("COD_CONT"))->setValue(1);
        continentes->fieldByName(QStringLiteral("NOM_CONT"))->setValue(QStringLiteral("AMÉRICA"));
        continentes->post(); // saved at once, as every screen saves
    }
    continentes->close();
    continentes->open();
    const int count = continentes->recordCount();
    continentes->close();
    return count;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Brisel"));
    QApplication::setApplicationName(QStringLiteral("brisel-paises"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Países: programa de ejemplo sobre la forma maestra sin empresa."));
    parser.addHelpOption();
    const QCommandLineOption check(QStringLiteral("check"), QStringLiteral("Inicia la sesión en una carpeta temporal, lista los países y termina."));
    const QCommandLineOption server(QStringLiteral("server"), QStringLiteral("Servidor brisel-appserver (equipo[:puerto]) en lugar del embebido."),
                                    QStringLiteral("equipo[:puerto]"));
    parser.addOptions({check, server});
    parser.process(app);

    // A check keeps everything it writes (database, ini files, registry) in a folder of its own.
    QTemporaryDir scratch;
    QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (parser.isSet(check)) {
        data = scratch.path();
        QDir root(data);
        root.mkpath(QStringLiteral("Version"));
        root.mkpath(QStringLiteral("Consultas"));
        brisel::setVersionFolder(root.filePath(QStringLiteral("Version")) + QLatin1Char('/'));
        brisel::setConsultasFolder(root.filePath(QStringLiteral("Consultas")) + QLatin1Char('/'));
        brisel::RegistryStore::setStoreFile(root.filePath(QStringLiteral("registry.ini")));
    }

    const QString password = qEnvironmentVariable("BRISEL_DEMO_PASSWORD", QStringLiteral("demo"));
    std::shared_ptr<brisel::server::ServerDatabase> db;
    try {
        if (!parser.isSet(server)) {
            QDir().mkpath(data);
            const QString file = QDir(data).filePath(QStringLiteral("brisel-paises.db"));
            const bool created = !QFileInfo::exists(file);
            db = brisel::server::ServerDatabase::open(file);
            db->createSchema();
            // A new file only: the countries a user deleted stay deleted at the next start.
            if (created)
                db->seed(QStringLiteral("DEMO"), password); // the demo user, with every right on every program
            createOwnTables(*db);
            brisel::server::registerEmbeddedServer(db);
        }
    } catch (const brisel::Exception &e) {
        brisel::printError(e.message());
        return 1;
    }

    // What the suite's menu program hands over: user, rights string (company 1, user type "C", nine
    // rights), the program's code and where the server is. The server identity is the stand-in's.
    brisel::session::LaunchValues launch;
    launch.user = QStringLiteral("DEMO");
    launch.password = password;
    launch.rights = QStringLiteral("1CSSSSSSSSS");
    launch.program = QStringLiteral("GNPAISES");
    launch.server = parser.value(server);
    launch.clientVersion = QStringLiteral("1.0.0");
    brisel::session::setLaunchValues(launch);

    PaisesScreen screen;
    screen.show(); // showing the screen starts the session
    if (!screen.sessionStarted()) {
        brisel::printError(QStringLiteral("No se inició la sesión."));
        return 1;
    }
    try {
        screen.selectAll();
    } catch (const brisel::Exception &e) {
        brisel::printError(e.message());
        return 1;
    }
    if (parser.isSet(check)) {
        std::printf("Países: %d\n", screen.dataSet()->recordCount());
        int continentes = 0;
        try {
            continentes = checkOwnTable(screen.continentes());
        } catch (const brisel::Exception &e) {
            brisel::printError(e.message());
        }
        std::printf("Continentes: %d\n", continentes);
        const bool ok = screen.dataSet()->recordCount() > 0 && continentes > 0;
        screen.close();
        brisel::server::unregisterEmbeddedServer();
        return ok ? 0 : 1;
    }
    const int code = QApplication::exec();
    brisel::server::unregisterEmbeddedServer();
    return code;
}
