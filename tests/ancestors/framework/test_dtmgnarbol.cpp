// The organisation-tree data module on the stand-in server (SQLite, and PostgreSQL when a cluster is
// given): loading by parent and by level, opening nodes, locating a position, the path cache and the
// level codes and names it writes into records.
#include "ancestors/framework/datamodule/DtmGnArbol.h"
#include "components/controls/test_arbol_world.h"
#include "platform/data/ClientDataSet.h"
#include "platform/data/Field.h"

#include <QTreeView>

using namespace brisel;
using brisel::test::CountingServer;
using brisel::test::TreeWorld;

namespace {

class DtmArbol : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        if (GetParam() && !test::pgAvailable())
            GTEST_SKIP() << "BRISEL_PG_CONNINFO is not set";
        world = std::make_unique<TreeWorld>(GetParam());
        test::seedOrganisation(*world);
        server = std::make_shared<CountingServer>(world->appServer);
    }

    int fetches() const { return server->fetches.loadRelaxed(); }

    QStringList texts(const LazyTreeNode *parent) const
    {
        QStringList out;
        if (!parent) {
            for (int i = 0; i < module.model()->topCount(); ++i)
                out << module.model()->top(i)->text;
        } else {
            for (const auto &c : parent->children)
                out << c->text;
        }
        return out;
    }

    std::unique_ptr<TreeWorld> world;
    std::shared_ptr<CountingServer> server;
    TDtmGnArbol module{nullptr};
    QTreeView tree;
};

} // namespace

TEST_P(DtmArbol, LoadingByLevelOnceAndByParentOnDemand)
{
    EXPECT_EQ(DtmGnArbol, &module);
    int clicks = 0;
    module.CargarArbol(1, server, &tree, 1, 1, [&clicks] { ++clicks; }, "NO");
    EXPECT_EQ(fetches(), 7);
    EXPECT_TRUE(module.gBoArbolCargado);
    EXPECT_EQ(texts(nullptr), QStringList({"[1-100] GERENCIA"}));
    LazyTreeNode *n300 = module.model()->findNode(3, 300);
    ASSERT_NE(n300, nullptr);
    EXPECT_EQ(n300->parent, module.model()->findNode(2, 200));
    EXPECT_EQ(texts(module.model()->findNode(2, 200)), QStringList({"[12-300] CONTABILIDAD", "[13-301] INACTIVA", "[14-302] FIJA"}));
    EXPECT_NE(module.model()->findNode(7, 700), nullptr);
    EXPECT_EQ(module.model()->findNode(8, 800), nullptr); // the module's trees stop at level 7
    EXPECT_EQ(TDtmGnArbol::rec(n300).ImgIndex, 4);
    EXPECT_EQ(TDtmGnArbol::rec(n300).RmtPlan, -1);

    // The same tree again in mode 1: kept, nothing asked.
    module.CargarArbol(1, server, &tree, 1, 1, nullptr, "NO");
    EXPECT_EQ(fetches(), 7);

    // Mode 0 reloads: the top level only, children when a node is opened, each once.
    module.CargarArbol(0, server, &tree, 1, 1, [&clicks] { ++clicks; }, "NO");
    EXPECT_EQ(fetches(), 8);
    EXPECT_FALSE(module.gBoArbolCargado);
    LazyTreeNode *top = module.model()->top(0);
    EXPECT_TRUE(top->children.empty());
    tree.setCurrentIndex(module.model()->indexOf(top));
    module.AgregarNodos();
    module.AgregarNodos();
    EXPECT_EQ(texts(top), QStringList({"[5-200] FINANZAS", "[6-201] VENTAS"}));
    // A double click opens the node, then calls the caller's handler.
    const QModelIndex fin = module.model()->indexOf(module.model()->findNode(2, 200));
    tree.setCurrentIndex(fin);
    emit tree.doubleClicked(fin);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(module.model()->findNode(2, 200)->children.size(), 3u);

    module.LimpiarArbol(&tree);
    EXPECT_EQ(module.model()->topCount(), 0);
    EXPECT_EQ(module.gSmCodArbo, 0);
}

TEST_P(DtmArbol, LocatingOpensTheUnopenedAncestors)
{
    module.CargarArbol(0, server, &tree, 1, 1, nullptr, "NO");
    const int before = fetches();
    ASSERT_TRUE(module.UbicarNodo(400));
    // The path came from the server (four positions), then levels 1 to 3 were opened.
    EXPECT_EQ(fetches() - before, 4 + 3);
    LazyTreeNode *n400 = module.model()->node(tree.currentIndex());
    ASSERT_NE(n400, nullptr);
    EXPECT_EQ(TDtmGnArbol::rec(n400).RmtAniv, 400);
    EXPECT_TRUE(tree.selectionModel()->isSelected(tree.currentIndex()));
    EXPECT_TRUE(tree.isExpanded(module.model()->indexOf(n400->parent)));
    EXPECT_FALSE(module.UbicarNodo(99999));

    // The second form loads the tree it is given first (another company's here).
    EXPECT_TRUE(module.UbicarNodo(server, &tree, 2, 1, nullptr, 100, "NO"));
    EXPECT_EQ(module.model()->node(tree.currentIndex())->text, "[1-100] OTRA GERENCIA");
}

TEST_P(DtmArbol, PathCacheAndCompanyChange)
{
    module.AbrirArbol(server, 1, "NO");
    EXPECT_EQ(fetches(), 1);
    const TNiveles *p = module.InicDicNiveles(server, 1, 700);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(fetches(), 1 + 7); // no tree shown: read position by position
    EXPECT_EQ(p->NUM_NIVE, 7);
    EXPECT_EQ(p->NOM_NIVE[1], "GERENCIA");
    EXPECT_EQ(p->NOM_NIVE[7], "EQUIPO");
    EXPECT_EQ(p->RMT_ANTE[3], 200);
    EXPECT_EQ(TDtmGnArbol::codigoNiveles(*p), "050120304007250");
    EXPECT_EQ(module.InicDicNiveles(server, 1, 700), p);
    module.AbrirArbol(server, 1, "NO"); // unchanged: nothing asked, the cache stays
    EXPECT_EQ(module.InicDicNiveles(server, 1, 700), p);
    EXPECT_EQ(fetches(), 1 + 7);
    EXPECT_EQ(module.InicDicNiveles(server, 1, 800), nullptr); // level 8 lies outside the module's range
    EXPECT_EQ(module.InicDicNiveles(server, 1, 4242), nullptr);

    module.AbrirArbol(server, 2, "NO");
    const int opened = fetches();
    ASSERT_NE(module.InicDicNiveles(server, 1, 700), nullptr);
    EXPECT_EQ(fetches(), opened + 7); // the cache went with the company
}

TEST_P(DtmArbol, PathsOfAWholeLoadMatchTheServersAndOutliveTheTree)
{
    module.CargarArbol(1, server, &tree, 1, 1, nullptr, "NO");
    module.LimpiarArbol(&tree); // the tree goes; the paths its load entered stay until the next load
    TDtmGnArbol reader{nullptr}; // no tree: reads each path from the server
    reader.AbrirArbol(server, 1, "NO");
    for (const qint32 rmt : {700, 401, 302, 100}) {
        const int before = fetches();
        const TNiveles *loaded = module.InicDicNiveles(server, 1, rmt);
        EXPECT_EQ(fetches(), before) << rmt;
        const TNiveles *read = reader.InicDicNiveles(server, 1, rmt);
        ASSERT_NE(loaded, nullptr) << rmt;
        ASSERT_NE(read, nullptr) << rmt;
        EXPECT_EQ(loaded->RMT_ANIV, rmt);
        EXPECT_EQ(loaded->NUM_NIVE, read->NUM_NIVE) << rmt;
        EXPECT_EQ(loaded->RMT_ANTE, read->RMT_ANTE) << rmt;
        EXPECT_EQ(loaded->COD_NIVE, read->COD_NIVE) << rmt;
        EXPECT_EQ(loaded->NOM_NIVE, read->NOM_NIVE) << rmt;
        EXPECT_EQ(module.InicDicNiveles(server, 1, rmt), loaded) << rmt; // made once, then kept
    }
    EXPECT_EQ(TDtmGnArbol::codigoNiveles(*module.InicDicNiveles(server, 1, 700)), "050120304007250");
}

TEST_P(DtmArbol, LevelCodesAndNamesOfRecords)
{
    module.CargarArbol(1, server, &tree, 1, 1, nullptr, "NO");
    ClientDataSet ds;
    ds.fieldDefs().add("RMT_NIVE", FieldType::Integer, 0);
    for (int i = 1; i <= 7; ++i)
        ds.fieldDefs().add(QStringLiteral("COD_NIV%1").arg(i), FieldType::Integer, 0);
    for (int i = 1; i <= 7; ++i)
        ds.fieldDefs().add(QStringLiteral("DtfNmbNiv%1").arg(i), FieldType::String, 90);
    ds.fieldDefs().add("DtfCodNiveles", FieldType::String, 15);
    ds.createDataSet();
    ds.appendRecord({700, 9, 9, 9, 9, 9, 9, 9});
    auto codes = [&ds] {
        QStringList out;
        for (int i = 1; i <= 7; ++i)
            out << ds.fieldByName(QStringLiteral("COD_NIV%1").arg(i))->asString();
        return out.join(u',');
    };
    module.AsignarCodNive(&ds);
    EXPECT_EQ(codes(), "9,9,9,9,9,9,9"); // browse: untouched
    ds.edit();
    module.AsignarCodNive(&ds);
    EXPECT_EQ(codes(), "1,5,12,3,4,7,250");
    ds.fieldByName("COD_NIV4")->setAsInteger(99); // a record whose level 4 differs from the path
    const int before = fetches();
    module.CalcNomNiveles(server, &ds, 1, 700);
    EXPECT_EQ(fetches(), before); // the path came from the loaded tree
    EXPECT_EQ(ds.fieldByName("DtfNmbNiv1")->asString(), "GERENCIA");
    EXPECT_EQ(ds.fieldByName("DtfNmbNiv4")->asString(), "");
    EXPECT_EQ(ds.fieldByName("DtfNmbNiv7")->asString(), "EQUIPO");
    EXPECT_EQ(ds.fieldByName("DtfCodNiveles")->asString(), "050120304007250");
    // A record whose first name is set is left alone.
    ds.fieldByName("DtfNmbNiv1")->setValue(QStringLiteral("YA"));
    ds.fieldByName("DtfCodNiveles")->setValue(QStringLiteral("X"));
    module.CalcNomNiveles(server, &ds, 1, 700);
    EXPECT_EQ(ds.fieldByName("DtfCodNiveles")->asString(), "X");
}

INSTANTIATE_TEST_SUITE_P(Engines, DtmArbol, ::testing::Values(false, true), test::engineOf);

TEST(DtmArbolCodes, CodeStringWidths)
{
    struct Case { std::array<int, 8> codes; const char *expected; };
    const Case cases[] = {
        {{0, 1, 5, 12, 3, 4, 7, 250}, "050120304007250"},
        {{0, 0, 0, 0, 0, 0, 0, 0}, "000000000000000"},
        {{0, 9, 123, 4567, 99, 100, 1000, 5}, "124569910100005"}, // longer codes keep their first digits
    };
    for (const Case &c : cases) {
        TNiveles p;
        for (int i = 1; i <= 7; ++i)
            p.COD_NIVE[size_t(i)] = c.codes[size_t(i)];
        EXPECT_EQ(TDtmGnArbol::codigoNiveles(p), c.expected);
    }
}
