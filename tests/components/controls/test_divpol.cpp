// The political-division picker and its button on the stand-in server (SQLite, and PostgreSQL when a
// cluster is given), over two countries whose department and municipality codes repeat.
#include "components/controls/BsDivPol.h"
#include "components/controls/FrmPolitica.h"
#include "components/controls/test_arbol_world.h"
#include "platform/data/ClientDataSet.h"
#include "platform/data/DataSource.h"
#include "platform/data/Field.h"
#include "support/Support.h"

#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QTreeView>

using namespace brisel;
using brisel::test::TreeWorld;

namespace {

// Seeds two countries, 57 and 58, whose department codes 5 and 11 and municipality 1 under
// department 11 exist in both. A lookup that ignores the country would therefore land on the wrong
// node. In each row a municipality of 0 names the department and a locality of 0 names the
// municipality; for example 57/11/0/0 is BOGOTA D.C. and 57/11/1/0 is BOGOTA.
void seedDivision(TreeWorld &w)
{
    w.run("INSERT INTO GN_PAISE (COD_PAIS, NOM_PAIS) VALUES (57, 'COLOMBIA')");
    w.run("INSERT INTO GN_PAISE (COD_PAIS, NOM_PAIS) VALUES (58, 'VENEZUELA')");
    const QList<QVariantList> rows = {
        {57, 5, 0, 0, "ANTIOQUIA"},   {57, 5, 1, 0, "MEDELLIN"},  {57, 11, 0, 0, "BOGOTA D.C."}, {57, 11, 1, 0, "BOGOTA"},
        {57, 11, 1, 1, "USAQUEN"},    {57, 11, 1, 2, "CHAPINERO"}, {57, 11, 2, 0, "SAN TORO"},   {58, 11, 0, 0, "FALCON"},
        {58, 11, 1, 0, "TORONTO"},    {58, 5, 0, 0, "ZULIA"},      {58, 5, 1, 0, "MARACAIBO"},
    };
    // Each row's five values bind to the placeholders in column order.
    for (const QVariantList &r : rows)
        w.run("INSERT INTO GN_DIVIP (COD_PAIS, COD_DPTO, COD_MPIO, COD_LOCA, NOM_MPIO) VALUES (?, ?, ?, ?, ?)", r);
}

// Names from the top down to a node ("COLOMBIA/BOGOTA D.C./BOGOTA").
QString pathOf(const LazyTreeNode *n)
{
    QStringList names;
    // Walks the parent pointers up to the root and prepends each name, so the country comes first;
    // a null node gives an empty string.
    for (; n; n = n->parent)
        names.prepend(n->text);
    return names.join(u'/');
}

// Only direct children that are already loaded are listed. An empty result is how the tests tell
// an unopened node from an opened one.
QStringList childNames(const LazyTreeNode *n)
{
    QStringList out;
    for (const auto &c : n->children)
        out << c->text;
    return out;
}

LazyTreeNode *byPath(TFrmPolitica *d, const QString &path)
{
    // Only nodes the model has already loaded are visited. Callers must open the ancestors first,
    // as the double clicks before each byPath call do.
    for (LazyTreeNode *n = d->model()->firstNode(); n; n = d->model()->nextInOrder(n)) {
        if (pathOf(n) == path)
            return n;
    }
    // Records the failure and returns null; the caller's next use of the node then fails too.
    ADD_FAILURE() << "no node " << path.toStdString();
    return nullptr;
}

// Country, department, municipality and locality, in the order CapturaDivision2 takes them.
struct Codes {
    qint16 p = 0, d = 0, m = 0, l = 0;
    bool operator==(const Codes &o) const { return p == o.p && d == o.d && m == o.m && l == o.l; }
};
// Lets gtest print both sides of a failed comparison of codes as p/d/m/l.
std::ostream &operator<<(std::ostream &os, const Codes &c) { return os << c.p << '/' << c.d << '/' << c.m << '/' << c.l; }

// The parameter picks the engine: false builds the world on SQLite and true on PostgreSQL.
class DivPol : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        // Without a PostgreSQL connection the true case is skipped instead of failing, and each
        // test then gets a freshly seeded world.
        if (GetParam() && !test::pgAvailable())
            GTEST_SKIP() << "BRISEL_PG_CONNINFO is not set";
        world = std::make_unique<TreeWorld>(GetParam());
        seedDivision(*world);
    }

    // Opens the picker on `start`, lets `drive` work on it and answers with what it returns.
    std::pair<bool, Codes> pick(Codes start, std::function<int(TFrmPolitica *)> drive)
    {
        // The handler is queued before the picker runs modally. When the dialog opens, it receives
        // the dialog and returns the result code that closes it.
        dialogs.modalHandlers.push_back([drive](QDialog *dlg) { return drive(qobject_cast<TFrmPolitica *>(dlg)); });
        TFrmPolitica picker;
        // The tests expect the chosen codes back in start; for example, picking from all zeros and
        // accepting BOGOTA returns 57/11/1/0, so the call writes into the four codes.
        const bool ok = picker.CapturaDivision2(world->appServer, start.p, start.d, start.m, start.l);
        return {ok, start};
    }

    std::unique_ptr<TreeWorld> world;
    test::ScriptedDialogs dialogs;
};

} // namespace

TEST_P(DivPol, ExpandingAddsOnlyTheOwnChildrenAndEachOnce)
{
    pick({}, [](TFrmPolitica *d) {
        EXPECT_EQ(d->model()->topCount(), 2);
        LazyTreeNode *co = d->BuscarPadre(u'P', 57, 0, 0, 0);
        // The node offers an expander before its children are fetched.
        EXPECT_TRUE(d->tree()->model()->hasChildren(d->model()->indexOf(co))); // offered before loading
        d->AgregarNodos(co);
        // A second expansion adds no duplicates.
        d->AgregarNodos(co);
        EXPECT_EQ(childNames(co), QStringList({"ANTIOQUIA", "BOGOTA D.C."}));
        // Only one level is loaded per expansion.
        for (const auto &c : co->children)
            EXPECT_TRUE(c->children.empty());
        // A view's fetch on opening goes through the same road and adds nothing more.
        d->model()->fetchMore(d->model()->indexOf(co));
        EXPECT_EQ(co->children.size(), 2u);
        LazyTreeNode *bog = d->BuscarPadre(u'D', 57, 11, 0, 0);
        // A department that has not been opened still reports that more can be fetched.
        EXPECT_TRUE(d->model()->canFetchMore(d->model()->indexOf(bog)));
        d->model()->fetchMore(d->model()->indexOf(bog));
        // Only Colombia's department 11 is filled. TORONTO, which sits under Venezuela's
        // department 11, stays out.
        EXPECT_EQ(childNames(bog), QStringList({"BOGOTA", "SAN TORO"}));
        // A municipality without localities loses its expander once opened.
        LazyTreeNode *san = d->BuscarPadre(u'M', 57, 11, 2, 0);
        d->AgregarNodos(san);
        // Once it is known to have no localities, the municipality stops reporting children.
        EXPECT_FALSE(d->model()->hasChildren(d->model()->indexOf(san)));
        return int(QDialog::Rejected);
    });
}

TEST_P(DivPol, OpeningOnCodesPositionsTheTree)
{
    pick({57, 11, 1, 0}, [](TFrmPolitica *d) {
        LazyTreeNode *f = d->focused();
        EXPECT_EQ(pathOf(f), "COLOMBIA/BOGOTA D.C./BOGOTA");
        EXPECT_TRUE(d->tree()->selectionModel()->isSelected(d->model()->indexOf(f)));
        // Localities come in name order: CHAPINERO (code 2) before USAQUEN (code 1).
        EXPECT_EQ(childNames(f), QStringList({"CHAPINERO", "USAQUEN"}));
        EXPECT_TRUE(d->gBoLocalidad);
        // Opening on codes loads only the path to them, and the other country stays unopened.
        EXPECT_TRUE(d->BuscarPadre(u'P', 58, 0, 0, 0)->children.empty());
        return int(QDialog::Rejected);
    });
    pick({57, 0, 0, 0}, [](TFrmPolitica *d) {
        LazyTreeNode *f = d->focused();
        EXPECT_EQ(pathOf(f), "COLOMBIA");
        // Starting on a country loads its departments but nothing beneath them.
        EXPECT_EQ(f->children.size(), 2u);
        for (const auto &c : f->children)
            EXPECT_TRUE(c->children.empty());
        return int(QDialog::Rejected);
    });
    // Codes of the other country reach its own municipality, not the first one with those codes.
    const auto [ok, codes] = pick({58, 11, 1, 0}, [](TFrmPolitica *d) {
        EXPECT_EQ(pathOf(d->focused()), "VENEZUELA/FALCON/TORONTO");
        // A municipality without localities is accepted here, so the result becomes accepted.
        d->Aceptar();
        return d->result();
    });
    EXPECT_TRUE(ok);
    EXPECT_EQ(codes, (Codes{58, 11, 1, 0}));
}

TEST_P(DivPol, SearchRunsThroughBothCountriesUnderTheRightParents)
{
    const auto [ok, codes] = pick({57, 11, 1, 0}, [this](TFrmPolitica *d) {
        // The match ignores case: "toro" finds SAN TORO and TORONTO.
        d->filtro()->setText("toro");
        d->Buscar();
        EXPECT_EQ(pathOf(d->focused()), "COLOMBIA/BOGOTA D.C./SAN TORO");
        EXPECT_TRUE(d->btnSiguiente()->isEnabled());
        d->BuscarSiguiente();
        // The next match lies in the other country, whose branch the search loads under its own
        // parents.
        EXPECT_EQ(pathOf(d->focused()), "VENEZUELA/FALCON/TORONTO");
        EXPECT_TRUE(test::messages(dialogs).isEmpty());
        d->BuscarSiguiente();
        // Past the last match a message is shown and the focus stays on that match.
        EXPECT_EQ(test::messages(dialogs), QStringList({"No se han encontrado más coincidencias."}));
        EXPECT_EQ(pathOf(d->focused()), "VENEZUELA/FALCON/TORONTO");
        // Loading branches during the search leaves Colombia's department 11 with its two children
        // and no duplicates.
        EXPECT_EQ(childNames(d->BuscarPadre(u'D', 57, 11, 0, 0)), QStringList({"BOGOTA", "SAN TORO"}));
        // Without localities a municipality is taken at the first double click.
        d->DobleClick(d->focused());
        return d->result();
    });
    EXPECT_TRUE(ok);
    EXPECT_EQ(codes, (Codes{58, 11, 1, 0}));
}

TEST_P(DivPol, NoMatchMessagesAndBlankFilter)
{
    pick({}, [this](TFrmPolitica *d) {
        // A filter of only spaces searches nothing and raises no message.
        d->filtro()->setText("   ");
        d->Buscar();
        d->BuscarSiguiente();
        EXPECT_TRUE(test::messages(dialogs).isEmpty());
        d->filtro()->setText("NARNIA");
        d->Buscar();
        EXPECT_EQ(test::messages(dialogs), QStringList({"No se han encontrado coincidencias."}));
        // After a failed search there is nothing to step to, so the next button is disabled.
        EXPECT_FALSE(d->btnSiguiente()->isEnabled());
        // A quote in the text is a value, not SQL.
        d->filtro()->setText("O'");
        d->Buscar();
        // The quote is treated as text and ends in a second no-match message, not an error.
        EXPECT_EQ(test::messages(dialogs).size(), 2);
        return int(QDialog::Rejected);
    });
}

TEST_P(DivPol, AcceptanceRules)
{
    // "&Aceptar" on a department keeps the picker open.
    auto r = pick({57, 11, 0, 0}, [this](TFrmPolitica *d) {
        EXPECT_EQ(pathOf(d->focused()), "COLOMBIA/BOGOTA D.C.");
        // A department is refused: the result stays rejected and the picker reports it.
        d->btnAceptar()->click();
        EXPECT_EQ(d->result(), int(QDialog::Rejected));
        EXPECT_EQ(test::messages(dialogs), QStringList({"Debe seleccionar un Municipio o Localidad Válidos."}));
        return int(QDialog::Rejected);
    });
    EXPECT_FALSE(r.first);
    // A cancelled pick returns all four codes as zero, even though it started on 57/11/0/0.
    EXPECT_EQ(r.second, (Codes{0, 0, 0, 0}));

    // A municipality with localities: the first double click opens it, the second takes it.
    r = pick({}, [](TFrmPolitica *d) {
        // Double clicks on the country and the department open them, so byPath can reach the
        // loaded nodes below.
        d->DobleClick(d->BuscarPadre(u'P', 57, 0, 0, 0));
        d->DobleClick(byPath(d, "COLOMBIA/BOGOTA D.C."));
        EXPECT_EQ(d->result(), int(QDialog::Rejected));
        LazyTreeNode *bog = byPath(d, "COLOMBIA/BOGOTA D.C./BOGOTA");
        // The first double click on a municipality that has localities loads them and keeps the
        // picker open.
        d->DobleClick(bog);
        EXPECT_EQ(d->result(), int(QDialog::Rejected));
        EXPECT_EQ(bog->children.size(), 2u);
        // The second double click on the same opened node accepts it.
        d->DobleClick(bog);
        return d->result();
    });
    EXPECT_TRUE(r.first);
    EXPECT_EQ(r.second, (Codes{57, 11, 1, 0}));

    // A locality is taken at once.
    r = pick({57, 11, 1, 2}, [](TFrmPolitica *d) {
        EXPECT_EQ(pathOf(d->focused()), "COLOMBIA/BOGOTA D.C./BOGOTA/CHAPINERO");
        d->DobleClick(d->focused());
        return d->result();
    });
    EXPECT_EQ(r.second, (Codes{57, 11, 1, 2}));
}

namespace {

// A record with an address, bound to a division button.
struct AddressScreen {
    // One record, 57/11/1/0, whose four code fields are SmallInt, plus a name that must survive a
    // pick.
    explicit AddressScreen(AppServerPtr server)
    {
        for (const char *name : {"PAIS", "DPTO", "MPIO", "LOCA"})
            ds.fieldDefs().add(QString::fromLatin1(name), FieldType::SmallInt, 0);
        ds.fieldDefs().add("NOMBRE", FieldType::String, 20);
        ds.createDataSet();
        ds.appendRecord({57, 11, 1, 0, "ANA"});
        ds.setAppServer(std::move(server));
        source.setDataSet(&ds);
        // The spaced name still has to resolve to DPTO, since the picker opens on department 11 of
        // the record.
        button.setCampos({"PAIS", " DPTO ", "MPIO", "LOCA"});
        button.setDataSource(&source);
    }
    QString codes() const
    {
        QStringList out;
        for (const char *name : {"PAIS", "DPTO", "MPIO", "LOCA"})
            out << ds.fieldByName(QString::fromLatin1(name))->asString();
        // Joins the four codes with '/', as in "57/11/1/0".
        return out.join(u'/');
    }
    ClientDataSet ds;
    DataSource source;
    TBsDivPol button;
};

// Every fetch throws, so the button's first read of the division fails.
class FailingServer : public AppServer {
public:
    Packet fetch(const QString &, const QString &, const Params &) override { throw Exception("Servidor no disponible"); }
    ApplyResult apply(const QString &, const QString &, const Delta &, int) override { return {}; }
    qint64 execute(const QString &, const QString &, const Params &) override { return 0; }
    QVariant call(const QString &, QVariantList &) override { return {}; }
};

// Returns the message of the Exception that Click throws, or an empty string when it does not
// throw.
QString clickMessage(TBsDivPol &b)
{
    try {
        b.Click();
    } catch (const Exception &e) {
        return e.message();
    }
    return {};
}

} // namespace

TEST_P(DivPol, ButtonWritesTheChosenCodesAndCancelChangesNothing)
{
    AddressScreen s(world->appServer);
    // The button has a fixed size of 28 by 28.
    EXPECT_EQ(s.button.size(), QSize(28, 28));
    dialogs.modalHandlers.push_back([](QDialog *dlg) {
        auto *d = qobject_cast<TFrmPolitica *>(dlg);
        EXPECT_EQ(pathOf(d->focused()), "COLOMBIA/BOGOTA D.C./BOGOTA"); // opened on the record's codes
        return int(QDialog::Rejected);
    });
    // Cancelling neither throws nor puts the record into editing.
    EXPECT_EQ(clickMessage(s.button), QString());
    EXPECT_EQ(s.ds.state(), DataSetState::Browse);
    EXPECT_EQ(s.codes(), "57/11/1/0");

    dialogs.modalHandlers.push_back([](QDialog *dlg) {
        auto *d = qobject_cast<TFrmPolitica *>(dlg);
        d->DobleClick(byPath(d, "COLOMBIA/BOGOTA D.C./BOGOTA/USAQUEN"));
        return d->result();
    });
    EXPECT_EQ(clickMessage(s.button), QString());
    // The chosen codes are written in edit mode and left unposted.
    EXPECT_EQ(s.ds.state(), DataSetState::Edit);
    EXPECT_EQ(s.codes(), "57/11/1/1");
    // Only the four code fields change.
    EXPECT_EQ(s.ds.fieldByName("NOMBRE")->asString(), "ANA");
}

// Runs every DivPol test once per engine, named by engineOf.
INSTANTIATE_TEST_SUITE_P(Engines, DivPol, ::testing::Values(false, true), test::engineOf);

TEST(DivPolButton, MessagesAndTheWrapper)
{
    test::ScriptedDialogs dialogs;
    TBsDivPol bare;
    // Each missing piece has its own message, checked from the outside in: data source, then
    // dataset, then server.
    EXPECT_EQ(clickMessage(bare), "No se ha asociado un Datasource.");
    DataSource empty;
    bare.setDataSource(&empty);
    EXPECT_EQ(clickMessage(bare), "El Datasource asociado no posee un dataset asignado");

    AddressScreen noServer(nullptr);
    EXPECT_EQ(clickMessage(noServer.button), "No se ha asociado un servidor DCOM válido");

    AddressScreen failing(std::make_shared<FailingServer>());
    // The server's error is wrapped in the button's prefix, and the record is left as it was.
    EXPECT_EQ(clickMessage(failing.button), "Error asignando División Política: Servidor no disponible");
    EXPECT_EQ(failing.ds.state(), DataSetState::Browse);
    EXPECT_EQ(failing.codes(), "57/11/1/0");
    // A click shows the message instead of throwing through Qt.
    failing.button.click();
    EXPECT_EQ(test::messages(dialogs), QStringList({"Error asignando División Política: Servidor no disponible"}));
}
