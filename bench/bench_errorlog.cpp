// The error log of a batch run without the cache: 10,000 lines, the 5,000th an empty message (an
// exception raised without a text), written over the module's direct connection to an SQLite file
// (and to PostgreSQL when BRISEL_PG_CONNINFO is set). The time per line at the end of the run
// against its start: a run's text that grew in one row made every call slower than the one before.
// Goal: the last 1,000 lines at most 1.5x the first 1,000. Every line must be kept.
#include "EngineWorlds.h"
#include "ancestors/framework/datamodule/DtmGnLibre.h"
#include "components/data/SDatabase.h"

#include <QElapsedTimer>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <cstdio>

using namespace brisel;

namespace {

constexpr int kLines = 10000;
constexpr int kWindow = 1000;

void configure(SDatabase &c, bool pg, const QString &schema, const QString &file)
{
    if (!pg) {
        c.setDriverName(QStringLiteral("SQLite"));
        c.setDatabaseName(file);
        return;
    }
    c.setDriverName(QStringLiteral("PG"));
    for (const QString &item : qEnvironmentVariable("BRISEL_PG_CONNINFO").split(u' ', Qt::SkipEmptyParts)) {
        const QString key = item.section(u'=', 0, 0), value = item.section(u'=', 1);
        if (key == QLatin1String("host"))
            c.setServer(value);
        else if (key == QLatin1String("port"))
            c.setPort(value.toInt());
        else if (key == QLatin1String("user"))
            c.setUserName(value);
        else if (key == QLatin1String("dbname"))
            c.setDatabaseName(value);
        else if (key == QLatin1String("password"))
            c.setPassword(value);
    }
    c.setParams({QStringLiteral("options='-c search_path=%1'").arg(schema)});
}

void run(bool pg)
{
    QTemporaryDir dir;
    server::ServerDatabase::Options options;
    options.passwordIterations = 1000;
    QString location = dir.filePath(QStringLiteral("log.db"));
    if (pg)
        location = bench::postgresLocation(options, QStringLiteral("benchlog_"));
    auto db = server::ServerDatabase::open(location, options);
    db->createSchema();
    {
        SDatabase direct;
        configure(direct, pg, options.pgSchema, location);
        direct.execSQL(QStringLiteral("INSERT INTO GN_PROGR (COD_PROG, NOM_PROG) VALUES ('NMPRUEBA', 'Prueba')"));
        TDtmGnLibre module(nullptr);
        module.InicLog(QStringLiteral("NMPRUEBA"), 1, 77, &direct, QStringLiteral("NOMINA_JEFE01_CON_UN_CODIGO_30"), QDate(2024, 3, 15),
                       QString(), 1);
        QElapsedTimer t;
        qint64 first = 0, last = 0;
        for (int i = 0; i < kLines; ++i) {
            if (i == 0 || i == kLines - kWindow)
                t.start();
            module.GrabarLogQ2(i == kLines / 2 ? QString() : QStringLiteral("Empleado %1: el concepto 1050 no tiene valor").arg(i));
            if (i == kWindow - 1)
                first = t.nsecsElapsed();
            if (i == kLines - 1)
                last = t.nsecsElapsed();
        }
        SDatabase check;
        configure(check, pg, options.pgSchema, location);
        QSqlQuery q(check.database());
        q.exec(QStringLiteral("SELECT COUNT(*) FROM GN_DLOGE WHERE TXT_ERRO IS NOT NULL"));
        const qint64 rows = q.next() ? q.value(0).toLongLong() : -1;
        q.finish();
        std::printf("%s: error log, time per line, last %d of %d / first %d: %.2f (goal: at most 1.5); lines kept %lld of %d\n",
                    pg ? "PostgreSQL" : "SqliteFile", kWindow, kLines, kWindow, double(last) / double(first), rows, kLines);
        check.close();
        direct.close();
        module.DBGnLibre->close();
    }
    if (pg)
        db->dropSchema();
}

} // namespace

int main(int argc, char **argv)
{
    return bench::runOnFileThenPostgres(argc, argv, run);
}
