// Opening 200,000 rows that carry a time stamp column (a code, a name and an audit stamp with
// microseconds where the engine keeps them, each row's stamp its own) through the embedded server, on
// an SQLite file and on PostgreSQL. Prints the PostgreSQL / SQLite median time ratio (goal: at most 1.5):
// reading a stamp costs the same on both engines.
#include "EngineWorlds.h"

#include <QSqlQuery>
#include <QTemporaryDir>

#include <cstdio>
#include <string>

using namespace brisel;
using brisel::server::ServerDatabase;

namespace {

// BRISEL_BENCH_ROWS makes a smaller table for quick runs.
const int kRows = qEnvironmentVariableIsSet("BRISEL_BENCH_ROWS") ? qEnvironmentVariableIntValue("BRISEL_BENCH_ROWS") : 200000;
const QString kSelect = QStringLiteral("SELECT COD_EMPL, NOM_EMPL, ACT_HORA FROM BN_SELLO");

enum class Where { File, Postgres };

struct World {
    QTemporaryDir dir;
    std::shared_ptr<ServerDatabase> db;
    std::shared_ptr<server::EmbeddedServer> server;

    explicit World(Where kind)
    {
        db = bench::openDemoDatabase(dir.filePath(QStringLiteral("sellos.db")), kind == Where::Postgres);
        QSqlDatabase bare = db->openConnection();
        {
            QSqlQuery q(bare);
            server::runStatement(q, QStringLiteral("CREATE TABLE BN_SELLO (COD_EMPL INTEGER NOT NULL PRIMARY KEY, NOM_EMPL VARCHAR(40), "
                                                   "ACT_HORA TIMESTAMP)"));
            // Each row's stamp is its own, as the audit stamps of rows changed one by one are; PostgreSQL
            // keeps microseconds (what now() writes), SQLite the milliseconds of its stored text.
            if (kind == Where::Postgres)
                server::runStatement(q, QStringLiteral("INSERT INTO BN_SELLO SELECT g, 'EMPLEADO ' || g, TIMESTAMP '2024-01-01 08:00:00' + "
                                                       "g * INTERVAL '1.123457 seconds' FROM generate_series(1, %1) g")
                                            .arg(kRows));
            else
                server::runStatement(q, QStringLiteral("WITH RECURSIVE R(N) AS (SELECT 1 UNION ALL SELECT N + 1 FROM R WHERE N < %1) "
                                                       "INSERT INTO BN_SELLO SELECT N, 'EMPLEADO ' || N, "
                                                       "strftime('%Y-%m-%d %H:%M:%f', '2024-01-01 08:00:00', '+' || (N * 1.123) || ' seconds') FROM R")
                                            .arg(kRows));
            server::runStatement(q, QStringLiteral("ANALYZE"));
        }
        ServerDatabase::closeConnection(bare);
        server = bench::demoServer(db);
    }
    ~World()
    {
        server.reset();
        db->dropSchema();
    }

    bool open()
    {
        qint64 rows = 0;
        bool stamped = true;
        server->fetchRows(QStringLiteral("DtsPTemporal"), kSelect, {}, [&](QVariantList &&row) {
            ++rows;
            stamped = stamped && row.at(2).metaType().id() == QMetaType::QDateTime && row.at(2).toDateTime().isValid();
        });
        return rows == kRows && stamped;
    }
};

std::unique_ptr<World> worlds[2];

void openRows(benchmark::State &state, Where kind)
{
    World &w = bench::worldOf(worlds, kind);
    bench::measureSteps(state, "a row or its stamp is missing", [&w] { return w.open(); });
}

void BM_Open_Sqlite(benchmark::State &s) { openRows(s, Where::File); }
void BM_Open_Postgres(benchmark::State &s) { openRows(s, Where::Postgres); }

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    initializeInterleaved(argc, argv);
    benchmark::RegisterBenchmark("BM_Open_Sqlite", BM_Open_Sqlite)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);
    if (!qEnvironmentVariableIsEmpty("BRISEL_PG_CONNINFO"))
        benchmark::RegisterBenchmark("BM_Open_Postgres", BM_Open_Postgres)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);
    return bench::runAndReport(worlds, [](const RatioReporter &reporter) {
        if (const auto ratio = reporter.ratio("BM_Open_Postgres", "BM_Open_Sqlite"))
            std::printf("open of %d rows with a time stamp column: PostgreSQL / SQLite median time ratio %.2f (goal: at most 1.5)\n", kRows,
                        *ratio);
    });
}
