// An apply of 200 changed rows on a table of 100,000 (one delta through the embedded server: each row
// found by its key plus the original value it changes) against the same 200 updates by key as bare
// prepared statements in one transaction on a direct connection, in the same run, on SQLite (a file)
// and, when BRISEL_PG_CONNINFO is set, on PostgreSQL. Goal: at most 2x the bare statements on both.
#include "EngineWorlds.h"

#include <QBitArray>
#include <QCoreApplication>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

using namespace brisel;
using brisel::server::ServerDatabase;

namespace {

constexpr int kRows = 100000;
constexpr int kChanged = 200;
const QString kSelect = QStringLiteral("SELECT COD_EMPR, COD_EMPL, NOM_EMPL, SAL_EMPL FROM BN_APLIC");

enum class Where { File, Postgres };

struct World {
    QTemporaryDir dir;
    std::shared_ptr<ServerDatabase> db;
    std::shared_ptr<server::EmbeddedServer> server;
    QSqlDatabase bare;
    QSqlQuery update;
    Delta delta;
    int applyRound = 0;
    int bareRound = 0;

    explicit World(Where kind)
    {
        db = bench::openDemoDatabase(dir.filePath(QStringLiteral("aplicar.db")), kind == Where::Postgres);
        bare = db->openConnection();
        {
            QSqlQuery q(bare);
            server::runStatement(q, QStringLiteral("CREATE TABLE BN_APLIC (COD_EMPR SMALLINT NOT NULL, COD_EMPL INTEGER NOT NULL, "
                                                   "NOM_EMPL VARCHAR(60), SAL_EMPL NUMERIC(15,2), PRIMARY KEY (COD_EMPR, COD_EMPL))"));
            bare.transaction();
            QSqlQuery insert(bare);
            insert.prepare(QStringLiteral("INSERT INTO BN_APLIC VALUES (?, ?, ?, ?)"));
            for (int i = 1; i <= kRows; ++i) {
                insert.addBindValue(1);
                insert.addBindValue(i);
                insert.addBindValue(QStringLiteral("EMPLEADO %1").arg(i));
                insert.addBindValue(1000.0 + i);
                insert.exec();
            }
            bare.commit();
            server::runStatement(q, QStringLiteral("ANALYZE"));
        }
        update = QSqlQuery(bare);
        update.prepare(QStringLiteral("UPDATE BN_APLIC SET NOM_EMPL = ? WHERE COD_EMPR = ? AND COD_EMPL = ?"));
        server = bench::demoServer(db);
        delta.fields = server->fetch(QStringLiteral("DtsPTemporal"), kSelect + QStringLiteral(" WHERE COD_EMPL = 1"), {}).fields;
    }
    ~World()
    {
        server.reset();
        update = QSqlQuery();
        ServerDatabase::closeConnection(bare);
        db->dropSchema();
    }
    // The rows each road changes, spread over the table; the two roads never touch the same row.
    static int employee(int i, bool applyRoad) { return 1 + (i * 487 + (applyRoad ? 0 : 250)) % kRows; }
    static QString name(int employee, int round) { return round == 0 ? QStringLiteral("EMPLEADO %1").arg(employee) : QStringLiteral("CAMBIO %1 %2").arg(round).arg(employee); }

    bool apply()
    {
        delta.changes.clear();
        QBitArray changed(4);
        changed.setBit(2);
        for (int i = 0; i < kChanged; ++i) {
            const int e = employee(i, true);
            const QVariant company = QVariant::fromValue(qint16(1));
            const QVariant salary = 1000.0 + e;
            delta.changes.append(RowChange{UpdateKind::Modify, {company, e, name(e, applyRound), salary}, {company, e, name(e, applyRound + 1), salary}, changed});
        }
        const ApplyResult r = server->apply(QStringLiteral("DtsPTemporal"), kSelect, delta, 0);
        ++applyRound;
        return r.errors.isEmpty();
    }
    bool bareUpdates()
    {
        bool ok = bare.transaction();
        ++bareRound;
        for (int i = 0; i < kChanged && ok; ++i) {
            const int e = employee(i, false);
            update.addBindValue(name(e, bareRound));
            update.addBindValue(1);
            update.addBindValue(e);
            ok = update.exec() && update.numRowsAffected() == 1;
        }
        return bare.commit() && ok;
    }
};

std::unique_ptr<World> worlds[2];

void applyRows(benchmark::State &state, Where kind)
{
    World &w = bench::worldOf(worlds, kind);
    bench::measureSteps(state, "apply refused a row", [&w] { return w.apply(); });
}

void bareRows(benchmark::State &state, Where kind)
{
    World &w = bench::worldOf(worlds, kind);
    bench::measureSteps(state, "bare update failed", [&w] { return w.bareUpdates(); });
}

void BM_Apply_Sqlite(benchmark::State &s) { applyRows(s, Where::File); }
void BM_Bare_Sqlite(benchmark::State &s) { bareRows(s, Where::File); }
void BM_Apply_Postgres(benchmark::State &s) { applyRows(s, Where::Postgres); }
void BM_Bare_Postgres(benchmark::State &s) { bareRows(s, Where::Postgres); }

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    initializeInterleaved(argc, argv);
    const bool pg = !qEnvironmentVariableIsEmpty("BRISEL_PG_CONNINFO");
    for (const char *engine : {"Sqlite", "Postgres"}) {
        if (std::string(engine) == "Postgres" && !pg)
            continue;
        const bool sqlite = std::string(engine) == "Sqlite";
        benchmark::RegisterBenchmark((std::string("BM_Bare_") + engine).c_str(), sqlite ? BM_Bare_Sqlite : BM_Bare_Postgres)
            ->Unit(benchmark::kMillisecond)->Repetitions(5);
        benchmark::RegisterBenchmark((std::string("BM_Apply_") + engine).c_str(), sqlite ? BM_Apply_Sqlite : BM_Apply_Postgres)
            ->Unit(benchmark::kMillisecond)->Repetitions(5);
    }
    return bench::runAndReport(worlds, [](const RatioReporter &reporter) {
        for (const char *engine : {"Sqlite", "Postgres"}) {
            if (const auto ratio = reporter.ratio(std::string("BM_Apply_") + engine, std::string("BM_Bare_") + engine))
                std::printf("%s: apply of 200 changed rows on a table of 100,000 / the same updates by key with bare statements: %.2f (goal: at most 2)\n",
                            engine, *ratio);
        }
    });
}
