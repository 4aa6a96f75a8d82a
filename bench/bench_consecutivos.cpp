// Issuing a document number (read and reserve, then confirm, two Generic calls) against advancing a
// counter with one UPDATE sent through EjecutarSQL, in the same run, on the embedded server over SQLite
// (in memory, and in a file where every commit is written through) and, when BRISEL_PG_CONNINFO is
// set, over PostgreSQL. Both sides use the same database and the same kind of connection, and commit
// with the same durability. Goal: at most 3x the single statement.
#include "EngineWorlds.h"

#include <QCoreApplication>
#include <QDate>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

using namespace brisel;
using brisel::server::ServerDatabase;

namespace {

enum class Where { Memory, File, Postgres };

// Each engine gets one database seeded with a GN_DOCUM row for document 1 of company 1 that names
// counter 1, plus two counter rows. increment() only advances counter 2, so the UPDATE benchmark
// never writes the row named by the document.
struct World {
    QTemporaryDir dir;
    std::shared_ptr<ServerDatabase> db;
    std::shared_ptr<server::EmbeddedServer> server;
    explicit World(Where kind)
    {
        // Only Where::File gets a real path, so only that world writes its commits through to
        // disk. The second argument is true only for Postgres.
        db = bench::openDemoDatabase(kind == Where::File ? dir.filePath(QStringLiteral("numeracion.db")) : QStringLiteral(":memory:"),
                                     kind == Where::Postgres);
        QSqlDatabase c = db->openConnection();
        {
            QSqlQuery q(c);
            server::runStatement(q, QStringLiteral("INSERT INTO GN_DOCUM (COD_EMPR, COD_DOCU, CON_LINE, COD_CONS) VALUES (1, 1, 'S', 1)"));
            server::runStatement(q, QStringLiteral("INSERT INTO GN_CONSE (COD_EMPR, COD_CONS, PER_CONS, NUM_CONS) VALUES (1, 1, 'P', 1)"));
            server::runStatement(q, QStringLiteral("INSERT INTO GN_CONSE (COD_EMPR, COD_CONS, PER_CONS, NUM_CONS) VALUES (1, 2, 'P', 1)"));
        }
        ServerDatabase::closeConnection(c);
        server = bench::demoServer(db);
    }
    // The server is released before the schema is dropped, so the seeded tables go away only after
    // nothing will call through the server again.
    ~World()
    {
        server.reset();
        db->dropSchema();
    }
    int generic(const char *function)
    {
        // The inner list holds the function name, company 1, document 1 and a fixed date. The
        // result is read as an int, and the callers treat 0 as success.
        QVariantList args{QVariantList{QString::fromLatin1(function), 1, 1, QDate(2026, 3, 14)}, QVariant()};
        return server->call(QStringLiteral("Generic"), args).toInt();
    }
    int increment()
    {
        // The two values after the statement, 1 and 2, go with :EMP and :CON, so each call adds
        // one to counter 2 of company 1.
        QVariantList args{QVariantList{QStringLiteral("UPDATE GN_CONSE SET NUM_CONS = NUM_CONS + 1 WHERE COD_EMPR = :EMP AND COD_CONS = :CON"), 1, 2},
                          QVariantList(), QString()};
        return server->call(QStringLiteral("EjecutarSQL"), args).toInt();
    }
};

// There is one slot per Where value, so the issue and increment benchmarks of an engine share the
// same World. The array goes to runAndReport at the end.
std::unique_ptr<World> worlds[3];

void issue(benchmark::State &state, Where kind)
{
    World &w = bench::worldOf(worlds, kind);
    // Each step is read then confirm. Because && short-circuits, a read that returns nonzero skips
    // the confirm and fails the step.
    bench::measureSteps(state, "numbering call failed",
                        [&w] { return w.generic("Leer_Consecutivo") == 0 && w.generic("Actualizar_Consecutivo") == 0; });
}

void increment(benchmark::State &state, Where kind)
{
    World &w = bench::worldOf(worlds, kind);
    bench::measureSteps(state, "EjecutarSQL failed", [&w] { return w.increment() == 0; });
}

// The suffix after the last underscore names the engine that main's ratio loop pairs on.
void BM_IssueNumber_Sqlite(benchmark::State &s) { issue(s, Where::Memory); }
void BM_Increment_Sqlite(benchmark::State &s) { increment(s, Where::Memory); }
void BM_IssueNumber_SqliteFile(benchmark::State &s) { issue(s, Where::File); }
void BM_Increment_SqliteFile(benchmark::State &s) { increment(s, Where::File); }
void BM_IssueNumber_Postgres(benchmark::State &s) { issue(s, Where::Postgres); }
void BM_Increment_Postgres(benchmark::State &s) { increment(s, Where::Postgres); }

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // For each engine, the increment is registered before the issue, with five repetitions each.
    benchmark::RegisterBenchmark("BM_Increment_Sqlite", BM_Increment_Sqlite)->Unit(benchmark::kMicrosecond)->Repetitions(5);
    benchmark::RegisterBenchmark("BM_IssueNumber_Sqlite", BM_IssueNumber_Sqlite)->Unit(benchmark::kMicrosecond)->Repetitions(5);
    benchmark::RegisterBenchmark("BM_Increment_SqliteFile", BM_Increment_SqliteFile)->Unit(benchmark::kMicrosecond)->Repetitions(5);
    benchmark::RegisterBenchmark("BM_IssueNumber_SqliteFile", BM_IssueNumber_SqliteFile)->Unit(benchmark::kMicrosecond)->Repetitions(5);
    // The Postgres pair is registered only when BRISEL_PG_CONNINFO is set. Otherwise the report
    // finds no Postgres times and prints no Postgres line.
    const bool pg = !qEnvironmentVariableIsEmpty("BRISEL_PG_CONNINFO");
    if (pg) {
        benchmark::RegisterBenchmark("BM_Increment_Postgres", BM_Increment_Postgres)->Unit(benchmark::kMicrosecond)->Repetitions(5);
        benchmark::RegisterBenchmark("BM_IssueNumber_Postgres", BM_IssueNumber_Postgres)->Unit(benchmark::kMicrosecond)->Repetitions(5);
    }
    return bench::runAndReport(worlds, [](const RatioReporter &reporter) {
        for (const char *engine : {"Sqlite", "SqliteFile", "Postgres"}) {
            // ratio() comes back empty when either timing is missing. For example, an issue median
            // of 300 µs against an increment median of 100 µs prints 3.00, which is right at the
            // goal.
            if (const auto ratio = reporter.ratio(std::string("BM_IssueNumber_") + engine, std::string("BM_Increment_") + engine))
                std::printf("%s: read + confirm / one-statement increment: %.2f (%s)\n", engine, *ratio,
                            std::string(engine) == "SqliteFile" ? "two commits written through against one; for reference" : "goal: at most 3");
        }
    });
}
