// Twenty clients over TCP against one stand-in server on an SQLite file, each repeating a round of
// fetch + edit + apply on a row of its own for a fixed time. Reports rounds per second and checks that
// no count was lost (the stored counters add up to the rounds the clients saw succeed).
// BRISEL_LOAD_SECONDS sets the duration (default 10), BRISEL_LOAD_CLIENTS the number of clients (default 20).
#include "lib/EmbeddedServer.h"
#include "lib/ServerDatabase.h"
#include "lib/TcpServer.h"
#include "platform/appserver/TcpAppServer.h"
#include "platform/core/Exceptions.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

using namespace brisel;
using brisel::server::ServerDatabase;

namespace {

// Reads BRISEL_LOAD_CLIENTS and falls back to 20 when it is unset, not a number, zero or less, or
// above 200; for example, 500 gives 20, not 200.
int clientCount()
{
    bool ok = false;
    const int n = qEnvironmentVariableIntValue("BRISEL_LOAD_CLIENTS", &ok);
    return ok && n > 0 && n <= 200 ? n : 20;
}
// Computed once at static initialisation, before main runs, so the variable must be set before the
// program starts. The same count sets both the rows seeded and the threads started, so each client
// id 1..kClients has a row of its own.
const int kClients = clientCount();

// An unset, unreadable or non-positive BRISEL_LOAD_SECONDS gives 10; there is no upper bound.
int loadSeconds()
{
    bool ok = false;
    const int s = qEnvironmentVariableIntValue("BRISEL_LOAD_SECONDS", &ok);
    return ok && s > 0 ? s : 10;
}

// Runs on its own thread with its own TcpAppServer; only the three counters are shared between
// clients, all of them atomic. Any failure counts once and ends this client, so failures counts
// clients that stopped, not failed rounds.
void clientLoop(quint16 port, int id, std::atomic<bool> &stop, std::atomic<qint64> &rounds, std::atomic<int> &failures)
{
    try {
        TcpAppServer srv(QStringLiteral("127.0.0.1:%1").arg(port), server::kServerClassId);
        // The user code and password match the user that BM_TwentyClients creates; any result
        // other than 0 from ProgramLogin is taken as a refused log-in.
        QVariantList args{QVariantList{QString(), QStringLiteral("CARGA"), QStringLiteral("clave"), QString(), 1, QStringLiteral("NMPRUEBA"),
                                       QStringLiteral("127.0.0.1"), QStringLiteral("DCOM")},
                          QVariantList(), QString()};
        if (srv.call(QStringLiteral("ProgramLogin"), args).toInt() != 0) {
            ++failures;
            return;
        }
        const QString select = QStringLiteral("SELECT ID, CUENTA FROM T_CARGA WHERE ID = :ID");
        // Each client reads and writes only the row whose ID is its own id, so no two clients
        // update the same row.
        const Params params{{QStringLiteral("ID"), FieldType::Integer, id}};
        // The stop flag is checked once per round, so a round already under way when the flag is
        // set still finishes and may still count.
        while (!stop.load()) {
            const Packet p = srv.fetch(QStringLiteral("DtsPTemporal"), select, params);
            if (p.rows.size() != 1) {
                ++failures;
                return;
            }
            // Only column 1 (CUENTA) is marked as changed, and the original holds the fetched
            // values; for example, fetched (3, 41) becomes current (3, 42) with changed bit 1 set.
            RowChange c;
            c.kind = UpdateKind::Modify;
            c.original = p.rows.first();
            c.current = c.original;
            c.current[1] = c.original.at(1).toInt() + 1;
            c.changed = QBitArray(2);
            c.changed.setBit(1);
            const ApplyResult r = srv.apply(QStringLiteral("DtsPTemporal"), select, Delta{p.fields, {c}}, 0);
            if (!r.errors.isEmpty()) {
                ++failures;
                return;
            }
            // A round counts only after apply reports no errors, so rounds is the number of
            // increments the clients saw succeed.
            ++rounds;
        }
    } catch (const Exception &e) {
        std::fprintf(stderr, "client %d: %s\n", id, qPrintable(e.message()));
        ++failures;
    }
}

void BM_TwentyClients(benchmark::State &state)
{
    QTemporaryDir dir;
    ServerDatabase::Options options;
    options.passwordIterations = 1000;
    auto db = ServerDatabase::open(dir.filePath(QStringLiteral("load.db")), options);
    db->createSchema();
    server::UserDef user;
    user.code = QStringLiteral("CARGA");
    user.password = QStringLiteral("clave");
    user.companies = {1};
    db->createUser(user);
    {
        QSqlDatabase c = db->openConnection();
        {
            // The query lives in its own scope, so it is destroyed before closeConnection runs and
            // nothing still uses the connection when it closes.
            QSqlQuery q(c);
            server::runStatement(q, QStringLiteral("CREATE TABLE T_CARGA (ID INTEGER NOT NULL, CUENTA INTEGER NOT NULL, PRIMARY KEY (ID))"));
            // Every row starts with CUENTA 0, so the final SUM equals the number of increments
            // that were stored.
            for (int i = 1; i <= kClients; ++i)
                server::runStatement(q, QStringLiteral("INSERT INTO T_CARGA VALUES (?, 0)"), {i});
        }
        ServerDatabase::closeConnection(c);
    }
    // Registered before the listener starts and unregistered only after every client thread has
    // been joined.
    server::registerEmbeddedServer(db);
    qint64 total = 0;
    double seconds = 0;
    int failed = 0;
    for (auto _ : state) {
        server::TcpServerThread listener;
        std::atomic<bool> stop{false};
        std::atomic<qint64> rounds{0};
        std::atomic<int> failures{0};
        std::vector<std::thread> clients;
        QElapsedTimer clock;
        clock.start();
        for (int i = 1; i <= kClients; ++i)
            clients.emplace_back(clientLoop, listener.port(), i, std::ref(stop), std::ref(rounds), std::ref(failures));
        // The main thread only sleeps; after stop is set, join waits for each client's last round
        // to finish.
        std::this_thread::sleep_for(std::chrono::seconds(loadSeconds()));
        stop = true;
        for (std::thread &t : clients)
            t.join();
        // Measured from before the threads start until all have joined, so the time includes
        // connecting, logging in and the last rounds.
        seconds = clock.nsecsElapsed() / 1e9;
        total = rounds.load();
        failed = failures.load();
    }
    server::unregisterEmbeddedServer();

    qint64 stored = 0;
    {
        QSqlDatabase c = db->openConnection();
        {
            QSqlQuery q(c);
            server::runStatement(q, QStringLiteral("SELECT SUM(CUENTA) FROM T_CARGA"));
            if (q.next())
                stored = q.value(0).toLongLong();
        }
        ServerDatabase::closeConnection(c);
    }
    state.counters["rounds_per_s"] = double(total) / seconds;
    state.counters["rounds"] = double(total);
    // Zero when every counted round's increment is in the table; for example, 5,000 rounds with a
    // sum of 5,000 gives 0 lost.
    state.counters["lost"] = double(total - stored);
    state.counters["failed_clients"] = failed;
    std::printf("%d clients, %.1f s: %lld rounds, %.0f rounds/s, stored %lld, failed clients %d\n", kClients, seconds,
                static_cast<long long>(total), double(total) / seconds, static_cast<long long>(stored), failed);
}
// Runs once and uses wall-clock time, because the work happens on the client threads, not on the
// benchmark's own thread.
BENCHMARK(BM_TwentyClients)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
