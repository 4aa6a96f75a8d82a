// 10,000 single-field edits of a client dataset posted to the embedded server, without and with an
// audit component on the dataset, in the same run and on the same database settings. Prints the ratio
// (goal: at most 2.2; the audit row's own durable commit before the user's makes a floor of about 2).
#include "components/data/BDatasetLog.h"
#include "components/data/SClientDataSet.h"
#include "lib/EmbeddedServer.h"
#include "lib/ServerDatabase.h"
#include "RatioReporter.h"

#include <QCoreApplication>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

using namespace brisel;
using brisel::server::ServerDatabase;

namespace {

constexpr int kEdits = 10000;
constexpr int kRecords = 200;

// One SQLite file behind a logged-in server, with a table of kRecords contracts of its own.
struct World {
    QTemporaryDir dir;
    std::shared_ptr<ServerDatabase> db;
    AppServerPtr server;

    World()
    {
        ServerDatabase::Options options;
        options.passwordIterations = 1000;
        db = ServerDatabase::open(dir.filePath(QStringLiteral("bench.db")), options);
        db->createSchema();
        server::UserDef user;
        user.code = QStringLiteral("AUDITOR");
        user.password = QStringLiteral("clave");
        db->createUser(user);
        QSqlDatabase c = db->openConnection();
        {
            QSqlQuery q(c);
            server::runStatement(q, QStringLiteral("CREATE TABLE PR_CONTR (COD_EMPR SMALLINT NOT NULL, COD_EMPL NUMERIC(15,0) NOT NULL, "
                                                   "NOM_CONT VARCHAR(40), SAL_BASI NUMERIC(15,2), FEC_INGR DATE, PRIMARY KEY (COD_EMPR, COD_EMPL))"));
            c.transaction();
            for (int i = 1; i <= kRecords; ++i)
                server::runStatement(q, QStringLiteral("INSERT INTO PR_CONTR VALUES (?, ?, ?, ?, ?)"),
                                     {QVariant::fromValue(qint16(1)), i, QStringLiteral("EMPLEADO %1").arg(i), 1000.0 + i, QDate(2020, 1, 1)});
            c.commit();
        }
        ServerDatabase::closeConnection(c);
        server = std::make_shared<server::EmbeddedServer>(db);
        QVariantList args{QVariantList{QString(), user.code, user.password, QString(), 0, QStringLiteral("NMPRUEBA"),
                                       QStringLiteral("127.0.0.1"), QStringLiteral("DCOM")},
                          QVariantList(), QString()};
        server->call(QStringLiteral("ProgramLogin"), args);
    }
};

void runEdits(benchmark::State &state, bool audited)
{
    World world;
    SClientDataSet ds;
    ds.setProviderName(QStringLiteral("DtsPTemporal"));
    ds.setCommandText(QStringLiteral("SELECT * FROM PR_CONTR"));
    ds.setSMainTable(QStringLiteral("PR_CONTR"));
    ds.setAppServer(world.server);
    ds.open();
    TBDatasetLog log;
    if (audited) {
        log.SetDataSet(&ds);
        log.setUsuario(QStringLiteral("AUDITOR"));
    }
    Field *name = ds.fieldByName(QStringLiteral("NOM_CONT"));
    int serial = 0;
    for (auto _ : state) {
        for (int i = 0; i < kEdits; ++i) {
            if (ds.eof())
                ds.first();
            ds.edit();
            name->setAsString(QStringLiteral("NOMBRE %1").arg(++serial));
            ds.post();
            ds.next();
        }
    }
    state.SetItemsProcessed(state.iterations() * kEdits);
}

void BM_EditsWithoutAudit(benchmark::State &state) { runEdits(state, false); }
void BM_EditsWithAudit(benchmark::State &state) { runEdits(state, true); }
// Each commit waits for the disk, which other work on the machine slows down unevenly: five
// repetitions of each, interleaved, and the medians compared.
BENCHMARK(BM_EditsWithoutAudit)->Iterations(1)->Repetitions(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EditsWithAudit)->Iterations(1)->Repetitions(5)->Unit(benchmark::kMillisecond);

// Keeps each benchmark's median times to print the ratios at the end.
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    initializeInterleaved(argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto with = reporter.medians.find("BM_EditsWithAudit"), without = reporter.medians.find("BM_EditsWithoutAudit");
    if (with != reporter.medians.end() && without != reporter.medians.end() && without->second.first > 0 && without->second.second > 0)
        std::printf("audit, 10000 edits: with audit / without audit, median time ratio %.3f real (goal: at most 2.2), %.3f CPU\n",
                    with->second.first / without->second.first, with->second.second / without->second.second);
    benchmark::Shutdown();
    return 0;
}
