// The session start of the sample screen on the embedded SQLite server, from the log-in to the end of
// the first company change, against its bare peer in the same run: one log-in and one fetch of the
// company's row. Prints both times and their ratio (goal: the start under 100 ms).
#include "DemoData.h"
#include "DemoScreen.h"

#include "RatioReporter.h"
#include "components/data/SClientDataSet.h"
#include "components/data/SDCOMConnection.h"
#include "lib/EmbeddedServer.h"
#include "lib/ServerIdentity.h"
#include "platform/core/RegistryStore.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QUuid>
#include <benchmark/benchmark.h>

#include <cstdio>

using namespace brisel;

namespace {

// The registry store is sent to a file in the temporary directory. The in-memory database gets the
// demo user, companies and personnel, and the demo program is listed among launchTokenPrograms.
// Registering the database as the embedded server lets both benchmarks connect to it by class id.
struct World {
    QTemporaryDir dir;
    std::shared_ptr<server::ServerDatabase> db;
    World()
    {
        RegistryStore::setStoreFile(dir.filePath(QStringLiteral("registry.ini")));
        db = server::ServerDatabase::open(QStringLiteral(":memory:"));
        db->createSchema();
        db->seed(demo::demoUser(), demo::demoPassword());
        demo::seedCompanies(*db);
        demo::seedPersonnel(*db);
        db->options().launchTokenPrograms = {demo::programCode()};
        server::registerEmbeddedServer(db);
    }
};

World &world()
{
    // The World is built on the first call and shared by both benchmarks, so seeding happens once
    // and outside any timed span.
    static World w;
    return w;
}

void BM_DemoScreenStart(benchmark::State &state)
{
    world();
    for (auto _ : state) {
        DemoScreen screen;
        // The launch values are set before the timer starts, so only FormCreate is counted.
        demo::setLaunchValues(demo::demoUser(), demo::demoPassword());
        QElapsedTimer t;
        t.start();
        screen.FormCreate();
        state.SetIterationTime(double(t.nsecsElapsed()) / 1e9);
        // The time for this iteration has already been recorded when a failed start is flagged.
        if (!screen.sessionStarted())
            state.SkipWithError("the start did not end");
    }
}

void BM_BareLoginAndCompanyFetch(benchmark::State &state)
{
    world();
    for (auto _ : state) {
        SDCOMConnection connection;
        SClientDataSet company;
        QElapsedTimer t;
        t.start();
        // In the bare peer, the timer covers the connection setup, the log-in and the fetch.
        connection.setComputerName(QStringLiteral("(embedded)"));
        connection.setServerGUID(server::kServerClassId.toString());
        connection.setConnected(true);
        QVariantList args{QVariantList{QString(), demo::demoUser(), demo::demoPassword(), QStringLiteral("C"), 1, demo::programCode(),
                                       QStringLiteral("127.0.0.1"), QStringLiteral("DCOM")},
                          QVariantList(), QString()};
        // The log-in result is not checked. The record count below is the only sign that the peer
        // worked.
        connection.AppServerCall(QStringLiteral("ProgramLogin"), args);
        company.setRemoteServer(&connection);
        company.setProviderName(QStringLiteral("DtsGnEmpre"));
        company.setCommandText(QStringLiteral("SELECT COD_EMPR, INI_EMPR, NOM_EMPR, BMP_REPO, NIT_EMPR, PAI_EMPR FROM GN_EMPRE WHERE COD_EMPR = :PSM_COD_EMPR"));
        company.params().add(QStringLiteral("PSM_COD_EMPR"), FieldType::SmallInt, QVariant::fromValue(qint16(1)));
        company.open();
        state.SetIterationTime(double(t.nsecsElapsed()) / 1e9);
        if (company.recordCount() != 1)
            state.SkipWithError("the company was not read");
    }
}

// With manual time, each reported time is built from the SetIterationTime values of the 20
// iterations.
BENCHMARK(BM_DemoScreenStart)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareLoginAndCompanyFetch)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // The offscreen platform lets QApplication start without a display, and a value the user has
    // already set is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    double start = 0, bare = 0;
    for (const auto &[name, time] : reporter.times) {
        // Reported names carry suffixes after the benchmark name, so a prefix match with
        // rfind(..., 0) == 0 is used. For example, 60 ms against 20 ms prints a ratio of 3.00.
        if (name.rfind("BM_DemoScreenStart", 0) == 0)
            start = time;
        else if (name.rfind("BM_BareLoginAndCompanyFetch", 0) == 0)
            bare = time;
    }
    if (start > 0 && bare > 0)
        std::printf("start of the screen %.1f ms, bare log-in and company row %.1f ms, ratio %.2f (goal: start under 100 ms)\n", start,
                    bare, start / bare);
    // The embedded server registered in World is removed once the benchmarks have finished.
    server::unregisterEmbeddedServer();
    benchmark::Shutdown();
    return 0;
}
