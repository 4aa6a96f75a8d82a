// Fetching 1,000,000 rows of 6 columns from the embedded stand-in server (SQLite) into an
// SClientDataSet and walking them, against a bare QSqlQuery loop over the same table in the same run.
// Prints the time ratio in-process, over TCP and over TCP inside TLS on loopback (goal: at most 1.5 each), and the peak resident
// memory per row while the dataset opens (goal: at most 300 bytes) with what it holds afterwards.
#include "components/data/SClientDataSet.h"
#include "lib/EmbeddedServer.h"
#include "lib/TcpServer.h"
#include "platform/appserver/TcpAppServer.h"
#include "RatioReporter.h"
#include "../tests/support/TestCertificates.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdio>
#include <map>
#include <string>

using namespace brisel;

namespace {

// BRISEL_BENCH_ROWS makes a smaller table for quick runs.
const int kRows = qEnvironmentVariableIsSet("BRISEL_BENCH_ROWS") ? qEnvironmentVariableIntValue("BRISEL_BENCH_ROWS") : 1000000;
constexpr const char *kPassword = "clave-de-bench";

std::shared_ptr<server::ServerDatabase> gDatabase;
std::shared_ptr<server::EmbeddedServer> gServer;
AppServerPtr gTcpServer;
AppServerPtr gTlsServer;
std::unique_ptr<server::TcpServerThread> gListener;
std::unique_ptr<server::TcpServerThread> gTlsListener;
QSqlDatabase gBare;

QVariantList loginArgs()
{
    return {QVariantList{QStringLiteral("BRISEL"), QStringLiteral("DEMO"), QString::fromLatin1(kPassword), QStringLiteral("C"), 1,
                         QStringLiteral("NMBENCH"), QStringLiteral("127.0.0.1"), QStringLiteral("DCOM")},
            QVariantList(), QString()};
}

void prepare()
{
    server::ServerDatabase::Options options;
    options.passwordIterations = 1000;
    gDatabase = server::ServerDatabase::open(QStringLiteral(":memory:"), options);
    gDatabase->createSchema();
    gDatabase->seed(QStringLiteral("DEMO"), QString::fromLatin1(kPassword));

    gBare = gDatabase->openConnection();
    QSqlQuery q(gBare);
    if (!q.exec(QStringLiteral("CREATE TABLE BENCH_ROWS (ID INTEGER PRIMARY KEY, COD_EMPR SMALLINT, NOM_EMPL VARCHAR(30), "
                               "FEC_INGR DATE, SAL_BASI DOUBLE PRECISION, TXT_NOTA VARCHAR(20))")))
        qFatal("%s", qPrintable(q.lastError().text()));
    gBare.transaction();
    q.prepare(QStringLiteral("INSERT INTO BENCH_ROWS VALUES (?, ?, ?, ?, ?, ?)"));
    const QDate base(2000, 1, 1);
    for (int i = 1; i <= kRows; ++i) {
        q.addBindValue(i);
        q.addBindValue(i % 50);
        q.addBindValue(QStringLiteral("EMPLEADO %1").arg(i));
        q.addBindValue(base.addDays(i % 9000).toString(Qt::ISODate));
        q.addBindValue(1000.0 + i * 0.25);
        q.addBindValue(QStringLiteral("nota %1").arg(i % 997));
        if (!q.exec())
            qFatal("%s", qPrintable(q.lastError().text()));
    }
    gBare.commit();

    gServer = std::make_shared<server::EmbeddedServer>(gDatabase);
    QVariantList args = loginArgs();
    if (gServer->call(QStringLiteral("ProgramLogin"), args).toInt() == 1)
        qFatal("log-in refused: %s", qPrintable(args.at(2).toString()));

    // the same server over TCP on loopback, in a thread of its own
    server::registerEmbeddedServer(gDatabase);
    gListener = std::make_unique<server::TcpServerThread>();
    if (!gListener->isListening())
        qFatal("no listener: %s", qPrintable(gListener->errorString()));
    TcpAppServer::setTimeoutMs(10 * 60 * 1000);
    gTcpServer = AppServerRegistry::connect(QStringLiteral("127.0.0.1:%1").arg(gListener->port()), server::kServerClassId);
    args = loginArgs();
    if (gTcpServer->call(QStringLiteral("ProgramLogin"), args).toInt() == 1)
        qFatal("log-in refused over TCP: %s", qPrintable(args.at(2).toString()));

    // and inside TLS, with a certificate made for the run and verified by the client
    static QTemporaryDir certificateDir;
    const test::TestCertificates certificates = test::TestCertificates::make(certificateDir.path());
    server::TransportSecurity security;
    security.tls = server::TransportSecurity::loadCertificate(certificates.serverPem, certificates.serverKey);
    gTlsListener = std::make_unique<server::TcpServerThread>(QHostAddress::LocalHost, 0, server::ServerLimits(), security);
    if (!gTlsListener->isListening())
        qFatal("no TLS listener: %s", qPrintable(gTlsListener->errorString()));
    TcpAppServer::setTlsMode(TcpAppServer::TlsMode::Always);
    TcpAppServer::setCaFile(certificates.caPem);
    gTlsServer = AppServerRegistry::connect(QStringLiteral("localhost:%1").arg(gTlsListener->port()), server::kServerClassId);
    TcpAppServer::resetSecuritySettings();
    args = loginArgs();
    if (gTlsServer->call(QStringLiteral("ProgramLogin"), args).toInt() == 1)
        qFatal("log-in refused over TLS: %s", qPrintable(args.at(2).toString()));
}

long statusKb(const char *key)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(int(qstrlen(key))).trimmed().split(' ').first().toLong();
    return 0;
}

// Brings the resident high-water mark down to the current resident size, so that the next VmHWM
// reading is the peak of what runs in between.
void resetPeakResident()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

void fetchAndWalk(benchmark::State &state, const AppServerPtr &server)
{
    for (auto _ : state) {
        SClientDataSet ds;
        ds.setProviderName(QStringLiteral("DtsPTemporal"));
        ds.setCommandText(QStringLiteral("SELECT * FROM BENCH_ROWS"));
        ds.setAppServer(server);
        ds.open();
        QList<Field *> fields = ds.fields();
        qint64 rows = 0;
        for (ds.first(); !ds.eof(); ds.next()) {
            for (Field *f : fields)
                benchmark::DoNotOptimize(f->value());
            ++rows;
        }
        if (rows != kRows)
            state.SkipWithError("wrong row count");
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_SClientDataSet(benchmark::State &state) { fetchAndWalk(state, gServer); }
BENCHMARK(BM_SClientDataSet)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);

void BM_SClientDataSetTcp(benchmark::State &state) { fetchAndWalk(state, gTcpServer); }
BENCHMARK(BM_SClientDataSetTcp)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);

void BM_SClientDataSetTls(benchmark::State &state) { fetchAndWalk(state, gTlsServer); }
BENCHMARK(BM_SClientDataSetTls)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);

void BM_QSqlQuery(benchmark::State &state)
{
    for (auto _ : state) {
        QSqlQuery q(gBare);
        q.setForwardOnly(true);
        q.exec(QStringLiteral("SELECT * FROM BENCH_ROWS"));
        qint64 rows = 0;
        while (q.next()) {
            for (int i = 0; i < 6; ++i)
                benchmark::DoNotOptimize(q.value(i));
            ++rows;
        }
        if (rows != kRows)
            state.SkipWithError("wrong row count");
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_QSqlQuery)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    prepare();

    // memory per row: what the open dataset holds, and the peak while it opened (server packet and copy included)
    long heldPerRow = 0;
    long peakPerRow = 0;
    {
        const long before = statusKb("VmRSS:");
        resetPeakResident();
        SClientDataSet ds;
        ds.setProviderName(QStringLiteral("DtsPTemporal"));
        ds.setCommandText(QStringLiteral("SELECT * FROM BENCH_ROWS"));
        ds.setAppServer(gServer);
        ds.open();
        heldPerRow = (statusKb("VmRSS:") - before) * 1024 / kRows;
        peakPerRow = (statusKb("VmHWM:") - before) * 1024 / kRows;
    }

    // over TCP: the peak while the dataset opens, the server in this process reading and sending in
    // parts (what the in-process open freed goes back to the system first)
    long tcpPeakPerRow = 0;
    {
        malloc_trim(0);
        const long before = statusKb("VmRSS:");
        resetPeakResident();
        SClientDataSet ds;
        ds.setProviderName(QStringLiteral("DtsPTemporal"));
        ds.setCommandText(QStringLiteral("SELECT * FROM BENCH_ROWS"));
        ds.setAppServer(gTcpServer);
        ds.open();
        tcpPeakPerRow = (statusKb("VmHWM:") - before) * 1024 / kRows;
    }

    // where the time goes: the server's fetch, the dataset's open, the walk
    if (qEnvironmentVariableIsSet("BRISEL_BENCH_PHASES")) {
        QElapsedTimer t;
        t.start();
        Packet p = gServer->fetch(QStringLiteral("DtsPTemporal"), QStringLiteral("SELECT * FROM BENCH_ROWS"), {});
        const qint64 fetchMs = t.restart();
        p = Packet();
        SClientDataSet ds;
        ds.setProviderName(QStringLiteral("DtsPTemporal"));
        ds.setCommandText(QStringLiteral("SELECT * FROM BENCH_ROWS"));
        ds.setAppServer(gServer);
        ds.open();
        const qint64 openMs = t.restart();
        const QList<Field *> fields = ds.fields();
        for (ds.first(); !ds.eof(); ds.next())
            for (Field *f : fields)
                benchmark::DoNotOptimize(f->value());
        std::printf("fetch %lld ms, open %lld ms, walk %lld ms\n", fetchMs, openMs, qint64(t.elapsed()));
    }

    // Other work on the machine slows it down in spells: five runs of each, and the medians compared.
    initializeInterleaved(argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto ours = reporter.medians.find("BM_SClientDataSet");
    const auto tcp = reporter.medians.find("BM_SClientDataSetTcp");
    const auto tls = reporter.medians.find("BM_SClientDataSetTls");
    const auto bare = reporter.medians.find("BM_QSqlQuery");
    if (ours != reporter.medians.end() && bare != reporter.medians.end() && bare->second.first > 0)
        std::printf("fetch, in-process: SClientDataSet / QSqlQuery median time ratio %.3f (goal: at most 1.5)\n", ours->second.first / bare->second.first);
    if (tcp != reporter.medians.end() && bare != reporter.medians.end() && bare->second.first > 0)
        std::printf("fetch, TCP on loopback: SClientDataSet / QSqlQuery median time ratio %.3f (goal: at most 1.5)\n", tcp->second.first / bare->second.first);
    if (tls != reporter.medians.end() && bare != reporter.medians.end() && bare->second.first > 0)
        std::printf("fetch, TLS on loopback: SClientDataSet / QSqlQuery median time ratio %.3f (goal: at most 1.5)\n", tls->second.first / bare->second.first);
    std::printf("fetch, TCP on loopback: peak resident memory %ld bytes per row while opening, the dataset and the server in this one process\n",
                tcpPeakPerRow);
    std::printf("fetch, in-process: peak resident memory %ld bytes per row while opening (goal: at most 300), %ld held after open\n",
                peakPerRow, heldPerRow);
    std::fflush(stdout);
    benchmark::Shutdown();
    // the server's database goes before the application object takes Qt Sql down
    gTcpServer.reset();
    gListener.reset();
    gTlsServer.reset();
    gTlsListener.reset();
    server::unregisterEmbeddedServer();
    gServer.reset();
    server::ServerDatabase::closeConnection(gBare);
    gDatabase.reset();
    return 0;
}
