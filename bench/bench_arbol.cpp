// The whole-tree load of an organisation tree of 20,000 positions over seven levels: the picker's
// search load and the data module's level-by-level load, each against its own seven level fetches
// alone (the same statements, rows read, no tree) in the same run, goal at most 1.5 times the
// fetches; and the data-aware tree view built from the same 20,000 rows against a flat list of those
// rows, goal at most 2 times the list.
#include "RatioReporter.h"
#include "ancestors/framework/datamodule/DtmGnArbol.h"
#include "components/controls/BSDBTree.h"
#include "components/controls/FrmGnArbol.h"
#include "components/controls/LazyTreeModel.h"
#include "components/data/SClientDataSet.h"
#include "lib/EmbeddedServer.h"
#include "lib/ServerDatabase.h"
#include "platform/core/Exceptions.h"
#include "platform/data/DataSource.h"
#include "platform/data/Field.h"

#include <QApplication>
#include <QSqlQuery>
#include <QTreeView>
#include <QTreeWidget>
#include <benchmark/benchmark.h>
#include <cstdio>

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

// Reads the rows of seven level statements, field by field, building nothing.
qint64 fetchLevels(SClientDataSet &q, const char *levelParam)
{
    qint64 rows = 0;
    for (int level = 1; level <= 7; ++level) {
        q.close();
        q.params().paramByName(QString::fromLatin1(levelParam)).value = QVariant::fromValue<qint16>(qint16(level));
        q.open();
        Field *a = q.fieldByName(QStringLiteral("RMT_ANIV")), *b = q.fieldByName(QStringLiteral("RMT_ANTE"));
        Field *c = q.fieldByName(QStringLiteral("COD_NIVE")), *n = q.fieldByName(QStringLiteral("NOM_NIVE"));
        for (q.first(); !q.eof(); q.next()) {
            benchmark::DoNotOptimize(a->asInteger() + b->asInteger() + c->asInteger());
            benchmark::DoNotOptimize(n->asString());
            ++rows;
        }
    }
    return rows;
}

// The picker's peer: its seven level statements.
void BM_PickerLevelFetches(benchmark::State &state)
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
    q.params().add(QStringLiteral("P_COD_EMPR"), FieldType::SmallInt, 1);
    q.params().add(QStringLiteral("P_COD_ARBO"), FieldType::SmallInt, 1);
    q.params().add(QStringLiteral("P_IDE_ARBO"), FieldType::String, QStringLiteral("NO"));
    q.params().add(QStringLiteral("P_NUM_NIVE"), FieldType::SmallInt, 1);
    qint64 rows = 0;
    for (auto _ : state)
        rows += fetchLevels(q, "P_NUM_NIVE");
    state.counters["rows"] = double(rows) / double(state.iterations());
}

void BM_PickerWholeTree(benchmark::State &state)
{
    TFrmGnArbol picker(nullptr, world().appServer, 1, QStringLiteral("NO"), 1);
    picker.Mostrar();
    for (auto _ : state)
        picker.CargarTodosNodos();
    state.counters["nodes"] = double(picker.model()->nodeCount());
}

// The module's peer: its own seven level statements (the node statement by level, with the company).
void BM_ModuleLevelFetches(benchmark::State &state)
{
    SClientDataSet q;
    q.setProviderName(QStringLiteral("DtsPTemporal"));
    q.setAppServer(world().appServer);
    q.setCommandText(QStringLiteral(
        " SELECT DISTINCT AN.RMT_ANIV, AN.RMT_ANTE, AN.NUM_NIVE, AN.COD_NIVE,  AN.IDE_NIVE, NV.NOM_NIVE "
        " FROM GN_ANIVE AN, GN_NIVEL NV "
        " WHERE (AN.COD_EMPR = NV.COD_EMPR) AND        (AN.COD_ARBO = NV.COD_ARBO) AND        (AN.IDE_ARBO = NV.IDE_ARBO) AND "
        "       (AN.NUM_NIVE = NV.NUM_NIVE) AND        (AN.COD_NIVE = NV.COD_NIVE) AND        (AN.IDE_NIVE = NV.IDE_NIVE) AND "
        "       (AN.COD_ARBO = :PSM_COD_ARBO) AND        (AN.IDE_ARBO = :PST_IDE_ARBO) "
        " AND        (AN.NUM_NIVE = :PSM_NUM_NIVE) "
        " AND (AN.COD_EMPR = :PSM_COD_EMPR)"
        " ORDER BY AN.NUM_NIVE, AN.RMT_ANTE, AN.RMT_ANIV, AN.COD_NIVE "));
    q.params().add(QStringLiteral("PSM_COD_ARBO"), FieldType::SmallInt, 1);
    q.params().add(QStringLiteral("PST_IDE_ARBO"), FieldType::String, QStringLiteral("NO"));
    q.params().add(QStringLiteral("PSM_NUM_NIVE"), FieldType::SmallInt, 1);
    q.params().add(QStringLiteral("PSM_COD_EMPR"), FieldType::SmallInt, 1);
    qint64 rows = 0;
    for (auto _ : state)
        rows += fetchLevels(q, "PSM_NUM_NIVE");
    state.counters["rows"] = double(rows) / double(state.iterations());
}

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

// The 20,000 positions as the older dialog reads them: key, parent key, name and the flags.
ClientDataSet &positions()
{
    static ClientDataSet ds;
    if (!ds.active()) {
        ds.fieldDefs().add(QStringLiteral("rmt_aniv"), FieldType::Integer);
        ds.fieldDefs().add(QStringLiteral("rmt_ante"), FieldType::Integer);
        ds.fieldDefs().add(QStringLiteral("nombre"), FieldType::String, 90);
        ds.fieldDefs().add(QStringLiteral("num_nive"), FieldType::SmallInt);
        ds.fieldDefs().add(QStringLiteral("per_movi"), FieldType::String, 1);
        ds.fieldDefs().add(QStringLiteral("est_acti"), FieldType::String, 1);
        ds.createDataSet();
        int id = 1, previousFirst = 0, previousCount = 0;
        for (int level = 1; level <= 7; ++level) {
            const int first = id;
            for (int i = 0; i < kLevelSizes[level - 1]; ++i, ++id) {
                const int parent = level == 1 ? 0 : previousFirst + (i % previousCount);
                ds.appendRecord({id, parent, QStringLiteral("POSICION %1").arg(id), level, QStringLiteral("S"), QStringLiteral("N")});
            }
            previousFirst = first;
            previousCount = kLevelSizes[level - 1];
        }
        ds.first();
    }
    return ds;
}

// The peer of the tree view: the same rows as a flat list, one item per record, each shown as the
// tree shows a node (its key and name, and an image).
void BM_FlatList(benchmark::State &state)
{
    ClientDataSet &ds = positions();
    const QVariant image = QVariant::fromValue(LazyTreeModel::hojasImages().value(0));
    QTreeWidget list;
    Field *key = ds.fieldByName(QStringLiteral("rmt_aniv"));
    Field *name = ds.fieldByName(QStringLiteral("nombre"));
    for (auto _ : state) {
        list.clear();
        ds.disableControls();
        QList<QTreeWidgetItem *> items;
        for (ds.first(); !ds.eof(); ds.next()) {
            auto *item = new QTreeWidgetItem;
            item->setData(0, TBSDBTree::IdRole, key->asInteger());
            item->setText(0, key->asString().trimmed() + u' ' + name->asString().trimmed());
            item->setData(0, Qt::DecorationRole, image);
            items << item;
        }
        list.addTopLevelItems(items);
        ds.first();
        ds.enableControls();
    }
    state.counters["nodes"] = double(list.topLevelItemCount());
}

void BM_DbTree(benchmark::State &state)
{
    ClientDataSet &ds = positions();
    DataSource source;
    source.setDataSet(&ds);
    TBSDBTree tree;
    tree.FCampoLlave = QStringLiteral("rmt_aniv");
    tree.FCampoBusqueda = QStringLiteral("rmt_ante");
    tree.FCampoDespliegue = QStringLiteral("nombre");
    tree.setInicio(QStringLiteral("0"));
    tree.setDataSource(&source);
    for (auto _ : state)
        tree.Construir();
    int nodes = 0;
    for (QTreeWidgetItemIterator it(&tree); *it; ++it)
        ++nodes;
    state.counters["nodes"] = nodes;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    initializeInterleaved(argc, argv);
    world();
    positions();
    // Fifteen interleaved repetitions of each: the median of each side holds through a busy spell on
    // the machine that five let through.
    const auto add = [](const char *name, void (*fn)(benchmark::State &)) {
        benchmark::RegisterBenchmark(name, fn)->Unit(benchmark::kMillisecond)->Iterations(2)->Repetitions(15);
    };
    add("BM_PickerLevelFetches", BM_PickerLevelFetches);
    add("BM_PickerWholeTree", BM_PickerWholeTree);
    add("BM_ModuleLevelFetches", BM_ModuleLevelFetches);
    add("BM_ModuleByLevel", BM_ModuleByLevel);
    add("BM_FlatList", BM_FlatList);
    add("BM_DbTree", BM_DbTree);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto ratio = [&reporter](const char *measured, const char *peer, const char *line) {
        const auto m = reporter.medians.find(measured);
        const auto p = reporter.medians.find(peer);
        if (m != reporter.medians.end() && p != reporter.medians.end() && p->second.first > 0)
            std::printf(line, m->second.first / p->second.first);
    };
    ratio("BM_PickerWholeTree", "BM_PickerLevelFetches", "picker's whole tree of 20,000 positions / its seven level fetches: %.2f (goal: at most 1.5)\n");
    ratio("BM_ModuleByLevel", "BM_ModuleLevelFetches", "module's level-by-level load of 20,000 positions / its seven level fetches: %.2f (goal: at most 1.5)\n");
    ratio("BM_DbTree", "BM_FlatList", "data-aware tree of 20,000 records / a flat list of the same rows: %.2f (goal: at most 2)\n");
    benchmark::Shutdown();
    return 0;
}
