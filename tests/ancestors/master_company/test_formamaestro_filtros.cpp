// The master form's selection through a started screen on the stand-in server: the link's filter at
// start (matching rows, a pre-filled new record when none match, a filter that is not applied), the
// saved selections listed in the pop-up and run, the audit-date filter with its panel, messages and
// whole days, the date edits' keys and leaving, and the views.
#include "ancestors/master_company/FormaMaestro.h"

#include "components/controls/BNotas.h"
#include "components/controls/BQBE.h"
#include "components/controls/BSDBQbe.h"
#include "components/controls/BriselDBgrid.h"
#include "components/data/SClientDataSet.h"
#include "components/data/SDCOMConnection.h"
#include "components/data/SDataSource.h"
#include "lib/EmbeddedServer.h"
#include "lib/ServerDatabase.h"
#include "platform/appserver/AppServer.h"
#include "platform/core/ApplicationEnd.h"
#include "platform/core/Clock.h"
#include "platform/core/Exceptions.h"
#include "platform/core/FormatSettings.h"
#include "platform/core/ProductFolders.h"
#include "platform/data/Field.h"
#include "support/AncestorServerTest.h"
#include "support/PendingChangesTable.h"
#include "support/Support.h"
#include "support/ToolStripCheck.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFocusEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QListWidget>
#include <QScrollArea>
#include <QTableWidget>
#include <QSqlQuery>
#include <QTest>
#include <QToolButton>
#include <QUuid>
#include <gtest/gtest.h>

using namespace brisel;
using brisel::server::Engine;
using brisel::server::ServerDatabase;

namespace {

// Identifies the server that SetUp registers. The same value is written into gStServerGUID as a
// string, so the started screen's connection finds the factory registered under it.
const QUuid kGuid{0x3c2d1e0f, 0x6a7b, 0x4c8d, 0x9e, 0x0f, 0x10, 0x21, 0x32, 0x43, 0x54, 0x65};
// Used both to create the user in SetUp and as gStParUsu, and kPassword as gStParPas, so the
// session logs in as the user that was just created.
const QString kUser = QStringLiteral("FILTROS");
const QString kPassword = QStringLiteral("clave de filtros");

// A master form over employees whose fields are declared by hand, as a module program would. The
// link's filter at start is matched against these fields, so a filter naming COD_EMPL or NOM_EMPL
// can prefill a new record.
class TPantallaFiltros : public TfrmFormaMaestro {
    Q_OBJECT
public:
    // The query is built in the initialiser list, so it exists before the body adds its fields.
    // Tests that hide fields before FormCreate, such as the auditor test, rely on that.
    explicit TPantallaFiltros(QWidget *parent = nullptr) : TfrmFormaMaestro(parent), query(test::pending::employeeQuery(this, DCOMCnction))
    {
        NotasBrisel->setTituloForma(QStringLiteral("Filtros"));
        // The screen's fields, as a module program declares them (the link's filter is recognised by them).
        query->addField(QStringLiteral("COD_EMPR"), FieldType::SmallInt);
        // Declared as Float, yet the tests read it back with asInteger; for example, 77 from the
        // link filter "COD_EMPL = 77".
        query->addField(QStringLiteral("COD_EMPL"), FieldType::Float);
        query->addField(QStringLiteral("NOM_EMPL"), FieldType::String, 60);
        query->addField(QStringLiteral("ACT_USUA"), FieldType::String, 30);
        query->addField(QStringLiteral("ACT_HORA"), FieldType::DateTime);
        query->addField(QStringLiteral("ACT_ESTA"), FieldType::String, 1);
        // The data source and the selection button both point at this one query, so the grid, the
        // selection dialog and names() all see the same rows.
        dtsFrm->setDataSet(query);
        DBQbe1->setDataset(query);
    }

    SClientDataSet *query;
};

// A screen of employees whose fields come from the server (text, number and date columns).
class TPantallaSelecciones : public TfrmFormaMaestro {
    Q_OBJECT
public:
    // Declares no fields; they come from the server when the command runs. The command brings the
    // text, number and date columns that the saved-selection cases filter on.
    explicit TPantallaSelecciones(QWidget *parent = nullptr) : TfrmFormaMaestro(parent), query(new SClientDataSet(this))
    {
        NotasBrisel->setTituloForma(QStringLiteral("Selecciones"));
        query->setObjectName(QStringLiteral("CdsEmpleados"));
        query->setRemoteServer(DCOMCnction);
        query->setProviderName(QStringLiteral("DtsPBiEmple"));
        query->setSMainTable(QStringLiteral("BI_EMPLE"));
        // Every criterion in SavedSelectionsSelectWhatTheDialogSelected names one of these
        // columns. Rows are ordered by COD_EMPL unless a selection brings its own order.
        query->setCommandText(QStringLiteral("SELECT COD_EMPR, COD_EMPL, NOM_EMPL, APE_EMPL, TIP_DOCU, FEC_NACI FROM BI_EMPLE ORDER BY COD_EMPL"));
        dtsFrm->setDataSet(query);
        DBQbe1->setDataset(query);
    }

    // Created with the form as its parent.
    SClientDataSet *query;
};

// Opens a server per engine, adds a user with rights in companies 1 and 2, seeds five employees
// and registers the server. It then fills the session globals that FormCreate reads to start a
// session.
class MasterFormFiltersTest : public test::AncestorServerTest {
protected:
    // The rows must be inserted before the factory is registered and before any screen starts,
    // because the screens query them at once.
    void SetUp() override
    {
        BRISEL_OPEN_ANCESTOR_SERVER(QStringLiteral("filtros_"));
        // The user may enter companies 1 and 2, yet every expectation below lists only company 1's
        // rows. So CUATRO (company 2) is kept out by the session's company, not by the user's
        // rights.
        createUser(kUser, QStringLiteral("USUARIO DE FILTROS"), kPassword, {1, 2});
        // Changes of company 1 around the day 2024-03-10 and one of company 2 on it (times as the server
        // stamps them).
        run(QStringLiteral("INSERT INTO BI_EMPLE (COD_EMPR, COD_EMPL, NOM_EMPL, ACT_USUA, ACT_HORA, ACT_ESTA) VALUES "
                           "(1, 1, 'UNO', 'ANA', '2024-03-10 08:00:00.000', 'A'), (1, 2, 'DOS', 'ANA', '2024-03-10 23:59:59.000', 'M'), "
                           "(1, 3, 'TRES', 'LUIS', '2024-03-11 00:00:00.000', 'M'), (1, 5, 'SAN ANDRES', 'LUIS', '2024-03-09 10:00:00.000', 'A'), "
                           "(2, 4, 'CUATRO', 'ANA', '2024-03-10 12:00:00.000', 'A')"));

        // The factory builds an EmbeddedServer over the fixture's db, so sessions read and write
        // the rows inserted above.
        registerServer(kGuid, QStringLiteral("Filtros.Servidor"),
                                          [this]() -> AppServerPtr { return std::make_shared<server::EmbeddedServer>(db); });
        catchEnds();
        // Fixed at 2024-05-06 09:30, so the date panel opens with that day in both edits.
        // AuditDateFilter compares against DateToStr(2024-05-06). TearDown hands the clock back
        // with setClock({}).
        setClock([] { return QDateTime(QDate(2024, 5, 6), QTime(9, 30)); });

        gStParUsu = kUser;
        gStParPas = kPassword;
        // The session's company and rights string; the expectations show only company 1's rows.
        gStParEmp = QStringLiteral("1CSSSSSSSSS");
        gStParSrv = QStringLiteral("(embedded)");
        // Cleared so that no link filter applies unless a test sets one. HyperlinkFilterAtStart
        // sets it per case.
        gStParHpv.clear();
        gStAliasCnx = QStringLiteral("BRISEL");
        gStProtocolo = QStringLiteral("DCOM");
        // Must match kGuid and the name passed to registerServer; otherwise the connection would
        // find no server.
        gStServerGUID = kGuid.toString();
        gStServerName = QStringLiteral("Filtros.Servidor");
        gStNombProg = QStringLiteral("GNFILT");
        gSmPosTipUs = 0;
        // Starts false; ViewsAndTheAuditorsColumns expects FormCreate to turn it on for an auditor
        // user.
        gBoUsuaAudi = false;
    }

    // The clock and gStParHpv are globals that outlive the test, so both are reset before the
    // server closes.
    void TearDown() override
    {
        setClock({});
        gStParHpv.clear();
        closeServer();
    }

    // Walks from first() to eof(), leaving the cursor past the last row. A closed query gives an
    // empty list, which is how a failed selection shows up in the assertions.
    static QStringList names(SClientDataSet &q)
    {
        QStringList out;
        if (!q.active())
            return out;
        for (q.first(); !q.eof(); q.next())
            out << q.fieldByName(QStringLiteral("NOM_EMPL"))->asString().trimmed();
        return out;
    }

    // Returns the message of a thrown brisel Exception, or an empty string when the action throws
    // nothing. Exceptions of other types are not caught here.
    static QString messageOf(const std::function<void()> &action)
    {
        try {
            action();
        } catch (const Exception &e) {
            return e.message();
        }
        return {};
    }

};

// The name shared by TEST_P and INSTANTIATE_TEST_SUITE_P; the engine parameter reaches the fixture
// through AncestorServerTest.
class MasterFormFilters : public MasterFormFiltersTest {};

// Each case sets gStParHpv, builds a new form and starts it. It then checks the rows shown, a
// prefilled insert, or a refusal with a single message.
TEST_P(MasterFormFilters, HyperlinkFilterAtStart)
{
    struct Case {
        const char *filter;
        QStringList rows;       ///< the company's matching rows
        bool prefilled;         ///< nothing matched: a new record carries the filter's values
        bool refused;           ///< not applied: empty screen and a message
    };
    // Two filters match rows, two match nothing and prefill a new record from their equality
    // values, and two reach past their own AND clause, with OR or a second statement, and are
    // refused. "COD_EMPL = 4" prefills 4 even though company 2 has an employee 4.
    const Case cases[] = {
        {"AND UPPER(NOM_EMPL) = UPPER('dos')", {"DOS"}, false, false},
        {"AND NOM_EMPL = 'SAN ANDRES'", {"SAN ANDRES"}, false, false},
        {"AND COD_EMPL = 4", {}, true, false}, // company 2's row is not this company's
        {"AND NOM_EMPL = 'NADIE' AND COD_EMPL = 77", {}, true, false},
        {"AND NOM_EMPL = 'X' OR 1=1", {}, false, true},
        {"AND NOM_EMPL = 'X'; DELETE FROM BI_EMPLE", {}, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.filter);
        dialogs.shown.clear();
        // Set before the form is built, because FormCreate reads it when the session starts.
        gStParHpv = QString::fromLatin1(c.filter);
        TPantallaFiltros form;
        form.FormCreate();
        ASSERT_TRUE(form.sessionStarted());
        ASSERT_TRUE(form.query->active());
        EXPECT_FALSE(gBoParametro);
        // Exactly one message when the filter is refused and none otherwise; the joined texts are
        // printed on failure.
        EXPECT_EQ(dialogs.texts().size(), c.refused ? 1 : 0) << dialogs.texts().join('|').toStdString();
        if (c.prefilled) {
            // Nothing matched, so the query sits in Insert with zero rows, its fields carrying the
            // filter's values.
            ASSERT_EQ(form.query->state(), DataSetState::Insert);
            EXPECT_EQ(form.query->recordCount(), 0);
            if (QByteArray(c.filter).contains("NADIE")) {
                EXPECT_EQ(form.query->fieldByName(QStringLiteral("NOM_EMPL"))->asString(), QStringLiteral("NADIE"));
                EXPECT_EQ(form.query->fieldByName(QStringLiteral("COD_EMPL"))->asInteger(), 77);
            } else {
                EXPECT_EQ(form.query->fieldByName(QStringLiteral("COD_EMPL"))->asInteger(), 4);
            }
            // The insert is cancelled before the form goes out of scope, so nothing is left
            // pending.
            form.query->cancel();
        } else {
            EXPECT_EQ(form.query->state(), DataSetState::Browse);
            EXPECT_EQ(names(*form.query), c.rows);
        }
    }
    // nothing was deleted by the hostile filter
    gStParHpv.clear();
    // A form with no link filter, opened with an empty criterion, lists company 1's four rows
    // (UNO, DOS, TRES, SAN ANDRES). This shows neither refused filter removed a row.
    TPantallaFiltros form;
    form.FormCreate();
    form.DBQbe1->Kquery(QString());
    EXPECT_EQ(names(*form.query).size(), 4);
}

TEST_P(MasterFormFilters, SavedSelectionsFromThePopUp)
{
    TPantallaFiltros form;
    form.FormCreate();
    ASSERT_TRUE(form.sessionStarted());
    // the screen's folder holds two selections and a file of another kind
    const QString folder = QDir(folders.consultasFolder()).filePath(QStringLiteral("TPantallaFiltros"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const auto write = [&](const QString &name, const QByteArray &text) {
        QFile f(QDir(folder).filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    };
    // Selects names starting with D, ordered by NOM_EMPL descending; only DOS matches in company
    // 1.
    write(QStringLiteral("Nombres con D.vqd"), "[SQL]\nNOM_EMPL=D%\n[ORDER]\n1=NOM_EMPL - DESC\n");
    // Names a column the query does not have; it is used below to provoke the error.
    write(QStringLiteral("Clave.vqd"), "[SQL]\nCLAVE=1\n");
    // Not listed: only .vqd files appear, without their extension and sorted, which is why "Clave"
    // comes before "Nombres con D".
    write(QStringLiteral("nota.txt"), "x");

    // The click refills PpFiltro from the folder; the pop-up is hidden afterwards so that
    // triggering an action does not wait on the menu.
    form.TBtnFiltro->click();
    QStringList captions;
    for (QAction *a : form.PpFiltro->actions())
        captions << a->text();
    EXPECT_EQ(captions, (QStringList{QStringLiteral("Clave"), QStringLiteral("Nombres con D")}));
    form.PpFiltro->hide();

    // Index 1 is "Nombres con D" in the sorted list.
    form.PpFiltro->actions().at(1)->trigger();
    EXPECT_EQ(names(*form.query), QStringList{QStringLiteral("DOS")});

    // a selection naming a field the query lacks: the error, and the query stays closed
    EXPECT_EQ(messageOf([&] { form.MyPopupHandler(QStringLiteral("Clave")); }), QStringLiteral("CdsMaestro: Field 'CLAVE' not found"));
    // The failed selection leaves the query closed rather than showing the previous rows.
    EXPECT_FALSE(form.query->active());

    // a record in edit stops the listing before anything changes
    form.query->close();
    // Reopened with an empty criterion so that a record can be put in edit.
    form.DBQbe1->Kquery(QString());
    form.query->edit();
    // Only the first 20 characters are compared. The refusal comes before the list is rebuilt, so
    // the two actions from the earlier click are still there.
    EXPECT_EQ(messageOf([&] { form.TBtnFiltroClick(); }).left(20), QStringLiteral("Hay cambios pendient"));
    EXPECT_EQ(form.PpFiltro->actions().size(), 2);
    form.query->cancel();
}

TEST_P(MasterFormFilters, TheArrowAndTheButtonShowTheWholeListFilledAsItOpens)
{
    TPantallaFiltros form;
    form.FormCreate();
    ASSERT_TRUE(form.sessionStarted());
    form.show();
    const QString folder = QDir(folders.consultasFolder()).filePath(QStringLiteral("TPantallaFiltros"));
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const auto &[name, text] : {std::pair{"Nombres con D.vqd", "[SQL]\nNOM_EMPL=D%\n"}, std::pair{"Todos.vqd", "[SQL]\nNOM_EMPL=%\n"}}) {
        QFile f(QDir(folder).filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    QToolButton *button = form.TBtnFiltro;
    // Three pixels from the right edge hits the drop-down arrow, and four from the left hits the
    // button's face, both at mid height.
    const QPoint arrow(button->width() - 3, button->height() / 2);
    const QPoint face(4, button->height() / 2);
    const auto captions = [&] {
        QStringList out;
        for (QAction *a : form.PpFiltro->actions())
            out << a->text();
        return out;
    };
    // arrow first in a new session, then the button, then the arrow again: each time the list is on
    // screen with every saved selection, and Escape closes it
    int shown = 0;
    // Arrow, face, arrow: each path must fill and show the list, including the first use in a
    // fresh session.
    for (const QPoint &at : {arrow, face, arrow}) {
        SCOPED_TRACE(at == arrow ? "flecha" : "botón");
        QTest::mouseClick(button, Qt::LeftButton, {}, at);
        EXPECT_TRUE(form.PpFiltro->isVisible());
        EXPECT_EQ(captions(), (QStringList{QStringLiteral("Nombres con D"), QStringLiteral("Todos")}));
        shown += form.PpFiltro->isVisible() ? 1 : 0;
        // Escape on the menu closes it, so the next click starts with the list hidden.
        QTest::keyClick(form.PpFiltro, Qt::Key_Escape);
        EXPECT_FALSE(form.PpFiltro->isVisible());
    }
    EXPECT_EQ(shown, 3);

    // a selection saved while the screen is open is listed at the next opening
    QFile later(QDir(folder).filePath(QStringLiteral("A tres.vqd")));
    ASSERT_TRUE(later.open(QIODevice::WriteOnly));
    later.write("[SQL]\nNOM_EMPL=T%\n");
    // Closed, and so flushed, before the next click reads the folder.
    later.close();
    // the clerk's replay: the arrow, Down and Return run the first saved selection
    QTest::mouseClick(button, Qt::LeftButton, {}, arrow);
    ASSERT_TRUE(form.PpFiltro->isVisible());
    EXPECT_EQ(captions().first(), QStringLiteral("A tres"));
    // Down highlights the first entry and Return triggers it, running "NOM_EMPL=T%", which in
    // company 1 matches only TRES.
    QTest::keyClick(form.PpFiltro, Qt::Key_Down);
    QTest::keyClick(form.PpFiltro, Qt::Key_Return);
    EXPECT_FALSE(form.PpFiltro->isVisible());
    ASSERT_TRUE(form.query->active());
    EXPECT_EQ(names(*form.query), QStringList{QStringLiteral("TRES")});

    // a typed change: the arrow asks first, and a Cancelar shows no list and keeps the typing
    form.query->edit();
    form.query->fieldByName(QStringLiteral("NOM_EMPL"))->setAsString(QStringLiteral("TECLEADO"));
    dialogs.shown.clear();
    // Queued answer for the question the arrow asks when there are pending changes.
    dialogs.answers.push_back(DialogResult::Cancel);
    QTest::mouseClick(button, Qt::LeftButton, {}, arrow);
    // Cancelar stops before the list is shown; exactly one dialog appeared and the typing stays in
    // Edit.
    EXPECT_FALSE(form.PpFiltro->isVisible());
    EXPECT_EQ(dialogs.shown.size(), 1);
    EXPECT_EQ(form.query->state(), DataSetState::Edit);
    form.query->cancel();
}

TEST_P(MasterFormFilters, AuditDateFilter)
{
    TPantallaFiltros form;
    form.FormCreate();
    ASSERT_TRUE(form.sessionStarted());
    ASSERT_NE(form.EdtFecIfil, nullptr);
    // The panel sits outside Panel2 and is hidden until SpFiltroFecha is clicked.
    EXPECT_NE(form.PnlFecFilt->parentWidget(), form.Panel2);
    EXPECT_FALSE(form.PnlFecFilt->isVisibleTo(&form));
    EXPECT_EQ(form.EdtFecIfil->maxLength(), 10);
    EXPECT_EQ(form.EdtFecFfil->geometry(), QRect(92, 2, 87, 22));

    // The click moves the panel into Panel2 and shows it, filling both edits with the fixed
    // clock's day.
    form.SpFiltroFecha->click();
    EXPECT_EQ(form.PnlFecFilt->parentWidget(), form.Panel2);
    EXPECT_TRUE(form.PnlFecFilt->isVisibleTo(&form));
    const QString today = DateToStr(QDate(2024, 5, 6));
    EXPECT_EQ(form.EdtFecIfil->text(), today);
    EXPECT_EQ(form.EdtFecFfil->text(), today);

    const QString day = DateToStr(QDate(2024, 3, 10));
    const QString next = DateToStr(QDate(2024, 3, 11));
    // A letter O in place of a zero, an empty end date, and a start after the end are all refused
    // with the message shown.
    const struct {
        QString from, to;
        const char *message;
    } refused[] = {
        {QStringLiteral("1O/03/2024"), day, "Formato de Fecha no válido"},
        {day, QString(), "Formato de Fecha no válido"},
        {next, day, "Fechas de Auditoria inconsistentes: La fecha inicial no puede ser mayor a la final"},
    };
    // Each refusal must leave the command text as it was and keep the panel open in Panel2.
    const QString before = form.query->commandText();
    for (const auto &r : refused) {
        SCOPED_TRACE(r.message);
        form.EdtFecIfil->setText(r.from);
        form.EdtFecFfil->setText(r.to);
        EXPECT_EQ(messageOf([&] { form.SpFecFiltrClick(); }), QString::fromUtf8(r.message));
        EXPECT_EQ(form.query->commandText(), before);
        EXPECT_EQ(form.PnlFecFilt->parentWidget(), form.Panel2);
    }

    // one day is the whole day, up to the last second, in the company's rows only, by time of change
    form.EdtFecIfil->setText(day);
    form.EdtFecFfil->setText(day);
    // From the 10th to the 10th covers 08:00 (UNO) and 23:59:59 (DOS). It leaves out TRES at 00:00
    // on the 11th, SAN ANDRES on the 9th and CUATRO of company 2, ordered by time of change. A
    // successful run takes the panel out of Panel2 and hides it.
    form.SpFecFiltrClick();
    EXPECT_EQ(names(*form.query), (QStringList{QStringLiteral("UNO"), QStringLiteral("DOS")}));
    EXPECT_NE(form.PnlFecFilt->parentWidget(), form.Panel2);
    EXPECT_FALSE(form.PnlFecFilt->isVisibleTo(&form));

    form.SpFiltroFecha->click();
    form.EdtFecIfil->setText(day);
    form.EdtFecFfil->setText(next);
    // Widening the end to the 11th adds TRES at 00:00 of that day, after the other two.
    form.SpFecFiltrClick();
    EXPECT_EQ(names(*form.query), (QStringList{QStringLiteral("UNO"), QStringLiteral("DOS"), QStringLiteral("TRES")}));
}

TEST_P(MasterFormFilters, DateEditKeysAndLeaving)
{
    TPantallaFiltros form;
    form.FormCreate();
    form.SpFiltroFecha->click();
    QLineEdit *edit = form.EdtFecIfil;
    edit->clear();
    // Taken from the format settings so the expected text holds for any configured separator.
    const QChar separator = formatSettings().dateSeparator;
    // The letter, dash, space and x are dropped as typed, so "1a0", "-03 x" and "2024" become 10,
    // 03 and 2024 joined by the separator.
    QTest::keyClicks(edit, QStringLiteral("1a0") + separator + QStringLiteral("-03 x") + separator + QStringLiteral("2024"));
    EXPECT_EQ(edit->text(), QStringLiteral("10") + separator + QStringLiteral("03") + separator + QStringLiteral("2024"));
    // Backspace removes the last character: 10 characters become 9.
    QTest::keyClick(edit, Qt::Key_Backspace);
    EXPECT_EQ(edit->text().size(), 9);
    QTest::keyClick(edit, Qt::Key_Home);
    // Home then Delete removes the first character, leaving 8.
    QTest::keyClick(edit, Qt::Key_Delete);
    EXPECT_EQ(edit->text().size(), 8);

    // a whole date typed over the one shown: select all, then type; copied and pasted into the other
    const QString typed = DateToStr(QDate(2024, 3, 10));
    edit->setText(DateToStr(QDate(2024, 5, 6)));
    // Select all and then typing replaces the shown date rather than inserting into it.
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(edit, typed);
    EXPECT_EQ(edit->text(), typed);
    // Copied through the clipboard and pasted over the other edit's selected text, so both edits
    // end up holding the 10th.
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_C, Qt::ControlModifier);
    form.EdtFecFfil->setText(DateToStr(QDate(2024, 5, 6)));
    QTest::keyClick(form.EdtFecFfil, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(form.EdtFecFfil, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(form.EdtFecFfil->text(), typed);
    // Both edits now hold the 10th, so the run gives the same whole-day result as in
    // AuditDateFilter.
    form.SpFecFiltr->click();
    EXPECT_EQ(names(*form.query), (QStringList{QStringLiteral("UNO"), QStringLiteral("DOS")})) << "the filter did not run on the typed days";
    form.SpFiltroFecha->click();
    edit->clear();

    // Leaving with an invalid or empty date by Tab or mouse shows a message. Losing focus to
    // another window, or for OtherFocusReason, does not. 29/02/2024 is valid because 2024 is a
    // leap year.
    const struct {
        QString text;
        Qt::FocusReason reason;
        bool message;
    } leaving[] = {
        {QStringLiteral("31/02/2024"), Qt::TabFocusReason, true},
        {QString(), Qt::MouseFocusReason, true},
        {QStringLiteral("31/02/2024"), Qt::ActiveWindowFocusReason, false}, // another window took the focus
        {QStringLiteral("31/02/2024"), Qt::OtherFocusReason, false},        // the other edit's date was sent back
        {DateToStr(QDate(2024, 2, 29)), Qt::TabFocusReason, false},
    };
    for (const auto &l : leaving) {
        SCOPED_TRACE(l.text.toStdString());
        dialogs.shown.clear();
        edit->setText(l.text);
        // A FocusOut event with the chosen reason is sent straight to the edit, so each reason is
        // tested without moving real focus.
        QFocusEvent out(QEvent::FocusOut, l.reason);
        QApplication::sendEvent(edit, &out);
        EXPECT_EQ(dialogs.texts(), l.message ? QStringList{QStringLiteral("Formato de Fecha no Válido")} : QStringList());
    }
}

TEST_P(MasterFormFilters, ViewsAndTheAuditorsColumns)
{
    // A user of type "A" with companies 1 and 2, created directly in the server database.
    server::UserDef auditor;
    auditor.code = QStringLiteral("AUDITORA");
    auditor.name = QStringLiteral("AUDITORA");
    auditor.password = kPassword;
    auditor.type = QStringLiteral("A");
    auditor.companies = {1, 2};
    auditor.rights.insert(QStringLiteral("*"), QStringLiteral("SSSSSSSSS"));
    db->createUser(auditor);
    // The session logs in as this user instead of kUser; the rights string changes to match.
    gStParUsu = auditor.code;
    gStParEmp = QStringLiteral("1ASSSSSSSSS");
    TPantallaFiltros form;
    // Hidden before FormCreate; the expectations below still find these three fields as the last
    // visual columns once the session starts as an auditor.
    for (const char *name : {"ACT_USUA", "ACT_HORA", "ACT_ESTA"})
        form.query->fieldByName(QString::fromLatin1(name))->setVisible(false);
    form.FormCreate();
    ASSERT_TRUE(form.sessionStarted());
    ASSERT_TRUE(gBoUsuaAudi);
    auto *grid = form.findChild<TBriselDBgrid *>(QStringLiteral("DBGFrm"));
    ASSERT_NE(grid, nullptr);
    QStringList visual;
    // Walks the header in visual order, mapping each position to its logical column and then to
    // the field shown there.
    for (int v = 0; v < grid->horizontalHeader()->count(); ++v)
        if (const Field *f = grid->fieldAt(grid->horizontalHeader()->logicalIndex(v)))
            visual << f->fieldName();
    // At least three columns, so mid() takes exactly the last three.
    ASSERT_GE(visual.size(), 3);
    EXPECT_EQ(visual.mid(visual.size() - 3), (QStringList{"ACT_USUA", "ACT_HORA", "ACT_ESTA"}));

    // "Forma / Tabla", "Tabla" and a double click toggle; the selection's click shows the grid
    auto *record = form.findChild<QScrollArea *>(QStringLiteral("ScBFrm"));
    ASSERT_NE(record, nullptr);
    // The record view starts hidden; SpeedButton1 shows it and Tabla1 switches back to the grid.
    EXPECT_FALSE(record->isVisibleTo(&form));
    form.SpeedButton1->click();
    EXPECT_TRUE(record->isVisibleTo(&form));
    form.Tabla1->trigger();
    EXPECT_FALSE(record->isVisibleTo(&form));
    form.Tabla1->trigger();
    // The selection's click ends in the grid whatever view was on before.
    form.DBQbe1Click();
    EXPECT_TRUE(grid->isVisibleTo(&form));
    EXPECT_FALSE(record->isVisibleTo(&form));
}

TEST_P(MasterFormFilters, DateFormatReachesEverySelectionButton)
{
    // a selection button on another form of the application, inside a panel of it
    QWidget other;
    // A selection button on an unrelated widget, not part of the form being started.
    auto *onForm = new TBSDBQbe(new QWidget(&other));
    QCoreApplication::processEvents();
    // Requests a format update; the form's start takes up the request, leaving the flag false.
    setUpdateFormatSettings(true);
    TPantallaFiltros form;
    form.FormCreate();
    ASSERT_TRUE(form.sessionStarted());
    const QString format = form.DBQbe1->FormatoFecha();
    EXPECT_FALSE(format.isEmpty());
    EXPECT_EQ(formatSettings().shortDateFormat.text(), format);
    EXPECT_FALSE(updateFormatSettings());
    // The unrelated button reports the same date format as the form's own button, which equals the
    // settings' short date format.
    EXPECT_EQ(onForm->FormatoFecha(), format);
    // Restored so later tests start with the flag as they expect.
    setUpdateFormatSettings(true);
}

TEST_P(MasterFormFilters, SavedSelectionsSelectWhatTheDialogSelected)
{
    // Seeds varied values. UNO: PEREZ, CC, 1990-02-01. DOS: GOMEZ, CE, 1985-06-15. TRES: no
    // surname, TI, 1990-02-01. SAN ANDRES: RUIZ, CC, no birth date. SEIS in company 1 and SIETE in
    // company 2 are both PEREZ, CE, 2001-12-24.
    run(QStringLiteral("UPDATE BI_EMPLE SET APE_EMPL = 'PEREZ', TIP_DOCU = 'CC', FEC_NACI = '1990-02-01' WHERE COD_EMPR = 1 AND COD_EMPL = 1"));
    run(QStringLiteral("UPDATE BI_EMPLE SET APE_EMPL = 'GOMEZ', TIP_DOCU = 'CE', FEC_NACI = '1985-06-15' WHERE COD_EMPR = 1 AND COD_EMPL = 2"));
    run(QStringLiteral("UPDATE BI_EMPLE SET TIP_DOCU = 'TI', FEC_NACI = '1990-02-01' WHERE COD_EMPR = 1 AND COD_EMPL = 3"));
    run(QStringLiteral("UPDATE BI_EMPLE SET APE_EMPL = 'RUIZ', TIP_DOCU = 'CC' WHERE COD_EMPR = 1 AND COD_EMPL = 5"));
    run(QStringLiteral("INSERT INTO BI_EMPLE (COD_EMPR, COD_EMPL, NOM_EMPL, APE_EMPL, TIP_DOCU, FEC_NACI) VALUES "
                       "(1, 6, 'SEIS', 'PEREZ', 'CE', '2001-12-24'), (2, 7, 'SIETE', 'PEREZ', 'CE', '2001-12-24')"));
    TPantallaSelecciones form;
    form.FormCreate();
    ASSERT_TRUE(form.sessionStarted());
    // Dates are typed in the session's format, as a clerk would type them in the dialog.
    const auto date = [](int y, int m, int d) { return DateToStr(QDate(y, m, d)); };

    struct Case {
        const char *name;
        QList<std::pair<QString, QString>> criteria; ///< field, criterion as typed in the dialog
        QStringList rows;                            ///< the company's rows, sorted
    };
    // For "in (1, 6, 7)", 7 is company 2's SIETE, so only UNO and SEIS remain. On APE_EMPL,
    // "between 'A' and 'Z'" is matched as plain text and finds no row. The expression case gives
    // only SEIS, since UNO is PEREZ but has code 1.
    const Case cases[] = {
        {"number between", {{"COD_EMPL", "between 2 and 5"}}, {"DOS", "SAN ANDRES", "TRES"}},
        {"number in", {{"COD_EMPL", "in (1, 6, 7)"}}, {"SEIS", "UNO"}},
        {"number different", {{"COD_EMPL", "<> 2"}}, {"SAN ANDRES", "SEIS", "TRES", "UNO"}},
        {"number comparison", {{"COD_EMPL", ">= 3"}}, {"SAN ANDRES", "SEIS", "TRES"}},
        {"number plain", {{"COD_EMPL", "3"}}, {"TRES"}},
        {"number null", {{"COD_EMPL", "is null"}}, {}},
        {"text in", {{"TIP_DOCU", "in ('CE','CC')"}}, {"DOS", "SAN ANDRES", "SEIS", "UNO"}},
        {"text equal", {{"TIP_DOCU", "= 'TI'"}}, {"TRES"}},
        {"text different", {{"TIP_DOCU", "<> 'CC'"}}, {"DOS", "SEIS", "TRES"}},
        {"text null", {{"APE_EMPL", "IS NULL"}}, {"TRES"}},
        {"text not null", {{"APE_EMPL", "IS NOT NULL"}}, {"DOS", "SAN ANDRES", "SEIS", "UNO"}},
        {"text like", {{"NOM_EMPL", "S%"}}, {"SAN ANDRES", "SEIS"}},
        {"text plain", {{"APE_EMPL", "PEREZ"}}, {"SEIS", "UNO"}},
        {"text that only looks like an operator", {{"APE_EMPL", "between 'A' and 'Z'"}}, {}},
        {"date plain", {{"FEC_NACI", date(1990, 2, 1)}}, {"TRES", "UNO"}},
        {"date between", {{"FEC_NACI", "between '" + date(1990, 1, 1) + "' and '" + date(2001, 12, 31) + "'"}}, {"SEIS", "TRES", "UNO"}},
        {"date comparison", {{"FEC_NACI", "> '" + date(1995, 1, 1) + "'"}}, {"SEIS"}},
        {"date in", {{"FEC_NACI", "in ('" + date(1985, 6, 15) + "', '" + date(2001, 12, 24) + "')"}}, {"DOS", "SEIS"}},
        {"date null", {{"FEC_NACI", "IS NULL"}}, {"SAN ANDRES"}},
        {"an expression over two columns", {{"COD_EMPL", "expr(COD_EMPL > 1 AND APE_EMPL = 'PEREZ')"}}, {"SEIS"}},
        {"two criteria", {{"COD_EMPL", "between 1 and 5"}, {"TIP_DOCU", "in ('CC')"}}, {"SAN ANDRES", "UNO"}},
    };
    // Sorted because a selection may bring its own order; only the set of names is compared.
    const auto sortedNames = [&] {
        QStringList out = names(*form.query);
        out.sort();
        return out;
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Typed in the dialog, saved there as a new selection, and accepted.
        QString saved;
        // Clears every criterion in column 1, then fills the rows whose column 3 ends, after its
        // last dot, with the case's field. nuevaConsulta saves the selection, and the newest
        // history entry is taken as its name.
        dialogs.modalHandlers.push_back([&saved, &c](QDialog *d) {
            auto *q = qobject_cast<TBQBE *>(d);
            QTableWidget *grid = q->criteriaGrid();
            for (int r = 0; r < grid->rowCount(); ++r)
                grid->item(r, 1)->setText(QString());
            for (const auto &[field, text] : c.criteria) {
                for (int r = 0; r < grid->rowCount(); ++r) {
                    if (grid->item(r, 3)->text().section(u'.', -1) == field)
                        grid->item(r, 1)->setText(text);
                }
            }
            q->nuevaConsulta();
            saved = q->historyList()->item(q->historyList()->count() - 1)->text();
            return int(QDialog::Accepted);
        });
        // Opens the selection dialog; the modal handler above answers it and accepts.
        form.DBQbe1->Click();
        ASSERT_FALSE(saved.isEmpty());
        // The command text is printed on failure to show what the criteria became.
        ASSERT_TRUE(form.query->active()) << form.query->commandText().toStdString();
        const QStringList fromDialog = sortedNames();
        EXPECT_EQ(fromDialog, c.rows) << form.query->commandText().toStdString();

        // The same file run from "Filtros".
        form.TBtnFiltro->click();
        form.PpFiltro->hide();
        // Runs the saved file from the pop-up and compares it with what the dialog selected, so
        // both paths must agree.
        form.MyPopupHandler(saved);
        EXPECT_EQ(sortedNames(), fromDialog) << form.query->commandText().toStdString();
    }
}

TEST_P(MasterFormFilters, EveryToolOfTheTopStripWithinReach)
{
    TPantallaFiltros form;
    form.FormCreate();
    ASSERT_TRUE(form.sessionStarted());
    // the strip's tools in their order, then the company list and the picture at the right
    const QStringList tools{QStringLiteral("BNvgdrFrm"),      QStringLiteral("DBQbe1"),          QStringLiteral("NotasBrisel"),
                            QStringLiteral("SpeedButton1"),   QStringLiteral("SpeedButton2"),    QStringLiteral("SpeedButton4"),
                            QStringLiteral("spbPreview"),     QStringLiteral("spbReporte"),      QStringLiteral("SpdBttnCorreo"),
                            QStringLiteral("SpdBttnReportes"), QStringLiteral("SpdBttnGraph"),   QStringLiteral("SpBAyuda"),
                            QStringLiteral("SpExportaExcel"), QStringLiteral("spAccessExport"),  QStringLiteral("TBtnFiltro"),
                            QStringLiteral("SpFiltroFecha"),  QStringLiteral("cmbEmpresa"),      QStringLiteral("ImgBrisel")};
    // wide: the one row it always was, the company list and the picture at the right
    test::showAtWidth(&form, 1600);
    // An empty string means every tool listed can be reached.
    EXPECT_EQ(test::unreachableTools(&form, tools), "");
    EXPECT_TRUE(test::inOneRow(&form, tools));
    // The picture's right edge ends 4 pixels short of the central widget's right edge.
    EXPECT_EQ(form.ImgBrisel->mapTo(form.centralWidget(), QPoint(form.ImgBrisel->width(), 0)).x(), form.centralWidget()->width() - 4);
    // Narrows the form and checks the tools again; the date button, its panel and the grid are
    // passed to the helper.
    test::expectToolsWithinReachWhenNarrow(&form, tools, form.SpFiltroFecha, form.PnlFecFilt, form.DBGFrm);
    // the date panel runs its filter from there and closes
    const QString day = DateToStr(QDate(2024, 3, 10));
    form.EdtFecIfil->setText(day);
    form.EdtFecFfil->setText(day);
    // The run closes the panel again, as after a successful SpFecFiltrClick.
    form.SpFecFiltr->click();
    EXPECT_EQ(names(*form.query), (QStringList{QStringLiteral("UNO"), QStringLiteral("DOS")}));
    EXPECT_FALSE(form.PnlFecFilt->isVisibleTo(&form));
}

// Each test runs once per engine; the generator names the instances SQLite and PostgreSQL.
INSTANTIATE_TEST_SUITE_P(Engines, MasterFormFilters, ::testing::Values(Engine::Sqlite, Engine::Postgres),
                         [](const ::testing::TestParamInfo<Engine> &info) {
                             return info.param == Engine::Sqlite ? std::string("SQLite") : std::string("PostgreSQL");
                         });

} // namespace

#include "test_formamaestro_filtros.moc"
