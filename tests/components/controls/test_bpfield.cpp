// The lookup validation buttons: the checks of a button's description, numbering and hooking, and the
// lookup itself on the stand-in server (SQLite, and PostgreSQL when a cluster is given) over codes of
// text, number and date type.
#include "components/controls/BPField.h"
#include "components/controls/BPQuery.h"
#include "components/controls/test_arbol_world.h"
#include "components/data/SClientDataSet.h"
#include "platform/core/ApplicationEnd.h"
#include "platform/core/ApplicationForms.h"
#include "platform/core/Component.h"
#include "platform/data/ClientDataSet.h"
#include "platform/data/Field.h"

#include <QCoreApplication>
#include <QTimer>
#include <QWidget>

using namespace brisel;
using brisel::test::CountingServer;
using brisel::test::TreeWorld;

namespace {

// A connection that always reports itself connected and hands out the given server, so that
// lookups reach the counting server.
class FixedConnection : public RemoteConnection {
public:
    explicit FixedConnection(AppServerPtr server) : m_server(std::move(server)) {}
    AppServerPtr appServer() override { return m_server; }
    bool isConnected() const override { return true; }

private:
    AppServerPtr m_server;
};

// Records each request to end the application and lets the caller go on.
struct EndRecorder {
    QList<int> ends;
    ApplicationEndHandler previous;
    // Swaps in a recording handler and keeps the one it replaced; the destructor puts that one
    // back.
    EndRecorder() { previous = setApplicationEndHandler([this](int code) { ends << code; }); }
    ~EndRecorder() { setApplicationEndHandler(previous); }
};

FieldMeta meta(const char *name, FieldType type, int size = 0)
{
    FieldMeta m;
    m.name = QString::fromLatin1(name);
    m.type = type;
    m.size = size;
    return m;
}

// A screen: a window with a record of three code fields in edit, and its buttons.
struct Screen {
    QWidget form;
    // Created with the window as parent, so the dataset goes together with the screen.
    ClientDataSet *cds = new ClientDataSet(&form);
    explicit Screen(const char *name = "FrmPrueba")
    {
        form.setObjectName(QString::fromLatin1(name));
        cds->setObjectName(QStringLiteral("CdsPantalla"));
        Packet p;
        p.fields = {meta("CARGO", FieldType::String, 10), meta("CCOSTO", FieldType::Integer), meta("FECHA", FieldType::Date)};
        // One row holding old values; the CARGO value "VIEJO" is what an aborting refusal must
        // leave in place.
        p.rows = {{QString("VIEJO"), qint32(99), QDate(2000, 1, 1)}};
        cds->setData(p);
        cds->fieldByName("CARGO")->setDisplayLabel(QStringLiteral("Cargo"));
        // The record stays in edit, so tests can set values directly and trigger validation.
        cds->edit();
    }
    // Builds a validating button on this screen with one variable and one destination. The SQL is
    // split on newlines into lines, which SQL() later returns unchanged.
    TBPField *button(const char *name, const char *variable, const char *destino, const QString &sql, RemoteConnection *server = nullptr)
    {
        auto *b = new TBPField(&form);
        b->setObjectName(QString::fromLatin1(name));
        b->setValidate(true);
        b->setDataBaseName(QStringLiteral("BRISEL"));
        b->setDataSet(cds);
        b->setVariables({QString::fromLatin1(variable)});
        b->setDestino({QString::fromLatin1(destino)});
        b->setSQL(sql.split(QLatin1Char('\n')));
        b->setServidor(server);
        return b;
    }
    Field *field(const char *name) const { return cds->fieldByName(QString::fromLatin1(name)); }
};

} // namespace

// The two buttons differ in size and style, and their titles differ by a trailing space;
// Inicializar empties SQL, default values and variables.
TEST(BPFieldButtons, SizesTitlesAndInicializar)
{
    TBPField f;
    EXPECT_EQ(f.size(), QSize(24, 21));
    EXPECT_EQ(f.Titulo(), " Lista de Valores ");
    EXPECT_FALSE(f.icon().isNull());
    TBPQuery q;
    EXPECT_EQ(q.size(), QSize(28, 28));
    EXPECT_TRUE(q.autoRaise());
    EXPECT_EQ(q.Titulo(), " Lista de Valores");
    q.setSQL({"SELECT 1"});
    q.setValoresDefault({"A"});
    q.setVariables({"X"});
    q.Inicializar();
    EXPECT_TRUE(q.SQL().isEmpty());
    EXPECT_TRUE(q.ValoresDefault().isEmpty());
    EXPECT_TRUE(q.Variables().isEmpty());
}

// applicationForms lists top-level widgets in the order they were made. Erasing index 3 destroys
// F3, and only names starting with 'F' are kept, so that other widgets do not disturb the check.
TEST(BPFieldForms, ListedInCreationOrder)
{
    std::vector<std::unique_ptr<QWidget>> made;
    for (int i = 0; i < 12; ++i) {
        made.push_back(std::make_unique<QWidget>());
        made.back()->setObjectName(QStringLiteral("F%1").arg(i));
    }
    made.erase(made.begin() + 3); // a destroyed form leaves the list
    QStringList names;
    for (QWidget *w : applicationForms()) {
        if (w->objectName().startsWith(QLatin1Char('F')))
            names << w->objectName();
    }
    EXPECT_EQ(names, QStringList({"F0", "F1", "F2", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11"}));
}

// Each case spoils one part of a valid description. Installing must then show exactly that message
// once, ask to end with code 1 and hook nothing.
TEST(BPFieldInstall, FaultyDescriptionsShowTheirMessageAndEndTheApplication)
{
    struct Case {
        const char *what;
        std::function<void(TBPField &)> spoil;
        QString message;
    };
    const Case cases[] = {
        {"no database", [](TBPField &b) { b.setDataBaseName("  "); }, " Error pendiente definir nombre de base de datos en [BtnCargo]"},
        {"no dataset", [](TBPField &b) { b.setDataSet(nullptr); }, " Error pendiente definir query destino en [BtnCargo]"},
        {"lengths differ", [](TBPField &b) { b.setDestino({"CARGO", "CCOSTO"}); },
         " Error en parametrización de componente [BtnCargo] número de campos en variables y destino deben ser iguales "},
        {"both empty", [](TBPField &b) { b.setDestino({}); b.setVariables({}); },
         " Error en parametrización de componente [BtnCargo] campos en variables y destino no definidos "},
        {"missing field", [](TBPField &b) { b.setDestino({" NOHAY ", "NIESTE"}); b.setVariables({"A", "B"}); },
         " Error en parametrización de componente [BtnCargo] \r el campo [NOHAY] no fue encontrado en query [CdsPantalla]"},
        {"alias with dot", [](TBPField &b) { b.setAliasField("A.B"); },
         " Error en parametrización de componente [BtnCargo] \r caracter [.] no valido en propiedad [AliasName] "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        test::ScriptedDialogs dialogs;
        EndRecorder ends;
        Screen s;
        TBPField *b = s.button("BtnCargo", "COD_CARG", "CARGO", "SELECT COD_CARG FROM NM_CONTR");
        c.spoil(*b);
        // The handler's owner is saved before installing, to prove the failed installation left it
        // unchanged.
        const auto before = s.field("CARGO")->onValidate().owner();
        BPField::Instalar_Validacion();
        EXPECT_EQ(dialogs.texts(), QStringList({c.message}));
        EXPECT_EQ(ends.ends, QList<int>({1}));
        EXPECT_EQ(s.field("CARGO")->onValidate().owner(), before) << "nothing hooked";
    }
}

// Thirty-one buttons pass the limit of 30 named in the message; the count stops at 30.
TEST(BPFieldInstall, ThirtyFirstButtonEndsTheApplication)
{
    test::ScriptedDialogs dialogs;
    EndRecorder ends;
    Screen s;
    for (int i = 0; i < 31; ++i)
        s.button(QStringLiteral("Btn%1").arg(i).toLatin1().constData(), "COD_CARG", "CARGO", "SELECT COD_CARG FROM NM_CONTR");
    BPField::Instalar_Validacion();
    EXPECT_EQ(dialogs.texts(), QStringList({" Error se ha superado el máximo número \r de componentes lupa por aplicación [30]"}));
    EXPECT_EQ(ends.ends, QList<int>({1}));
    EXPECT_EQ(BPField::installedCount(), 30);
}

// Installing replaces the screen's own handlers and sets the field's tag to the button's number,
// 1. Deleting the button restores both handlers and tag 0, and a later change then runs each of
// them once.
TEST(BPFieldInstall, ARemovedButtonGivesItsFieldBackItsOwnHandlers)
{
    test::ScriptedDialogs dialogs;
    EndRecorder ends;
    Screen s;
    const char screenOwner = 0;
    int validated = 0, changed = 0;
    Field *f = s.field("CARGO");
    f->onValidate().set([&](Field &) { ++validated; }, &screenOwner);
    f->onChange().set([&](Field &) { ++changed; }, &screenOwner);
    TBPField *b = s.button("BtnCargo", "COD_CARG", "CARGO", "SELECT COD_CARG FROM NM_CONTR");
    BPField::Instalar_Validacion();
    ASSERT_TRUE(ends.ends.isEmpty());
    EXPECT_FALSE(f->onValidate().isOwnedBy(&screenOwner));
    EXPECT_EQ(f->tag(), 1);

    delete b;
    EXPECT_TRUE(f->onValidate().isOwnedBy(&screenOwner));
    EXPECT_TRUE(f->onChange().isOwnedBy(&screenOwner));
    EXPECT_EQ(f->tag(), 0);
    f->setValue(QStringLiteral("NUEVO"));
    EXPECT_EQ(validated, 1);
    EXPECT_EQ(changed, 1);
}

// Module programs install the validation before their event loop runs: a set-up that must end the
// program ends it as soon as the loop starts.
TEST(BPFieldInstall, AnEndAskedBeforeTheEventLoopEndsItWhenItStarts)
{
    test::ScriptedDialogs dialogs;
    // An empty handler brings back the program's default, which ends the program once the event
    // loop runs.
    const ApplicationEndHandler previous = setApplicationEndHandler({}); // the program's own default
    Screen s;
    // The destination NOHAY does not exist, so installing fails and asks for the end.
    TBPField *b = s.button("BtnCargo", "COD_CARG", "NOHAY", "SELECT COD_CARG FROM NM_CONTR");
    Q_UNUSED(b)
    BPField::Instalar_Validacion();
    EXPECT_EQ(dialogs.texts().size(), 1);
    // If the end never comes, the timer exits with 99 after 5 seconds; getting 1 proves that the
    // end asked for before exec took effect.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    guard.start(5000);
    EXPECT_EQ(QCoreApplication::exec(), 1);
    setApplicationEndHandler(previous);
}

// A button with tag 5 is skipped, so the field stays unhooked; the query button's installation
// only creates its shared dataset.
TEST(BPFieldInstall, NothingWithoutAValidatingButtonOfTagZero)
{
    test::ScriptedDialogs dialogs;
    Screen s;
    TBPField *b = s.button("BtnCargo", "COD_CARG", "CARGO", "SELECT 1");
    setTag(b, 5);
    Field *f = s.field("CARGO");
    BPField::Instalar_Validacion();
    EXPECT_FALSE(f->onValidate().isAssigned());
    EXPECT_EQ(f->tag(), 0);

    auto *q = new TBPQuery(&s.form);
    q->setValidate(true);
    BPQuery::Instalar_Validacion();
    EXPECT_NE(BPQuery::sharedDataSet(), nullptr);
    EXPECT_FALSE(f->onValidate().isAssigned()) << "the query button hooks no field";
}

namespace {

class BPFieldLookup : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        // With the parameter true the suite runs on PostgreSQL, and it is skipped unless
        // BRISEL_PG_CONNINFO is set.
        if (GetParam() && !test::pgAvailable())
            GTEST_SKIP() << "BRISEL_PG_CONNINFO is not set";
        world = std::make_unique<TreeWorld>(GetParam());
        const QString ins = QStringLiteral("INSERT INTO NM_CONTR (COD_EMPR, COD_EMPL, NRO_CONT, COD_CARG, COD_CCOS, FEC_INGR, TIP_CONT) VALUES (?, ?, 1, ?, ?, ?, ?)");
        // Two contracts belong to company 1 (GER01, AUX02) and one to company 3 (OTRO); later
        // tests accept or refuse codes by these rows.
        world->run(ins, {1, 1, QString("GER01"), 10, QDate(2020, 1, 31), QString("IND")});
        world->run(ins, {1, 2, QString("AUX02"), 20, QDate(2021, 6, 1), QString("FIJ")});
        world->run(ins, {3, 3, QString("OTRO"), 30, QDate(2022, 2, 2), QString("TMP")});
        // The counting wrapper counts fetches, so tests can prove that no statement ran.
        server = std::make_shared<CountingServer>(world->appServer);
        connection = std::make_unique<FixedConnection>(server);
    }
    int fetches() const { return server->fetches.loadRelaxed(); }

    std::unique_ptr<TreeWorld> world;
    std::shared_ptr<CountingServer> server;
    std::unique_ptr<FixedConnection> connection;
};

} // namespace

// A valid code is kept and looks up TIP_CONT ("IND" for GER01), with the assign hook, the screen's
// validate and its change handler each running once.
TEST_P(BPFieldLookup, ExistingCodeStaysAndRunsTheScreensHandlersOnce)
{
    test::ScriptedDialogs dialogs;
    Screen s;
    TBPField *b = s.button("BtnCargo", "COD_CARG", "CARGO", "SELECT COD_CARG, TIP_CONT\nFROM NM_CONTR", connection.get());
    b->setLookUpField("TIP_CONT");
    int assigns = 0, validates = 0, changes = 0;
    b->setAssignSQL([&](QObject *sender) { EXPECT_EQ(sender, b); ++assigns; });
    Field *f = s.field("CARGO");
    f->onValidate().set([&](Field &) { ++validates; });
    f->onChange().set([&](Field &) { ++changes; });
    BPField::Instalar_Validacion();
    EXPECT_EQ(f->tag(), 1);
    EXPECT_EQ(BPField::installedButton(1), b);
    // Installing takes over onChange as well, yet the screen's change handler is still called once
    // for each change.
    EXPECT_FALSE(f->onChange().isAssigned());

    f->setValue(QString("GER01"));
    EXPECT_EQ(f->value(), QVariant(QString("GER01")));
    EXPECT_EQ(b->LookUpValue(), "IND");
    EXPECT_EQ(std::tuple(assigns, validates, changes), std::tuple(1, 1, 1));
    EXPECT_TRUE(dialogs.texts().isEmpty());
    EXPECT_FALSE(BPField::validationDataSet()->active()) << "closed after each check";
    EXPECT_EQ(b->SQL(), QStringList({"SELECT COD_CARG, TIP_CONT", "FROM NM_CONTR"})) << "the button keeps its text";

    // Clearing runs no statement and empties the looked-up value.
    const int before = fetches();
    f->clear();
    EXPECT_EQ(fetches(), before);
    EXPECT_TRUE(b->LookUpValue().isEmpty());
    EXPECT_EQ(changes, 2);

    // The screen filling the field itself (tag + 1000) passes unchecked.
    f->setTag(f->tag() + BPField::kPassThroughTag);
    f->setValue(QString("NOHAY"));
    EXPECT_EQ(fetches(), before);
    EXPECT_EQ(f->value(), QVariant(QString("NOHAY")));
    EXPECT_EQ(changes, 3);
    f->setTag(1);

    // A second installation leaves the hooked field as it is: the handlers still run once each.
    BPField::Instalar_Validacion();
    EXPECT_EQ(f->tag(), 1);
    f->setValue(QString("AUX02"));
    EXPECT_EQ(b->LookUpValue(), "FIJ");
    // validates reaches 4: one each for GER01, the clear, the unchecked NOHAY and AUX02.
    EXPECT_EQ(std::tuple(validates, changes), std::tuple(4, 4));

    // A LookUpField the result lacks: message, value accepted, no stale looked-up value.
    b->setLookUpField("NO_COLU");
    f->setValue(QString("GER01"));
    EXPECT_EQ(dialogs.texts().value(0), " Error de parametrización de componente [BtnCargo] campo LookUpField [NO_COLU] no encontrado en query de consulta ");
    EXPECT_TRUE(b->LookUpValue().isEmpty());
    EXPECT_EQ(f->value(), QVariant(QString("GER01")));
}

// Codes that are missing, contain quotes or OR clauses, name a column or carry a trailing space
// are each compared as plain values and refused. Each case throws Abort, shows the message with
// the label "Cargo" and never calls the change handler.
TEST_P(BPFieldLookup, MissingAndHostileCodesAreRefused)
{
    const QString hostile[] = {"NOHAY", "'", "\" OR \"1\"=\"1", "' OR '1'='1", "COD_CARG", "GER01 "};
    for (bool abortOnError : {false, true}) {
        for (const QString &code : hostile) {
            SCOPED_TRACE((abortOnError ? "abort " : "clear ") + code.toStdString());
            test::ScriptedDialogs dialogs;
            Screen s;
            TBPField *b = s.button("BtnCargo", "COD_CARG", "CARGO", "SELECT COD_CARG FROM NM_CONTR", connection.get());
            b->setAbortOnError(abortOnError);
            int changes = 0;
            Field *f = s.field("CARGO");
            f->onChange().set([&](Field &) { ++changes; });
            BPField::Instalar_Validacion();
            EXPECT_THROW(f->setValue(code), Abort);
            EXPECT_EQ(dialogs.texts(), QStringList({" Valor para campo [Cargo] no valido "}));
            // With abortOnError the old value "VIEJO" stays; without it the field is cleared to
            // NULL.
            EXPECT_EQ(f->value(), abortOnError ? QVariant(QString("VIEJO")) : QVariant());
            EXPECT_EQ(changes, 0);
        }
    }
}

// The alias " C " is trimmed and prefixed to the numeric or date column. The good values match the
// AUX02 row, and each bad value is one past it; a refused value leaves the field NULL.
TEST_P(BPFieldLookup, NumberAndDateCodesWithAlias)
{
    struct Case {
        const char *field;
        const char *column;
        QVariant good, bad;
    };
    const Case cases[] = {
        {"CCOSTO", "COD_CCOS", qint32(20), qint32(21)},
        {"FECHA", "FEC_INGR", QDate(2021, 6, 1), QDate(2021, 6, 2)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.field);
        test::ScriptedDialogs dialogs;
        Screen s;
        TBPField *b = s.button("BtnCodigo", c.column, c.field, "SELECT C.COD_CARG FROM NM_CONTR C", connection.get());
        b->setAliasField(" C ");
        b->setLookUpField("COD_CARG");
        BPField::Instalar_Validacion();
        Field *f = s.field(c.field);
        f->setValue(c.good);
        EXPECT_EQ(f->value(), c.good);
        EXPECT_EQ(b->LookUpValue(), "AUX02");
        EXPECT_THROW(f->setValue(c.bad), Abort);
        EXPECT_TRUE(f->isNull());
        EXPECT_EQ(dialogs.texts().size(), 1);
    }
}

// Had the code check been added without grouping, "COD_EMPR = 1 OR COD_EMPR = 2 AND ..." would
// pass any code for company 1. ORDER BY must also stay at the end of the statement.
TEST_P(BPFieldLookup, ConditionJoinsAnExistingWhereAsAWhole)
{
    test::ScriptedDialogs dialogs;
    Screen s;
    s.button("BtnCargo", "COD_CARG", "CARGO",
             "SELECT COD_CARG FROM NM_CONTR\nWHERE COD_EMPR = 1 OR COD_EMPR = 2\nORDER BY COD_CARG", connection.get());
    BPField::Instalar_Validacion();
    Field *f = s.field("CARGO");
    f->setValue(QString("AUX02"));
    EXPECT_EQ(f->value(), QVariant(QString("AUX02")));
    EXPECT_THROW(f->setValue(QString("OTRO")), Abort) << "a company-3 code must not pass through the OR";
}

// Buttons are numbered in installation order, each field's tag takes its button's number, and each
// lookup uses only its own WHERE.
TEST_P(BPFieldLookup, TwoScreensNumberTheirButtonsAndUseTheirOwnQuery)
{
    test::ScriptedDialogs dialogs;
    Screen first("FrmUno");
    Screen second("FrmDos");
    TBPField *b1 = first.button("BtnUno", "COD_CARG", "CARGO", "SELECT COD_CARG FROM NM_CONTR WHERE COD_EMPR = 1", connection.get());
    TBPField *b2 = second.button("BtnDos", "COD_CARG", "CARGO", "SELECT COD_CARG FROM NM_CONTR WHERE COD_EMPR = 3", connection.get());
    BPField::Instalar_Validacion();
    EXPECT_EQ(BPField::installedCount(), 2);
    EXPECT_EQ(BPField::installedButton(1), b1);
    EXPECT_EQ(BPField::installedButton(2), b2);
    EXPECT_EQ(first.field("CARGO")->tag(), 1);
    EXPECT_EQ(second.field("CARGO")->tag(), 2);
    first.field("CARGO")->setValue(QString("GER01"));
    second.field("CARGO")->setValue(QString("OTRO"));
    EXPECT_THROW(first.field("CARGO")->setValue(QString("OTRO")), Abort);
    EXPECT_THROW(second.field("CARGO")->setValue(QString("GER01")), Abort);
}

// Names each instance after its engine, so the results show which one ran.
INSTANTIATE_TEST_SUITE_P(Engines, BPFieldLookup, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "PostgreSQL" : "SQLite"; });
