// The whole-tree load of an organisation tree of 20,000 positions over seven levels: the picker's
// search load and the data module's level-by-level load, each against the seven level fetches alone
// (the same statements, rows read, no tree) in the same run. Goal: at most 1.5 times the fetches.
#include "ancestors/framework/DtmGnArbol.h"
#include "components/controls/FrmGnArbol.h"
#include "components/data/SClientDataSet.h"
#include "lib/EmbeddedServer.h"
#include "lib/ServerDatabase.h"
#include "platform/core/Exceptions.h"
#include "platform/data/Field.h"

#include <QApplication>
#include <QSqlQuery>
#include <QTreeView>
#include <benchmark/benchmark.h>

using namespace brisel;
using brisel::server::ServerDatabase;

namespace {

constexpr int kLevelSizes[] = {10, 40, 150, 500, 1500, 5000, 12800}; // 20,000 positions

struct World {
    World()
    {
        ServerDatabase::Options options;
        options.passwordIterations = 1000;
        db = ServerDatabase::open(QStringLiteral(":memory:"), options);
        db->createSchema();
        server::UserDef user;
        user.code = QStringLiteral("BENCH");
        user.password = QStringLiteral("clave");
        db->createUser(user);
        QSqlDatabase c = db->openConnection();
        c.transaction();
        {
            QSqlQuery q(c);
            server::runStatement(q, QStringLiteral("INSERT INTO GN_ARBOL (COD_EMPR, COD_ARBO, IDE_ARBO, NOM_ARBO, CAN_NIVE, CAP_FIJA) VALUES (1, 1, 'NO', 'NOMINA', 7, 'S')"));
            int id = 1, previousFirst = 0, previousCount = 0;
            for (int level = 1; level <= 7; ++level) {
                const int first = id;
                for (int i = 0; i < kLevelSizes[level - 1]; ++i, ++id) {
                    const int parent = level == 1 ? 0 : previousFirst + (i % previousCount);
                    server::runStatement(q, QStringLiteral("INSERT INTO GN_ANIVE (COD_EMPR, COD_ARBO, IDE_ARBO, RMT_ANIV, RMT_ANTE, NUM_NIVE, COD_NIVE, IDE_NIVE, PER_MOVI, EST_ACTI) "
                                                           "VALUES (1, 1, 'NO', ?, ?, ?, ?, ?, 'S', 'N')"),
                                         {id, parent, level, i % 30000, id});
                    server::runStatement(q, QStringLiteral("INSERT INTO GN_NIVEL (COD_EMPR, COD_ARBO, IDE_ARBO, NUM_NIVE, COD_NIVE, IDE_NIVE, NOM_NIVE) VALUES (1, 1, 'NO', ?, ?, ?, ?)"),
                                         {level, i % 30000, id, QStringLiteral("POSICION %1").arg(id)});
                }
                previousFirst = first;
                previousCount = kLevelSizes[level - 1];
            }
        }
        c.commit();
        ServerDatabase::closeConnection(c);
        appServer = std::make_shared<server::EmbeddedServer>(db);
        QVariantList args{QVariantList{QString(), user.code, user.password, QString(), 0, QStringLiteral("NMPRUEBA"), QStringLiteral("127.0.0.1"), QStringLiteral("DCOM")},
                          QVariantList(), QString()};
        if (appServer->call(QStringLiteral("ProgramLogin"), args).toInt() == 1)
            throw Exception(args.at(2).toString());
    }
    std::shared_ptr<ServerDatabase> db;
    std::shared_ptr<server::EmbeddedServer> appServer;
};

World &world()
{
    static World w;
    return w;
}

// The peer: the picker's seven level statements, rows read field by field, no tree built.
void BM_SevenLevelFetches(benchmark::State &state)
{
    SClientDataSet q;
    q.setProviderName(QStringLiteral("DtsPTemporal"));
    q.setAppServer(world().appServer);
    q.setCommandText(QStringLiteral(
        " SELECT A.RMT_ANIV, A.RMT_ANTE, A.NUM_NIVE, A.COD_NIVE, A.IDE_NIVE, N.NOM_NIVE  FROM GN_ANIVE A, GN_NIVEL N "
        " WHERE (A.COD_EMPR = N.COD_EMPR) AND (A.COD_ARBO = N.COD_ARBO) AND (A.IDE_ARBO = N.IDE_ARBO) AND "
        "       (A.NUM_NIVE = N.NUM_NIVE) AND (A.COD_NIVE = N.COD_NIVE) AND (A.IDE_NIVE = N.IDE_NIVE) AND "
        "       (A.COD_EMPR = :P_COD_EMPR) AND (A.COD_ARBO = :P_COD_ARBO) AND (A.IDE_ARBO = :P_IDE_ARBO) AND (A.NUM_NIVE = :P_NUM_NIVE) "
        " AND ((A.EST_ACTI IS NULL) OR (A.EST_ACTI = 'N') OR (RTRIM(A.EST_ACTI) = '')) AND (A.PER_MOVI = 'S') "
        " ORDER BY A.RMT_ANTE, A.NUM_NIVE, A.RMT_ANIV"));
    qint64 rows = 0;
    for (auto _ : state) {
        for (int level = 1; level <= 7; ++level) {
            q.close();
            q.params().clear();
            q.params().add(QStringLiteral("P_COD_EMPR"), FieldType::SmallInt, 1);
            q.params().add(QStringLiteral("P_COD_ARBO"), FieldType::SmallInt, 1);
            q.params().add(QStringLiteral("P_IDE_ARBO"), FieldType::String, QStringLiteral("NO"));
            q.params().add(QStringLiteral("P_NUM_NIVE"), FieldType::SmallInt, level);
            q.open();
            Field *a = q.fieldByName(QStringLiteral("RMT_ANIV")), *b = q.fieldByName(QStringLiteral("RMT_ANTE"));
            Field *c = q.fieldByName(QStringLiteral("COD_NIVE")), *n = q.fieldByName(QStringLiteral("NOM_NIVE"));
            for (q.first(); !q.eof(); q.next()) {
                benchmark::DoNotOptimize(a->asInteger() + b->asInteger() + c->asInteger());
                benchmark::DoNotOptimize(n->asString());
                ++rows;
            }
        }
    }
    state.counters["rows"] = double(rows) / double(state.iterations());
}
BENCHMARK(BM_SevenLevelFetches)->Unit(benchmark::kMillisecond);

void BM_PickerWholeTree(benchmark::State &state)
{
    TFrmGnArbol picker(nullptr, world().appServer, 1, QStringLiteral("NO"), 1);
    picker.Mostrar();
    for (auto _ : state)
        picker.CargarTodosNodos();
    state.counters["nodes"] = double(picker.model()->nodeCount());
}
BENCHMARK(BM_PickerWholeTree)->Unit(benchmark::kMillisecond);

void BM_ModuleByLevel(benchmark::State &state)
{
    TDtmGnArbol module(nullptr);
    QTreeView tree;
    for (auto _ : state) {
        module.LimpiarArbol(&tree); // the next load always reloads
        module.CargarArbol(1, world().appServer, &tree, 1, 1, nullptr, QStringLiteral("NO"));
    }
    state.counters["nodes"] = double(module.model()->nodeCount());
}
BENCHMARK(BM_ModuleByLevel)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    world();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
