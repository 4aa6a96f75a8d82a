#pragma once
// What the benchmarks on the stand-in server share: where their database stands on PostgreSQL, the
// demo user's log-in, one world per place measured (built on first use, freed before the benchmark
// library shuts down), the loop of one measured road, the end of a main() that compares roads, and
// the main() of a benchmark that times its statements itself on an SQLite file and then on PostgreSQL.
#include "RatioReporter.h"
#include "lib/EmbeddedServer.h"
#include "lib/ServerDatabase.h"

#include <QCoreApplication>
#include <QUuid>
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdio>
#include <memory>

namespace brisel::bench {

/// The location of a benchmark's database on the PostgreSQL of BRISEL_PG_CONNINFO, in a schema of its
/// own named from `prefix` (set in `options`), so that runs never meet.
inline QString postgresLocation(server::ServerDatabase::Options &options, const QString &prefix)
{
    options.pgSchema = prefix + QUuid::createUuid().toString(QUuid::Id128).left(12);
    return QStringLiteral("postgres:") + qEnvironmentVariable("BRISEL_PG_CONNINFO");
}

/// Logs the seeded user DEMO into the program NMPRUEBA, company 1, as a screen would.
inline void logInDemo(server::EmbeddedServer &server)
{
    QVariantList args{QVariantList{QString(), QStringLiteral("DEMO"), QStringLiteral("clave-de-prueba"), QString(), 1, QStringLiteral("NMPRUEBA"),
                                   QStringLiteral("127.0.0.1"), QStringLiteral("DCOM")},
                      QVariantList(), QString()};
    server.call(QStringLiteral("ProgramLogin"), args);
}

/// A database with the server's schema and the demo data (the user DEMO): at `location` (an SQLite
/// file or ":memory:"), or on PostgreSQL when `postgres`, in a schema of its own.
inline std::shared_ptr<server::ServerDatabase> openDemoDatabase(const QString &location, bool postgres)
{
    server::ServerDatabase::Options options;
    options.passwordIterations = 1000;
    const QString where = postgres ? postgresLocation(options, QStringLiteral("bench_")) : location;
    auto db = server::ServerDatabase::open(where, options);
    db->createSchema();
    db->seed(QStringLiteral("DEMO"), QStringLiteral("clave-de-prueba"));
    return db;
}

/// `db`, filled, opened to the client role, and a server on it with DEMO logged in.
inline std::shared_ptr<server::EmbeddedServer> demoServer(const std::shared_ptr<server::ServerDatabase> &db)
{
    db->ensureClientAccess();
    auto server = std::make_shared<server::EmbeddedServer>(db);
    logInDemo(*server);
    return server;
}

/// The world of `kind`, built the first time a road asks for it: building one is not measured.
template <typename World, std::size_t N, typename Where>
World &worldOf(std::unique_ptr<World> (&worlds)[N], Where kind)
{
    auto &w = worlds[std::size_t(kind)];
    if (!w)
        w = std::make_unique<World>(kind);
    return *w;
}

/// One measured road: `step` once an iteration; a step that answers false marks the run as failed.
template <typename Step>
void measureSteps(benchmark::State &state, const char *failure, Step step)
{
    for (auto _ : state) {
        if (!step())
            state.SkipWithError(failure);
    }
}

/// The end of main() once its benchmarks are registered: runs them, lets `print` write its lines from
/// the reporter, frees the worlds and says when PostgreSQL was not measured.
template <typename World, std::size_t N, typename Print>
int runAndReport(std::unique_ptr<World> (&worlds)[N], Print print)
{
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    print(reporter);
    for (auto &w : worlds)
        w.reset();
    if (qEnvironmentVariableIsEmpty("BRISEL_PG_CONNINFO"))
        std::printf("PostgreSQL not measured: BRISEL_PG_CONNINFO is not set\n");
    benchmark::Shutdown();
    return 0;
}

/// main() of a benchmark that prints its own lines: `run` on an SQLite file, then on PostgreSQL when
/// BRISEL_PG_CONNINFO is set.
inline int runOnFileThenPostgres(int &argc, char **argv, void (*run)(bool pg))
{
    QCoreApplication app(argc, argv);
    run(false);
    if (qEnvironmentVariableIsEmpty("BRISEL_PG_CONNINFO"))
        std::printf("PostgreSQL not measured: BRISEL_PG_CONNINFO is not set\n");
    else
        run(true);
    return 0;
}

} // namespace brisel::bench
