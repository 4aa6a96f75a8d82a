// The data-aware tree over a self-referencing dataset, and the older level dialog built on it (on the
// stand-in server, SQLite and PostgreSQL when a cluster is given).
#include "components/controls/BNivel.h"
#include "components/controls/BSDBTree.h"
#include "components/controls/FrmNiveles.h"
#include "components/controls/LazyTreeModel.h"
#include "components/controls/test_arbol_world.h"
#include "components/data/SClientDataSet.h"
#include "platform/data/ClientDataSet.h"
#include "platform/data/DataSource.h"
#include "platform/data/Field.h"
#include "support/Support.h"

#include <QPushButton>
#include <QSignalSpy>

using namespace brisel;

namespace {

// Renders an item as its text followed, when it has children, by their shapes in parentheses
// joined with ", ", recursing to any depth, so node "1 A" with children "2 B" (itself holding "4
// D") and "3 C" gives "1 A (2 B (4 D), 3 C)"; a leaf is just its text.
QString shape(const QTreeWidgetItem *item)
{
    QString out = item->text(0);
    if (item->childCount() > 0) {
        QStringList kids;
        for (int i = 0; i < item->childCount(); ++i)
            kids << shape(item->child(i));
        out += QStringLiteral(" (") + kids.join(QStringLiteral(", ")) + u')';
    }
    return out;
}

// Joins the shapes of the top-level items with "; ", so two roots read "1 A (...); 9 Z"; an empty
// tree gives an empty string.
QString shape(const QTreeWidget &tree)
{
    QStringList tops;
    for (int i = 0; i < tree.topLevelItemCount(); ++i)
        tops << shape(tree.topLevelItem(i));
    return tops.join(QStringLiteral("; "));
}

// The tree is keyed on ID, finds children through PADRE and shows NOMBRE, with records whose PADRE
// is "0" as roots; the data source is bound to the dataset here, but each test hands it to the
// tree only after adding its records.
struct SelfReferencing {
    SelfReferencing()
    {
        ds.fieldDefs().add("ID", FieldType::Integer, 0);
        ds.fieldDefs().add("PADRE", FieldType::Integer, 0);
        ds.fieldDefs().add("NOMBRE", FieldType::String, 20);
        ds.createDataSet();
        source.setDataSet(&ds);
        tree.FCampoLlave = "ID";
        tree.FCampoBusqueda = "PADRE";
        tree.FCampoDespliegue = "NOMBRE";
        tree.setInicio("0");
    }
    ClientDataSet ds;
    DataSource source;
    TBSDBTree tree;
};

} // namespace

TEST(SDBTree, BuildsFromTheDatasetAndGivesItsFilterBack)
{
    SelfReferencing s;
    for (const QVariantList &r : QList<QVariantList>{{1, 0, "A"}, {2, 1, "B"}, {3, 1, "C"}, {4, 2, "D"}, {9, 0, "Z"}})
        s.ds.appendRecord(r);
    // The filter hides Z from the dataset, yet the shape below still holds "9 Z"; the checks after
    // it show that the dataset's filter text, its filtered flag and its four visible records are
    // back once the build ends.
    s.ds.setFilter("NOMBRE<>'Z'");
    s.ds.setFiltered(true);
    s.ds.first();
    s.tree.setDataSource(&s.source);
    // The build reads every record (its own filter replaces the dataset's while it runs).
    EXPECT_EQ(shape(s.tree), "1 A (2 B (4 D), 3 C); 9 Z");
    EXPECT_EQ(s.ds.filter(), "NOMBRE<>'Z'");
    EXPECT_TRUE(s.ds.filtered());
    EXPECT_EQ(s.ds.recordCount(), 4);
    // The dataset was moved to its first record before the tree was bound, so the current node is
    // the one for ID 1.
    EXPECT_EQ(s.tree.currentItem()->text(0), "1 A");

    // The dataset's scroll selects the node; a click moves the dataset.
    s.ds.locate("ID", 4);
    EXPECT_EQ(s.tree.currentItem()->text(0), "4 D");
    // Selecting the node found by key 3 moves the dataset's cursor to the record with ID 3.
    s.tree.setCurrentItem(s.tree.nodoDe(3));
    EXPECT_EQ(s.ds.fieldByName("ID")->asInteger(), 3);

    // A change of the records rebuilds (and the filter still holds).
    s.ds.appendRecord({5, 3, "E"});
    // Appending record 5 under parent 3 rebuilds the tree, and the hidden record Z is read again
    // while the filter is reapplied afterwards.
    EXPECT_EQ(shape(s.tree), "1 A (2 B (4 D), 3 C (5 E)); 9 Z");
    EXPECT_EQ(s.ds.filter(), "NOMBRE<>'Z'");

    // InsertarNodo places the new node under the node found for key 2 and shows the text exactly
    // as passed, with no key prefix.
    QTreeWidgetItem *added = s.tree.InsertarNodo(99, 2, "Nuevo");
    EXPECT_EQ(added->parent(), s.tree.nodoDe(2));
}

// The second record with key 5 appears once as a leaf under 6 and its own children are not read
// again, so the loop through 5 and 6 ends after one lap.
TEST(SDBTree, ACycleEndsItsBranch)
{
    SelfReferencing s;
    // Key 5 is its own grandparent through 6.
    for (const QVariantList &r : QList<QVariantList>{{5, 0, "E"}, {6, 5, "F"}, {5, 6, "E2"}})
        s.ds.appendRecord(r);
    s.tree.setDataSource(&s.source);
    EXPECT_EQ(shape(s.tree), "5 E (6 F (5 E2))");
}

TEST(SDBTree, TextKeysAndRecordsWithoutParent)
{
    // Text keys compare as text (CHAR padding aside); a record without a parent is under no node.
    ClientDataSet ds;
    ds.fieldDefs().add("ID", FieldType::String, 4);
    ds.fieldDefs().add("PADRE", FieldType::FixedChar, 4);
    ds.fieldDefs().add("NOMBRE", FieldType::String, 20);
    ds.createDataSet();
    // Parent "R   " pads a CHAR to the root value "R" and matches it, "11  " matches "11", "010"
    // differs from "10" as text, and the null parent of "12" matches nothing, so that record gets
    // no node.
    for (const QVariantList &r : QList<QVariantList>{{"10", "R   ", "A"}, {"11", "10", "B"}, {"12", QVariant(), "SUELTO"},
                                                   {"13", "R", "C"}, {"14", "11  ", "D"}, {"010", "R", "E"}})
        ds.appendRecord(r);
    DataSource source;
    source.setDataSet(&ds);
    TBSDBTree tree;
    tree.FCampoLlave = "ID";
    tree.FCampoBusqueda = "PADRE";
    tree.FCampoDespliegue = "NOMBRE";
    tree.setInicio("R");
    tree.setDataSource(&source);
    EXPECT_EQ(shape(tree), "10 A (11 B (14 D)); 13 C; 010 E");
    EXPECT_EQ(tree.nodoDe(14)->parent(), tree.nodoDe(11));
    EXPECT_EQ(tree.nodoDe(12), nullptr);
}

TEST(SDBTree, NodesCarryTheirKeyImageAndExpanderAndTellTheViewOfChanges)
{
    // Image of a node: a parent its build depth, a record without children image 0; on demand an
    // inactive position is marked in its text.
    const QList<QIcon> hojas = LazyTreeModel::hojasImages();
    // Gives the index of the icon in hojasImages whose 16x16 rendering equals the node's, or -1
    // when the node has no icon or none of them matches.
    const auto imageOf = [&hojas](const QTreeWidgetItem *item) {
        const QImage shown = item->icon(0).pixmap(16, 16).toImage();
        for (int i = 0; i < hojas.size(); ++i) {
            if (!shown.isNull() && shown == hojas.at(i).pixmap(16, 16).toImage())
                return i;
        }
        return -1;
    };
    // The same four records are built once eagerly and once on demand; only the text of record 3,
    // the one record whose per_movi is "N", differs between the two runs.
    for (const bool onDemand : {false, true}) {
        ClientDataSet ds;
        ds.fieldDefs().add("ID", FieldType::Integer, 0);
        ds.fieldDefs().add("PADRE", FieldType::Integer, 0);
        ds.fieldDefs().add("NOMBRE", FieldType::String, 20);
        ds.fieldDefs().add("num_nive", FieldType::SmallInt, 0);
        ds.fieldDefs().add("per_movi", FieldType::String, 1);
        ds.fieldDefs().add("est_acti", FieldType::String, 1);
        ds.createDataSet();
        for (const QVariantList &r : QList<QVariantList>{{1, 0, "A", 1, "S", "N"}, {2, 1, "B", 2, "S", "N"}, {3, 1, "C", 2, "N", "N"},
                                                       {4, 2, "D", 3, "S", "N"}})
            ds.appendRecord(r);
        ds.first();
        DataSource source;
        source.setDataSet(&ds);
        TBSDBTree tree;
        tree.FCampoLlave = "ID";
        tree.FCampoBusqueda = "PADRE";
        tree.FCampoDespliegue = "NOMBRE";
        tree.FBoOnDemand = onDemand;
        tree.setInicio("0");
        tree.setDataSource(&source);
        struct Case {
            int id;
            const char *text;
            int image;
            bool expander;
        };
        // Expected images: 2 for the root parent, 3 for its child that is itself a parent, 0 for
        // the two leaves; only nodes that have children show an expander.
        const Case cases[] = {{1, "1 A", 2, true},
                              {2, "2 B", 3, true},
                              {3, onDemand ? "3 C(Inactiva)" : "3 C", 0, false},
                              {4, "4 D", 0, false}};
        for (const Case &c : cases) {
            const QTreeWidgetItem *n = tree.nodoDe(c.id);
            ASSERT_NE(n, nullptr) << c.id;
            EXPECT_EQ(n->data(0, TBSDBTree::IdRole), QVariant(c.id)) << c.id;
            EXPECT_EQ(n->text(0), c.text) << c.id;
            EXPECT_EQ(imageOf(n), c.image) << c.id << " on demand " << onDemand;
            EXPECT_EQ(n->childIndicatorPolicy() == QTreeWidgetItem::ShowIndicator, c.expander) << c.id;
        }

        // A change of the shown record's name renames its node, and the view hears of it.
        QSignalSpy changed(tree.model(), &QAbstractItemModel::dataChanged);
        ds.locate("ID", 2);
        ds.edit();
        ds.fieldByName("NOMBRE")->setValue(QStringLiteral("NUEVO"));
        EXPECT_EQ(tree.nodoDe(2)->text(0), "NUEVO");
        // B is the first child of the first root, so its model index is row 0 under row 0.
        const QModelIndex node2 = tree.model()->index(0, 0, tree.model()->index(0, 0));
        EXPECT_EQ(tree.model()->data(node2).toString(), "NUEVO");
        ASSERT_FALSE(changed.isEmpty());
        EXPECT_EQ(changed.last().at(0).value<QModelIndex>(), node2);
        // Cancelling drops the edit so the dataset is not left in edit when it is destroyed at the
        // end of the loop body.
        ds.cancel();
    }
}

namespace {

// The parameter selects the engine; true runs on PostgreSQL and skips when no cluster is
// configured, and each test gets a freshly seeded world.
class Niveles : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        if (GetParam() && !test::pgAvailable())
            GTEST_SKIP() << "BRISEL_PG_CONNINFO is not set";
        world = std::make_unique<test::TreeWorld>(GetParam());
        test::seedOrganisation(*world);
    }
    std::unique_ptr<test::TreeWorld> world;
    test::ScriptedDialogs dialogs;
};

} // namespace

TEST_P(Niveles, AcceptRuleAndTheLevelsItFills)
{
    // Zeroing the global levels first means the later comparison sees only what the accepted
    // dialog wrote.
    gLoNiveles.fill(0);
    TfrmNiveles dlg;
    dlg.query()->setProviderName("DtsPTemporal");
    dlg.query()->setAppServer(world->appServer);
    // The scripted handler runs in place of the dialog's modal loop, checks the tree, accepts node
    // 400 and returns the dialog's result as the exec value.
    dialogs.modalHandlers.push_back([](QDialog *d) {
        auto *f = qobject_cast<TfrmNiveles *>(d);
        TBSDBTree *t = f->DtrNiveles();
        // Every position of the tree, the inactive and fixed ones marked.
        EXPECT_EQ(t->nodoDe(301)->text(0), "301 INACTIVA(Inactiva)");
        EXPECT_EQ(t->nodoDe(300)->text(0), "300 CONTABILIDAD");
        EXPECT_NE(t->nodoDe(800), nullptr);
        struct Case { int id; bool enabled; };
        // Selecting each node in turn toggles the accept button: 301 and 302 leave it disabled,
        // while 200, 300 and 401 enable it.
        for (const Case c : {Case{200, true}, Case{301, false}, Case{302, false}, Case{300, true}, Case{401, true}}) {
            t->setCurrentItem(t->nodoDe(c.id));
            EXPECT_EQ(f->btnAceptar()->isEnabled(), c.enabled) << c.id;
        }
        t->setCurrentItem(t->nodoDe(400));
        f->Aceptar();
        return f->result();
    });
    EXPECT_TRUE(dlg.EjecutarNiveles(1, 1, 3, "NO"));
    EXPECT_TRUE(gBoModal);
    // Accepting 400 fills the first entry with that key and the following ones with the values
    // shown, with zeros after them; the query is closed once the dialog returns.
    EXPECT_EQ(gLoNiveles, (TArNiveles{400, 1, 5, 12, 3, 0, 0, 0, 0}));
    EXPECT_FALSE(dlg.query()->active());

    // The second run is rejected by its handler, so EjecutarNiveles returns false and clears
    // gBoModal.
    dialogs.modalHandlers.push_back([](QDialog *) { return int(QDialog::Rejected); });
    EXPECT_FALSE(dlg.EjecutarNiveles(1, 1, 3, "NO"));
    EXPECT_FALSE(gBoModal);
}

INSTANTIATE_TEST_SUITE_P(Engines, Niveles, ::testing::Values(false, true), test::engineOf);
