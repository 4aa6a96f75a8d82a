// The session start of a screen derived from the master form without company on the embedded SQLite
// server, from the log-in to the empty screen with the launch company's row read and the form
// translated, against its bare peer in the same run: one log-in and one fetch of the company's row.
// Prints both times and their ratio (goal: the start at most three times the peer).
#include "RatioReporter.h"
#include "ancestors/master_nocompany/MaestroSinEmpresa.h"
#include "components/controls/BNotas.h"
#include "components/controls/BSDBQbe.h"
#include "components/data/SClientDataSet.h"
#include "components/data/SDCOMConnection.h"
#include "components/data/SDataSource.h"
#include "lib/EmbeddedServer.h"
#include "lib/ServerDatabase.h"
#include "lib/ServerIdentity.h"
#include "platform/core/Dialogs.h"
#include "platform/core/RegistryStore.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cstdio>

using namespace brisel;

namespace {

// The same user and password go into the World's user, the launch values and the bare log-in, so
// both benchmarks log in as one user.
const QString kUser = QStringLiteral("BENCH");
const QString kPassword = QStringLiteral("clave de medida");
const QString kProgram = QStringLiteral("GNBENC");

// Points RegistryStore at a file in the temporary directory, builds a seeded in-memory database
// with a user for companies 1 and 2 and one rights entry for "*", and registers the embedded
// server.
struct World {
    QTemporaryDir dir;
    std::shared_ptr<server::ServerDatabase> db;
    World()
    {
        RegistryStore::setStoreFile(dir.filePath(QStringLiteral("registry.ini")));
        db = server::ServerDatabase::open(QStringLiteral(":memory:"));
        db->createSchema();
        db->seed();
        server::UserDef user;
        user.code = kUser;
        user.name = QStringLiteral("MEDIDA");
        user.password = kPassword;
        user.companies = {1, 2};
        user.rights.insert(QStringLiteral("*"), QStringLiteral("SSSSSSSSS"));
        db->createUser(user);
        server::registerEmbeddedServer(db);
    }
};

// A function-local static, built on the first call and then shared by both benchmarks; each
// benchmark calls it before its loop, so the setup is never timed.
World &world()
{
    static World w;
    return w;
}

// Binds its query to the form's DCOMCnction and makes that query the data set of both dtsFrm and
// DBQbe1.
class Screen : public TfrmMaestroSinEmpresa {
public:
    Screen() : query(new SClientDataSet(this))
    {
        NotasBrisel->setTituloForma(QStringLiteral("Países medidos"));
        query->setRemoteServer(DCOMCnction);
        query->setProviderName(QStringLiteral("DtsPGnPaise"));
        query->setSMainTable(QStringLiteral("GN_PAISE"));
        query->setCommandText(QStringLiteral("SELECT T.COD_PAIS, T.NOM_PAIS, T.ABR_PAIS FROM GN_PAISE T"));
        dtsFrm->setDataSet(query);
        DBQbe1->setDataset(query);
    }
    SClientDataSet *query;
};

// Fills the global launch parameters that FormCreate reads; the server GUID matches the
// kServerClassId that the bare connection uses.
void setLaunchValues()
{
    gStParUsu = kUser;
    gStParPas = kPassword;
    gStParEmp = QStringLiteral("1CSSSSSSSSS");
    gStParSrv = QStringLiteral("(embedded)");
    gStProtocolo = QStringLiteral("DCOM");
    gStServerGUID = server::kServerClassId.toString();
    gStNombProg = kProgram;
}

void BM_NoCompanyScreenStart(benchmark::State &state)
{
    world();
    for (auto _ : state) {
        // The screen is built and the launch values are set before the timer starts, so only
        // FormCreate is measured.
        Screen screen;
        setLaunchValues();
        QElapsedTimer t;
        t.start();
        screen.FormCreate();
        // With UseManualTime, only this interval counts, not the construction or destruction of
        // the screen.
        state.SetIterationTime(double(t.nsecsElapsed()) / 1e9);
        // A start counts as complete only if the session started and both the company data set and
        // the query are open.
        if (!screen.sessionStarted() || !screen.CdsGnEmpre->active() || !screen.query->active())
            state.SkipWithError("the start did not end");
    }
}

void BM_BareLoginAndCompanyFetch(benchmark::State &state)
{
    world();
    for (auto _ : state) {
        // The connection and data set are built before the timer starts; connecting, logging in
        // and the fetch are all timed.
        SDCOMConnection connection;
        SClientDataSet company;
        QElapsedTimer t;
        t.start();
        connection.setComputerName(QStringLiteral("(embedded)"));
        connection.setServerGUID(server::kServerClassId.toString());
        connection.setConnected(true);
        QVariantList args{QVariantList{QString(), kUser, kPassword, QStringLiteral("C"), 1, kProgram, QStringLiteral("127.0.0.1"),
                                       QStringLiteral("DCOM")},
                          QVariantList(), QString()};
        // The log-in result is not checked; only the company row count is checked afterwards.
        connection.AppServerCall(QStringLiteral("ProgramLogin"), args);
        company.setRemoteServer(&connection);
        company.setProviderName(QStringLiteral("DtsGnEmpre"));
        company.setCommandText(QStringLiteral("SELECT COD_EMPR, INI_EMPR, NOM_EMPR, BMP_REPO, NIT_EMPR, PAI_EMPR FROM GN_EMPRE WHERE COD_EMPR = :PSM_COD_EMPR"));
        // The parameter is a SmallInt holding 1, which selects company 1.
        company.params().add(QStringLiteral("PSM_COD_EMPR"), FieldType::SmallInt, QVariant::fromValue(qint16(1)));
        company.open();
        state.SetIterationTime(double(t.nsecsElapsed()) / 1e9);
        if (company.recordCount() != 1)
            state.SkipWithError("the company was not read");
    }
}

BENCHMARK(BM_NoCompanyScreenStart)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareLoginAndCompanyFetch)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // Uses the offscreen platform so widgets can be built without a display, but keeps any value
    // that is already set.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    double start = 0, bare = 0;
    for (const auto &[name, time] : reporter.times) {
        // rfind with position 0 is a starts-with test, so names with suffixes such as
        // "/iterations:20/manual_time" still match.
        if (name.rfind("BM_NoCompanyScreenStart", 0) == 0)
            start = time;
        else if (name.rfind("BM_BareLoginAndCompanyFetch", 0) == 0)
            bare = time;
    }
    if (start > 0 && bare > 0)
        std::printf("start of the screen without company %.1f ms, bare log-in and company row %.1f ms, ratio %.2f (goal: at most 3)\n", start,
                    bare, start / bare);
    // Unregistered before Shutdown, while the World's database still exists.
    server::unregisterEmbeddedServer();
    benchmark::Shutdown();
    return 0;
}
