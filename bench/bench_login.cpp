// Log-in time for an unknown user against a known user with a wrong password, on the embedded server
// with the production number of PBKDF2 iterations. The two must cost the same (goal: within 20%), so
// that timing tells nothing about which user names exist. Prints the ratio.
#include "lib/EmbeddedServer.h"
#include "lib/ServerDatabase.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

using namespace brisel;
using brisel::server::ServerDatabase;

namespace {

struct World {
    std::shared_ptr<ServerDatabase> db;
    std::shared_ptr<server::EmbeddedServer> server;
    World()
    {
        ServerDatabase::Options options;
        // No slow-down for repeated failures here: it would measure the setting, not the hash.
        options.limits.loginDelayStepMs = 0;
        db = ServerDatabase::open(QStringLiteral(":memory:"), options);
        db->createSchema();
        server::UserDef user;
        user.code = QStringLiteral("CONOCIDO");
        user.password = QStringLiteral("clave-buena");
        db->createUser(user);
        server = std::make_shared<server::EmbeddedServer>(db);
    }
    int login(const QString &user, const QString &password)
    {
        QVariantList args{QVariantList{QString(), user, password, QString(), 0, QStringLiteral("NMPRUEBA"), QStringLiteral("127.0.0.1"),
                                       QStringLiteral("DCOM")},
                          QVariantList(), QString()};
        return server->call(QStringLiteral("ProgramLogin"), args).toInt();
    }
};

World &world()
{
    static World w;
    return w;
}

void run(benchmark::State &state, const char *user)
{
    World &w = world();
    for (auto _ : state) {
        if (w.login(QString::fromLatin1(user), QStringLiteral("clave-mala")) != 1)
            state.SkipWithError("the log-in did not fail");
    }
}

void BM_LoginKnownUserWrongPassword(benchmark::State &state) { run(state, "CONOCIDO"); }
void BM_LoginUnknownUser(benchmark::State &state) { run(state, "DESCONOCIDO"); }
BENCHMARK(BM_LoginKnownUserWrongPassword)->Iterations(30)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoginUnknownUser)->Iterations(30)->Unit(benchmark::kMillisecond);

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &r : runs)
            times[r.benchmark_name()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double known = reporter.times["BM_LoginKnownUserWrongPassword/iterations:30"];
    const double unknown = reporter.times["BM_LoginUnknownUser/iterations:30"];
    if (known > 0 && unknown > 0)
        std::printf("unknown / known log-in time: %.2f (goal: between 0.80 and 1.20)\n", unknown / known);
    benchmark::Shutdown();
    return 0;
}
