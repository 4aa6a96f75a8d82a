#include "DemoData.h"

#include "lib/DemoSeed.h"
#include "lib/EmbeddedServer.h"
#include "platform/core/Exceptions.h"

#include <QDir>
#include <QSqlError>
#include <QSqlQuery>

using brisel::server::ServerDatabase;

namespace demo {

namespace {

void run(QSqlQuery &q, const QString &sql, const QVariantList &values = {})
{
    brisel::server::runStatement(q, sql, values);
}

} // namespace

QString demoUser()
{
    return QStringLiteral("DEMO");
}

QString demoPassword()
{
    const QString env = qEnvironmentVariable("BRISEL_DEMO_PASSWORD");
    return env.isEmpty() ? QStringLiteral("demo") : env;
}

void seedCompanies(ServerDatabase &db)
{
    // A company whose name holds a comma: the log-in sends the names as one comma text.
    QSqlDatabase c = db.openConnection();
    try {
        QSqlQuery q(c);
        run(q, QStringLiteral("SELECT COUNT(*) FROM GN_EMPRE WHERE COD_EMPR = 4"));
        const bool present = q.next() && q.value(0).toInt() > 0;
        q.finish();
        if (!present) {
            if (!c.transaction())
                throw brisel::DatabaseError(c.lastError().text());
            run(q, QStringLiteral("INSERT INTO GN_EMPRE (COD_EMPR, NOM_EMPR, INI_EMPR, NIT_EMPR, PAI_EMPR, EMP_DEFA, COD_LANG, DIR_EMPR) "
                                  "VALUES (4, ?, ?, ?, 1, 'N', 0, ?)"),
                {QStringLiteral("ASESORÍAS \"EL ROBLE\", S.A.S."), QStringLiteral("ROBLE"), 901555222.0, QStringLiteral("AVENIDA 5 # 1-2")});
            run(q, QStringLiteral("INSERT INTO GN_UEMPR (COD_USUA, COD_EMPR) VALUES (?, 4)"), {demoUser()});
            if (!c.commit())
                throw brisel::DatabaseError(c.lastError().text());
        }
    } catch (...) {
        c.rollback();
        ServerDatabase::closeConnection(c);
        throw;
    }
    ServerDatabase::closeConnection(c);
}

int seedPersonnel(ServerDatabase &db)
{
    QSqlDatabase c = db.openConnection();
    int added = 0;
    try {
        QSqlQuery q(c);
        run(q, QStringLiteral("SELECT COUNT(*) FROM BI_EMPLE"));
        const bool empty = q.next() && q.value(0).toInt() == 0;
        q.finish();
        if (empty) {
            if (!c.transaction())
                throw brisel::DatabaseError(c.lastError().text());
            added = brisel::server::insertDemoEmployees(q);
            if (!c.commit())
                throw brisel::DatabaseError(c.lastError().text());
        }
    } catch (...) {
        c.rollback();
        ServerDatabase::closeConnection(c);
        throw;
    }
    ServerDatabase::closeConnection(c);
    return added;
}

std::shared_ptr<ServerDatabase> openDemoDatabase(const QString &folder)
{
    if (!QDir().mkpath(folder))
        throw brisel::IOError(QStringLiteral("No se pudo crear la carpeta de datos %1").arg(folder));
    auto db = ServerDatabase::open(QDir(folder).filePath(QStringLiteral("brisel-demo.db")));
    db->createSchema();
    // The demo rows go into a new database only: what its user deleted or changed stays so, and a later
    // change of the password setting does not reset the user.
    db->seed(demoUser(), demoPassword(), ServerDatabase::SeedRows::WithEmployees);
    // The screen opens only from the suite's menu, which leaves a launch token for it.
    db->options().launchTokenPrograms = {QStringLiteral("BIDEMO")};
    brisel::server::registerEmbeddedServer(db);
    return db;
}

} // namespace demo
