// The organisation-tree picker and the level button on the stand-in server (SQLite, and PostgreSQL
// when a cluster is given), over an eight-level tree with an inactive and a fixed position.
#include "components/controls/BNivel.h"
#include "components/controls/FrmGnArbol.h"
#include "components/controls/test_arbol_world.h"
#include "support/Support.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QTest>
#include <QTreeView>

using namespace brisel;
using brisel::test::TreeWorld;

namespace {

// With no parent it reads the model's top-level nodes, and otherwise the children the parent
// already holds; it never asks the model to load anything, so it shows only what opening has
// fetched.
QStringList names(TFrmGnArbol *d, const LazyTreeNode *parent)
{
    QStringList out;
    if (!parent) {
        for (int i = 0; i < d->model()->topCount(); ++i)
            out << d->model()->top(i)->text;
    } else {
        for (const auto &c : parent->children)
            out << c->text;
    }
    return out;
}

// Walks from firstNode through nextInOrder and collects each node's remote level id; the expected
// list 100 to 800 then 201 shows the walk goes depth first.
QList<qint32> allIds(TFrmGnArbol *d)
{
    QList<qint32> out;
    for (LazyTreeNode *n = d->model()->firstNode(); n; n = d->model()->nextInOrder(n))
        out << TFrmGnArbol::rec(n).lInRmtNive;
    return out;
}

// Returns 0 when the current index maps to no node, which the search test reads as no focus.
qint32 focusedId(TFrmGnArbol *d)
{
    LazyTreeNode *n = d->model()->node(d->tree()->currentIndex());
    return n ? TFrmGnArbol::rec(n).lInRmtNive : 0;
}

// ASSERT_NE leaves only this helper, not the calling test, when the node is missing. The node is
// made current before the double click is emitted, so the dialog handles the same node it has
// selected.
void open(TFrmGnArbol *d, int level, qint32 id)
{
    LazyTreeNode *n = d->model()->findNode(level, id);
    ASSERT_NE(n, nullptr) << id;
    const QModelIndex idx = d->model()->indexOf(n);
    d->tree()->setCurrentIndex(idx);
    emit d->tree()->doubleClicked(idx);
}

// The parameter chooses PostgreSQL when true; those instances are skipped unless the connection
// variable is set.
class Arbol : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        if (GetParam() && !test::pgAvailable())
            GTEST_SKIP() << "BRISEL_PG_CONNINFO is not set";
        world = std::make_unique<TreeWorld>(GetParam());
        test::seedOrganisation(*world);
        button.setServidor(world->appServer);
    }

    // Queues a handler for the next modal dialog; the handler casts it to the picker, and its
    // return value is the code the dialog ends with, d->result() or Rejected in these tests.
    void drive(std::function<int(TFrmGnArbol *)> f)
    {
        dialogs.modalHandlers.push_back([f](QDialog *dlg) { return f(qobject_cast<TFrmGnArbol *>(dlg)); });
    }

    std::unique_ptr<TreeWorld> world;
    test::ScriptedDialogs dialogs;
    // Bound to the world's in-process server in SetUp, before any test opens the picker.
    TBNivel button;
};

} // namespace

TEST_P(Arbol, ChoosingALevelThreePositionOpenedNodeByNode)
{
    drive([](TFrmGnArbol *d) {
        EXPECT_EQ(d->windowTitle(), "Selección de Niveles");
        EXPECT_FALSE(d->cmbArbol()->isEnabled());
        EXPECT_EQ(d->cmbArbol()->currentText(), "NOMINA");
        EXPECT_EQ(names(d, nullptr), QStringList({"[1 - 100] GERENCIA"}));
        open(d, 1, 100);
        // Opening the same node a second time must still leave exactly its two children.
        open(d, 1, 100); // a node keeps the children it has
        EXPECT_EQ(names(d, d->model()->findNode(1, 100)), QStringList({"[5 - 200] FINANZAS", "[6 - 201] VENTAS"}));
        open(d, 2, 200);
        // The inactive and the fixed positions never appear.
        EXPECT_EQ(names(d, d->model()->findNode(2, 200)), QStringList({"[12 - 300] CONTABILIDAD"}));
        d->tree()->setCurrentIndex(d->model()->indexOf(d->model()->findNode(3, 300)));
        d->Aceptar();
        EXPECT_EQ(d->Titulo(), "GERENCIA - FINANZAS - CONTABILIDAD");
        EXPECT_EQ(d->NomNivel(), "CONTABILIDAD");
        EXPECT_EQ(d->CodNive(), 12);
        EXPECT_EQ(d->NivelArbol(), 300);
        EXPECT_EQ(d->Empresa(), 1);
        EXPECT_EQ(d->CodNiveles(), (TArNiveles{0, 1, 5, 12, 0, 0, 0, 0, 0}));
        return d->result();
    });
    button.EjecutarFrmNiveles(1, 1, "NO");
    EXPECT_TRUE(button.BtnOK);
    EXPECT_EQ(button.Niveles, (TArNiveles{0, 100, 200, 300, 0, 0, 0, 0, 0}));
    // The global dialog pointer is cleared again once the picker closes.
    EXPECT_EQ(FrmGnArbol, nullptr);

    // A cancelled picker leaves the levels as they were.
    drive([](TFrmGnArbol *) { return int(QDialog::Rejected); });
    button.EjecutarFrmNiveles(1, 1, "NO");
    EXPECT_FALSE(button.BtnOK);
    EXPECT_EQ(button.Niveles[3], 300);
}

TEST_P(Arbol, WholeTreeSearchReachesTheEighthLevel)
{
    drive([this](TFrmGnArbol *d) {
        EXPECT_FALSE(d->grpBuscar()->isEnabled());
        d->chkBuscar()->setChecked(true);
        EXPECT_TRUE(d->grpBuscar()->isEnabled());
        EXPECT_TRUE(d->arbolCargado());
        // Hidden positions and those under them stay out; every level down to the tree's eighth.
        EXPECT_EQ(allIds(d), (QList<qint32>{100, 200, 300, 400, 500, 600, 700, 800, 201}));

        d->Buscar();
        d->cmbCampo()->setCurrentIndex(0); // "Nivel"
        // The first Buscar has no field and the second no filter text, so the two messages come in
        // that order.
        d->Buscar();
        EXPECT_EQ(test::messages(dialogs), QStringList({"Debe seleccionar un campo para realizar la búsqueda...",
                                                "Debe ingresar un valor al filtro para realizar la búsqueda..."}));
        d->filtro()->setFocus();
        // Of "8x0a0" only the digits are kept, giving "800".
        QTest::keyClicks(d->filtro(), "8x0a0");
        EXPECT_EQ(d->filtro()->text(), "800"); // letters are not taken under "Nivel"
        d->Buscar();
        EXPECT_EQ(focusedId(d), 800);
        d->Aceptar();
        return d->result();
    });
    button.EjecutarFrmNiveles(1, 1, "NO");
    EXPECT_TRUE(button.BtnOK);
    EXPECT_EQ(button.Niveles, (TArNiveles{0, 100, 200, 300, 400, 500, 600, 700, 800}));
}

TEST_P(Arbol, NameSearchRunsToTheEndAndStartsAgain)
{
    drive([this](TFrmGnArbol *d) {
        d->chkBuscar()->setChecked(true);
        d->cmbCampo()->setCurrentIndex(1); // "Nombre"
        // Padded with spaces yet still matching GERENCIA and VENTAS, as the expected list below
        // shows.
        d->filtro()->setText(" en ");
        QList<qint32> found;
        // Four searches: two hits, then the end is reached and focus drops to 0, then the search
        // starts again at GERENCIA.
        for (int i = 0; i < 4; ++i) {
            d->Buscar();
            found << focusedId(d);
        }
        // GERENCIA, VENTAS, then the end (no focus), then GERENCIA again.
        EXPECT_EQ(found, (QList<qint32>{100, 201, 0, 100}));
        EXPECT_EQ(test::messages(dialogs), QStringList({"No se encontraron más coincidencias"}));
        EXPECT_TRUE(std::any_of(dialogs.shown.begin(), dialogs.shown.end(), [](const ShownDialog &s) { return s.kind == "messageBox"; }));
        // Editing the filter forgets the position.
        QTest::keyClick(d->filtro(), Qt::Key_Backspace);
        EXPECT_EQ(focusedId(d), 0);
        return int(QDialog::Rejected);
    });
    button.EjecutarFrmNiveles(1, 1, "NO");
}

TEST_P(Arbol, ChoosingATreeAndItsMessages)
{
    drive([this](TFrmGnArbol *d) {
        EXPECT_TRUE(d->cmbArbol()->isEnabled());
        QStringList trees;
        for (int i = 0; i < d->cmbArbol()->count(); ++i)
            trees << d->cmbArbol()->itemText(i);
        // OCULTO, with CAP_FIJA 'N', and company 2's tree are both left out.
        EXPECT_EQ(trees, QStringList({"NOMINA", "COSTOS"})); // only trees open to capture, of the company
        d->chkBuscar()->setChecked(true);
        // With tree 0 passed in, the search box refuses to stay checked.
        EXPECT_FALSE(d->chkBuscar()->isChecked());
        d->Aceptar();
        EXPECT_EQ(test::messages(dialogs), QStringList({"Debe seleccionar un árbol...", "Debe seleccionar un nivel del árbol válido..."}));
        EXPECT_EQ(d->result(), int(QDialog::Rejected));
        // Item 1 of the combo is COSTOS, tree code 2, which is why button.arbol() returns 2
        // further down.
        d->ElegirArbol(1);
        EXPECT_EQ(names(d, nullptr), QStringList({"[1 - 900] COSTO UNO"}));
        d->tree()->setCurrentIndex(d->model()->indexOf(d->model()->top(0)));
        d->Aceptar();
        return d->result();
    });
    // A tree of 0 plus the extra true argument leave the tree combo enabled, unlike the calls that
    // pass tree 1.
    button.EjecutarFrmNiveles(1, 0, "NO", true);
    EXPECT_TRUE(button.BtnOK);
    EXPECT_EQ(button.arbol(), 2);
    EXPECT_EQ(button.Niveles, (TArNiveles{0, 900, 0, 0, 0, 0, 0, 0, 0}));
}

INSTANTIATE_TEST_SUITE_P(Engines, Arbol, ::testing::Values(false, true), test::engineOf);

// Needs no server: only the button's own copy of the global levels is checked.
TEST(NivelButton, LevelsOfTheWholeTreeDialog)
{
    TBNivel b;
    EXPECT_EQ(b.size(), QSize(28, 28));
    gLoNiveles = {5, 1, 2, 3, 0, 0, 0, 0, 0};
    b.RecuperarNiveles();
    EXPECT_EQ(b.Niveles, gLoNiveles);
    // Clearing resets the global array while the button keeps the copy it already recovered, so
    // Niveles[3] is still 3.
    b.LimpiarNiveles();
    EXPECT_EQ(gLoNiveles, TArNiveles{});
    EXPECT_EQ(b.Niveles[3], 3);
}
