// The sample program: the built program writes its screenshot on a fresh data folder, also against
// brisel-appserver on PostgreSQL (and its help without a display); the screen opens only with the
// menu's launch token; an edit made through its grid reaches the database together with its audit
// row; a refused save keeps every other employee as it was; an insert takes the working company;
// pending typing is saved or dropped only as the user answers.
#include "DemoData.h"
#include "DemoScreen.h"

#include "components/controls/BNavegador.h"
#include "components/controls/BSDBQbe.h"
#include "components/controls/BriselDBgrid.h"
#include "components/controls/BsCmbCodigo.h"
#include "components/data/SClientDataSet.h"
#include "lib/EmbeddedServer.h"
#include "platform/core/Exceptions.h"
#include "platform/core/QtTranslation.h"
#include "platform/core/RegistryStore.h"
#include "platform/core/Session.h"
#include "platform/data/DataSetModel.h"
#include "platform/data/ReconcileErrorDialog.h"
#include "support/Support.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QFileInfo>
#include <QProcess>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTcpServer>
#include <QLabel>
#include <algorithm>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace brisel;

namespace {

QList<QVariantList> rows(server::ServerDatabase &db, const QString &sql, const QVariantList &values = {})
{
    QList<QVariantList> out;
    QSqlDatabase c = db.openConnection();
    {
        QSqlQuery q(c);
        server::runStatement(q, sql, values);
        while (q.next()) {
            QVariantList row;
            for (int i = 0; i < q.record().count(); ++i)
                row << q.value(i);
            out << row;
        }
    }
    server::ServerDatabase::closeConnection(c);
    return out;
}

TEST(Demo, ScreenshotOnAFreshDataFolder)
{
    QTemporaryDir dir;
    const QString shot = dir.filePath(QStringLiteral("pantalla.png"));
    // The demo runs as a separate process on the offscreen platform. Its runtime folder and data
    // folder sit inside the temporary directory, so the data folder starts empty.
    QProcess demo;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.path());
    demo.setProcessEnvironment(env);
    demo.start(QStringLiteral(BRISEL_DEMO_PROGRAM),
               {QStringLiteral("--screenshot"), shot, QStringLiteral("--data-dir"), dir.filePath(QStringLiteral("datos"))});
    ASSERT_TRUE(demo.waitForStarted(30000));
    // The wait is bounded, and a run that does not end is killed before the assertion fails, so no
    // demo process outlives the test.
    const bool finished = demo.waitForFinished(180000);
    if (!finished)
        demo.kill();
    ASSERT_TRUE(finished) << "the demo did not finish";
    EXPECT_EQ(demo.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(demo.exitCode(), 0) << demo.readAllStandardError().toStdString();
    // The screenshot must exist, load as an image and be at least 600 pixels wide, and the
    // embedded database file must have been created in the data folder.
    ASSERT_GT(QFileInfo(shot).size(), 0);
    const QImage image(shot);
    EXPECT_FALSE(image.isNull());
    EXPECT_GE(image.width(), 600);
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral("datos/brisel-demo.db"))));
}

TEST(Demo, ScreenshotEndsWhenTheStartIsRefused)
{
    // Offscreen, every box of the refused start goes to standard error with its default answer; the run
    // ends with the screen as it stands and says the start was refused.
    const struct {
        const char *name, *sql, *told;
    } cases[] = {
        {"blocked user", "UPDATE GN_USUAR SET EST_USUA = 'B' WHERE COD_USUA = 'DEMO'", "Brisel\nEl usuario DEMO está bloqueado."},
        {"user without companies", "DELETE FROM GN_UEMPR WHERE COD_USUA = 'DEMO'",
         "El Usuario \"DEMO\" no tiene permisos para la(s) empresa(s) del sistema."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString data = dir.filePath(QStringLiteral("datos"));
        {
            // The data folder is seeded in this process and changed by the case's statement. The
            // server registration is dropped and the handle released at the block's end, before
            // the demo process opens the same folder.
            auto db = demo::openDemoDatabase(data);
            rows(*db, QString::fromLatin1(c.sql));
            server::unregisterEmbeddedServer();
        }
        const QString shot = dir.filePath(QStringLiteral("pantalla.png"));
        QProcess demo;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.path());
        demo.setProcessEnvironment(env);
        demo.start(QStringLiteral(BRISEL_DEMO_PROGRAM), {QStringLiteral("--screenshot"), shot, QStringLiteral("--data-dir"), data});
        ASSERT_TRUE(demo.waitForStarted(30000));
        const bool finished = demo.waitForFinished(120000);
        if (!finished)
            demo.kill();
        ASSERT_TRUE(finished) << "the demo waited for an answer";
        const QString told = QString::fromUtf8(demo.readAllStandardError());
        EXPECT_EQ(demo.exitStatus(), QProcess::NormalExit);
        // A refused start still exits normally but with a nonzero code. It reports the refusal on
        // standard error without "Operation aborted", and still writes the screenshot.
        EXPECT_NE(demo.exitCode(), 0);
        EXPECT_TRUE(told.contains(QString::fromUtf8(c.told))) << told.toStdString();
        EXPECT_FALSE(told.contains(QStringLiteral("Operation aborted"))) << told.toStdString();
        EXPECT_FALSE(QImage(shot).isNull());
    }
}

// Members are built in declaration order, so the format settings, product folders and scripted
// dialogs are in place before SetUp opens the demo database inside dir. TearDown drops the
// embedded server registration after each test.
class DemoScreenTest : public ::testing::Test {
protected:
    void SetUp() override { db = demo::openDemoDatabase(dir.filePath(QStringLiteral("datos"))); }
    void TearDown() override { server::unregisterEmbeddedServer(); }

    test::FormatSettingsGuard format;
    test::TempProductFolder folders;
    // Records every dialog shown (kind, caption, text) and answers from the queued answers and
    // modal handlers the tests push onto it.
    test::ScriptedDialogs dialogs;
    QTemporaryDir dir;
    std::shared_ptr<server::ServerDatabase> db;
};

TEST_F(DemoScreenTest, OpensTheCompanysEmployees)
{
    // The seed holds 300 employees spread over 5 companies.
    EXPECT_EQ(rows(*db, QStringLiteral("SELECT COUNT(*) FROM BI_EMPLE")).value(0).value(0).toInt(), 300);
    EXPECT_EQ(rows(*db, QStringLiteral("SELECT COUNT(*) FROM GN_EMPRE")).value(0).value(0).toInt(), 5);
    // a second opening adds nothing, also where the user deleted rows of the seed
    db = demo::openDemoDatabase(dir.filePath(QStringLiteral("datos")));
    EXPECT_EQ(rows(*db, QStringLiteral("SELECT COUNT(*) FROM BI_EMPLE")).value(0).value(0).toInt(), 300);
    // Company 4 and the 15 employees of company 3 are deleted, then the database is reopened after
    // the registration is dropped. That leaves 4 companies and 285 employees: a reopening does not
    // put seed rows back.
    rows(*db, QStringLiteral("DELETE FROM GN_EMPRE WHERE COD_EMPR = 4"));
    rows(*db, QStringLiteral("DELETE FROM BI_EMPLE WHERE COD_EMPR = 3"));
    server::unregisterEmbeddedServer();
    db = demo::openDemoDatabase(dir.filePath(QStringLiteral("datos")));
    EXPECT_EQ(rows(*db, QStringLiteral("SELECT COUNT(*) FROM GN_EMPRE")).value(0).value(0).toInt(), 4);
    EXPECT_EQ(rows(*db, QStringLiteral("SELECT COUNT(*) FROM BI_EMPLE")).value(0).value(0).toInt(), 285);

    DemoScreen screen;
    screen.start(demo::demoUser(), demo::demoPassword());
    // The screen loads 240 rows, fewer than the 285 in the table, and its grid starts on the first
    // row.
    EXPECT_EQ(screen.dataSet()->recordCount(), 240);
    EXPECT_EQ(screen.grid()->model()->rowCount(), 240);
    EXPECT_EQ(screen.grid()->currentIndex().row(), 0);
    // the record view (a double click on the grid) shows the current employee, and follows the grid
    const auto surname = [&] { return screen.dataSet()->findField(QStringLiteral("APE_EMPL"))->displayText(); };
    const auto shown = [&](const QString &text) {
        const QList<QLabel *> labels = screen.findChildren<QLabel *>();
        return std::any_of(labels.begin(), labels.end(), [&](const QLabel *l) { return l->text() == text; });
    };
    EXPECT_TRUE(shown(surname())) << surname().toStdString();
    // After moving the dataset three records on, a label shows the new current surname.
    screen.dataSet()->moveBy(3);
    EXPECT_TRUE(shown(surname())) << surname().toStdString();
    EXPECT_FALSE(shown(QStringLiteral("Usuario:")));
    // the stamps' columns are an auditor's: the demo user is none
    const auto titles = [&] {
        QStringList out;
        for (int c = 0; c < screen.grid()->model()->columnCount(); ++c)
            out << screen.grid()->model()->headerData(c, Qt::Horizontal).toString();
        return out;
    };
    // The audit columns stay out of the grid on both passes, after the opening and after Kquery
    // reruns the selection.
    for (int pass = 0; pass < 2; ++pass) {
        EXPECT_TRUE(titles().contains(QStringLiteral("Apellidos")));
        for (const char *audit : {"Usuario", "Actualizado", "Estado"})
            EXPECT_FALSE(titles().contains(QString::fromLatin1(audit))) << audit;
        screen.DBQbe1->Kquery(QString()); // and again after the selection runs anew
    }

    // A wrong password makes start throw the login message instead of opening the screen.
    DemoScreen refused;
    try {
        refused.start(demo::demoUser(), QStringLiteral("otra clave"));
        ADD_FAILURE() << "logged in with a wrong password";
    } catch (const Exception &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Error al iniciar sesión: Usuario o clave no válidos."));
    }
}

TEST_F(DemoScreenTest, EditThroughTheGridWritesTheRowAndItsAuditRow)
{
    DemoScreen screen;
    screen.start(demo::demoUser(), demo::demoPassword());
    screen.show();
    TBriselDBgrid *grid = screen.grid();
    // The column is found from the field, so the test does not depend on column order. Row 4 is
    // the fifth employee.
    const int column = grid->dataSetModel()->columnOf(screen.dataSet()->fieldByName(QStringLiteral("NOM_EMPL")));
    ASSERT_GE(column, 0);
    const QModelIndex cell = grid->model()->index(4, column);
    grid->setCurrentIndex(cell);
    // The key and the old name are read before editing, so the stored row and the audit text can
    // be checked against them afterwards.
    const double code = screen.dataSet()->fieldByName(QStringLiteral("COD_EMPL"))->asFloat();
    const QString before = screen.dataSet()->fieldByName(QStringLiteral("NOM_EMPL"))->asString();

    // type into the cell and press Enter, then post with the navigator
    grid->edit(cell);
    // The cell's open editor is expected to be a QLineEdit reachable through indexWidget.
    auto *editor = qobject_cast<QLineEdit *>(grid->indexWidget(cell));
    ASSERT_NE(editor, nullptr);
    editor->setText(QStringLiteral("NOMBRE CORREGIDO"));
    QTest::keyClick(editor, Qt::Key_Return);
    QCoreApplication::processEvents(); // the view commits an Enter from the event loop
    // Enter puts the text into the field but leaves the dataset in Edit. Only the navigator's Post
    // writes it.
    ASSERT_EQ(screen.dataSet()->state(), DataSetState::Edit);
    ASSERT_TRUE(screen.navigator()->Buttons(nbPost)->isEnabled());
    screen.navigator()->Buttons(nbPost)->click();
    // The save must pass without any dialog, and it leaves the dataset browsing.
    EXPECT_TRUE(dialogs.shown.isEmpty()) << dialogs.texts().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(screen.dataSet()->state(), DataSetState::Browse);

    const auto stored = rows(*db, QStringLiteral("SELECT NOM_EMPL FROM BI_EMPLE WHERE COD_EMPR = 1 AND COD_EMPL = ?"), {code});
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored.first().first().toString(), QStringLiteral("NOMBRE CORREGIDO"));

    // One edit writes exactly one audit row. It holds type "E", user DEMO, table BI_EMPLE, the
    // edited employee's code, and a text carrying both the new and the old name.
    const auto audit = rows(*db, QStringLiteral("SELECT LOG_TIPO, LOG_USUA, LOG_TABL, LOG_REGI, COD_EMPL FROM GN_LOGBO"));
    ASSERT_EQ(audit.size(), 1);
    EXPECT_EQ(audit.first().at(0).toString(), QStringLiteral("E"));
    EXPECT_EQ(audit.first().at(1).toString(), QStringLiteral("DEMO"));
    EXPECT_EQ(audit.first().at(2).toString(), QStringLiteral("BI_EMPLE"));
    const QString text = audit.first().at(3).toString();
    EXPECT_TRUE(text.contains(QStringLiteral("NOMBRE CORREGIDO"))) << text.toStdString();
    EXPECT_TRUE(text.contains(before)) << text.toStdString();
    EXPECT_EQ(audit.first().at(4).toDouble(), code);
}

} // namespace

namespace {

// The reconcile dialog answers with `action` when it opens.
std::function<int(QDialog *)> answerReconcile(ReconcileAction action)
{
    // The static_cast relies on the next modal being the reconcile dialog. The handler sets the
    // action the user would pick and returns Accepted, as the dialog's OK does.
    return [action](QDialog *d) {
        static_cast<ReconcileErrorDialog *>(d)->setAction(action);
        return int(QDialog::Accepted);
    };
}

// Builds one "company|code|name|surname" string per row, ordered by company and code. Comparing
// two such lists catches a change to any of these fields of any employee, and any added or lost
// row.
QStringList employeesOf(server::ServerDatabase &db)
{
    QStringList out;
    for (const QVariantList &r : rows(db, QStringLiteral("SELECT COD_EMPR, COD_EMPL, NOM_EMPL, APE_EMPL FROM BI_EMPLE ORDER BY COD_EMPR, COD_EMPL")))
        out << QStringLiteral("%1|%2|%3|%4").arg(r.value(0).toString(), r.value(1).toString(), r.value(2).toString(), r.value(3).toString());
    return out;
}

int modalsShown(const test::ScriptedDialogs &dialogs)
{
    // Counts only entries of kind "modal", leaving message boxes out.
    int n = 0;
    for (const auto &d : dialogs.shown)
        n += d.kind == QStringLiteral("modal") ? 1 : 0;
    return n;
}

TEST_F(DemoScreenTest, DuplicateCodeLeavesEveryOtherEmployeeAsItWas)
{
    DemoScreen screen;
    screen.start(demo::demoUser(), demo::demoPassword());
    screen.show();
    TBriselDBgrid *grid = screen.grid();
    SClientDataSet *ds = screen.dataSet();
    const int codeColumn = grid->dataSetModel()->columnOf(ds->fieldByName(QStringLiteral("COD_EMPL")));
    const int nameColumn = grid->dataSetModel()->columnOf(ds->fieldByName(QStringLiteral("NOM_EMPL")));
    const QStringList stored = employeesOf(*db);
    const QString juan = grid->model()->data(grid->model()->index(2, nameColumn)).toString();

    // 1002 over 1001, then a click on row 4: the reconcile dialog opens with Skip preselected
    ASSERT_TRUE(grid->model()->setData(grid->model()->index(0, codeColumn), QStringLiteral("1002")));
    grid->setCurrentIndex(grid->model()->index(3, nameColumn));
    // The reconcile dialog opens once and its default answer is taken. The dataset stays on record
    // 1 (recNo counts from 1, so grid row 0) in Edit, and row 2 keeps its name and its code 1003.
    EXPECT_EQ(modalsShown(dialogs), 1);
    EXPECT_EQ(ds->recNo(), 1);
    EXPECT_EQ(ds->state(), DataSetState::Edit);
    EXPECT_EQ(grid->currentIndex().row(), 0);
    EXPECT_EQ(grid->model()->data(grid->model()->index(2, nameColumn)).toString(), juan);
    EXPECT_EQ(grid->model()->data(grid->model()->index(2, codeColumn)).toString(), QStringLiteral("1003"));

    // a name typed into row 3 goes nowhere while the save is refused (the dialog's Cancel button)
    dialogs.modalHandlers.push_back([](QDialog *) { return int(QDialog::Rejected); });
    EXPECT_FALSE(grid->model()->setData(grid->model()->index(2, nameColumn), QStringLiteral("NOMBRE NUEVO")));
    EXPECT_EQ(ds->recNo(), 1);
    EXPECT_EQ(grid->model()->data(grid->model()->index(2, nameColumn)).toString(), juan);

    // the Cancel answer gives the record back as the server holds it, and the move happens
    dialogs.modalHandlers.push_back(answerReconcile(ReconcileAction::Cancel));
    grid->setCurrentIndex(grid->model()->index(3, nameColumn));
    EXPECT_EQ(ds->state(), DataSetState::Browse);
    EXPECT_EQ(ds->recNo(), 4);
    EXPECT_EQ(grid->model()->data(grid->model()->index(0, codeColumn)).toString(), QStringLiteral("1001"));
    EXPECT_EQ(employeesOf(*db), stored);
    // the audit rows are the refused attempts' (written before the save, as the audit does); none
    // names another employee
    for (const QVariantList &r : rows(*db, QStringLiteral("SELECT LOG_REGI FROM GN_LOGBO")))
        EXPECT_TRUE(r.value(0).toString().contains(QStringLiteral("Anterior = 1001"))) << r.value(0).toString().toStdString();
}

TEST_F(DemoScreenTest, InsertedEmployeeIsStoredWithTheWorkingCompany)
{
    DemoScreen screen;
    // The third argument makes company 2 the working company. The company field is read-only on
    // this screen.
    screen.start(demo::demoUser(), demo::demoPassword(), 2);
    screen.show();
    SClientDataSet *ds = screen.dataSet();
    ASSERT_TRUE(ds->fieldByName(QStringLiteral("COD_EMPR"))->readOnly());
    // Insert opens no dialog and fills COD_EMPR with the working company. The grid marks that
    // column as not editable.
    screen.navigator()->Buttons(nbInsert)->click();
    EXPECT_TRUE(dialogs.shown.isEmpty()) << dialogs.texts().join(QLatin1Char('\n')).toStdString();
    ASSERT_EQ(ds->state(), DataSetState::Insert);
    EXPECT_EQ(ds->fieldByName(QStringLiteral("COD_EMPR"))->asInteger(), 2);
    // the company column stays closed to the user
    const int companyColumn = screen.grid()->dataSetModel()->columnOf(ds->fieldByName(QStringLiteral("COD_EMPR")));
    EXPECT_FALSE(screen.grid()->model()->flags(screen.grid()->model()->index(0, companyColumn)) & Qt::ItemIsEditable);
    ds->fieldByName(QStringLiteral("COD_EMPL"))->setValue(9001);
    ds->fieldByName(QStringLiteral("NOM_EMPL"))->setAsString(QStringLiteral("NUEVA"));
    screen.navigator()->Buttons(nbPost)->click();
    EXPECT_TRUE(dialogs.shown.isEmpty()) << dialogs.texts().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(ds->state(), DataSetState::Browse);
    const auto stored = rows(*db, QStringLiteral("SELECT COD_EMPR, NOM_EMPL FROM BI_EMPLE WHERE COD_EMPL = 9001"));
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored.first().value(0).toInt(), 2);
    // The insert writes no audit row. The first edit after it writes exactly one.
    EXPECT_EQ(rows(*db, QStringLiteral("SELECT COUNT(*) FROM GN_LOGBO")).value(0).value(0).toInt(), 0);

    // its first edit writes the first audit row
    ds->edit();
    ds->fieldByName(QStringLiteral("APE_EMPL"))->setAsString(QStringLiteral("PRUEBA"));
    ds->post();
    EXPECT_EQ(rows(*db, QStringLiteral("SELECT COUNT(*) FROM GN_LOGBO")).value(0).value(0).toInt(), 1);
}

TEST_F(DemoScreenTest, PendingEditBeforeTheSelectionOrClosingAsksFirst)
{
    // Each answer to the pending-changes question runs twice, once through the selection and once
    // through closing the window. goesOn says whether the action goes ahead, and saved says
    // whether the typed name reaches the database.
    const struct {
        const char *name;
        DialogResult answer;
        bool goesOn;
        bool saved;
    } cases[] = {
        {"Yes saves", DialogResult::Yes, true, true},
        {"No discards", DialogResult::No, true, false},
        {"Cancel stays", DialogResult::Cancel, false, false},
    };
    for (const auto &c : cases) {
        for (const bool closing : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.name << (closing ? " (closing)" : " (selection)"));
            // Each pass uses a new screen on record 2, left in Edit by a typed name.
            DemoScreen screen;
            screen.start(demo::demoUser(), demo::demoPassword());
            screen.show();
            SClientDataSet *ds = screen.dataSet();
            ds->setRecNo(2);
            const double code = ds->fieldByName(QStringLiteral("COD_EMPL"))->asFloat();
            const QString before = ds->fieldByName(QStringLiteral("NOM_EMPL"))->asString();
            ds->edit();
            // The typed text carries the answer's number, plus " C" when closing, so each pass
            // stores a value no other pass writes. A save left over from an earlier pass therefore
            // can't match.
            const QString typed = QStringLiteral("CAMBIO %1").arg(int(c.answer)) + (closing ? QStringLiteral(" C") : QString());
            ds->fieldByName(QStringLiteral("NOM_EMPL"))->setAsString(typed);
            dialogs.shown.clear();
            // A single scripted answer is queued, and the test then expects exactly one dialog:
            // the question.
            dialogs.answers = {c.answer};
            // close() returns whether the window closed, so after Cancel it returns false and the
            // window stays visible.
            if (closing) {
                EXPECT_EQ(screen.close(), c.goesOn);
                EXPECT_EQ(screen.isVisible(), !c.goesOn);
            } else if (c.goesOn) {
                // For Yes and No, resolvePendingChanges returns true after saving or dropping the
                // typing.
                EXPECT_TRUE(screen.resolvePendingChanges());
            } else {
                // the selection button stops before its dialog
                EXPECT_THROW(screen.selectionButton()->Click(), Abort);
            }
            ASSERT_FALSE(dialogs.shown.isEmpty());
            EXPECT_EQ(dialogs.shown.first().text, DemoScreen::pendingChangesQuestion());
            EXPECT_EQ(dialogs.shown.size(), 1);
            // Only Yes stores the typed name; No and Cancel leave the stored one as it was.
            const QString stored =
                rows(*db, QStringLiteral("SELECT NOM_EMPL FROM BI_EMPLE WHERE COD_EMPR = 1 AND COD_EMPL = ?"), {code}).value(0).value(0).toString();
            EXPECT_EQ(stored, c.saved ? typed : before);
            if (c.goesOn) {
                EXPECT_EQ(ds->state(), DataSetState::Browse);
            } else {
                // After Cancel the dataset is still in Edit with the typed name in the field.
                // cancel() drops that typing before the screen goes out of scope.
                EXPECT_EQ(ds->state(), DataSetState::Edit);
                EXPECT_EQ(ds->fieldByName(QStringLiteral("NOM_EMPL"))->asString(), typed);
                ds->cancel();
            }
        }
    }
}

// A name typed into a cell and not saved, then another company picked in the list: the question comes
// first. Cancelar keeps the company, the rows and the typed name; Sí stores it and the company changes.
TEST_F(DemoScreenTest, TypedCellThenCompanyChangeAsksFirst)
{
    DemoScreen screen;
    screen.start(demo::demoUser(), demo::demoPassword());
    screen.show();
    TBriselDBgrid *grid = screen.grid();
    SClientDataSet *ds = screen.dataSet();
    const int column = grid->dataSetModel()->columnOf(ds->fieldByName(QStringLiteral("NOM_EMPL")));
    // Row 3's name is typed key by key into the open editor and not committed with Enter before
    // the company list is touched.
    const QModelIndex cell = grid->model()->index(3, column);
    grid->setCurrentIndex(cell);
    const double code = ds->fieldByName(QStringLiteral("COD_EMPL"))->asFloat();
    const QString before = ds->fieldByName(QStringLiteral("NOM_EMPL"))->asString();
    const int rowsBefore = ds->recordCount();
    grid->edit(cell);
    auto *editor = qobject_cast<QLineEdit *>(grid->indexWidget(cell));
    ASSERT_NE(editor, nullptr);
    editor->selectAll();
    const QString typed = QStringLiteral("MARIA DE LOS ANGELES");
    QTest::keyClicks(editor, typed);

    dialogs.shown.clear();
    dialogs.answers = {DialogResult::Cancel};
    // Down in the company list picks another company, which asks the question first because typing
    // is pending. Cancel keeps working company 1 and the list on "1". It also keeps the same rows,
    // the Edit state and the typed text now in the field, while the database keeps the old name.
    QTest::keyClick(screen.cmbEmpresa, Qt::Key_Down);
    ASSERT_EQ(dialogs.shown.size(), 1) << dialogs.texts().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(dialogs.shown.first().text, TFrmCliAncestro::pendingChangesQuestion());
    EXPECT_EQ(workingCompany(), 1);
    EXPECT_EQ(screen.cmbEmpresa->codigoActual(), QStringLiteral("1"));
    EXPECT_EQ(ds->recordCount(), rowsBefore);
    EXPECT_EQ(ds->state(), DataSetState::Edit);
    EXPECT_EQ(ds->fieldByName(QStringLiteral("NOM_EMPL"))->asString(), typed);
    const QString query = QStringLiteral("SELECT NOM_EMPL FROM BI_EMPLE WHERE COD_EMPR = 1 AND COD_EMPL = ?");
    EXPECT_EQ(rows(*db, query, {code}).value(0).value(0).toString(), before);

    dialogs.shown.clear();
    dialogs.answers = {DialogResult::Yes};
    // Answering Yes stores the typed name and lets the company change go through. The list then
    // shows the new working company.
    QTest::keyClick(screen.cmbEmpresa, Qt::Key_Down);
    ASSERT_EQ(dialogs.shown.size(), 1) << dialogs.texts().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(rows(*db, query, {code}).value(0).value(0).toString(), typed);
    EXPECT_NE(workingCompany(), 1);
    EXPECT_EQ(screen.cmbEmpresa->codigoActual(), QString::number(workingCompany()));
}

// Two machines: the demo logs in over TCP to brisel-appserver on PostgreSQL.
TEST(Demo, ScreenshotAgainstTheAppServerOnPostgreSQL)
{
    // Runs only where BRISEL_PG_CONNINFO names a PostgreSQL database.
    if (qEnvironmentVariableIsEmpty("BRISEL_PG_CONNINFO"))
        GTEST_SKIP() << "BRISEL_PG_CONNINFO is not set";
    QTemporaryDir dir;
    const QString bin = QFileInfo(QStringLiteral(BRISEL_DEMO_PROGRAM)).absolutePath();
    // Listening on localhost without a port lets the system pick a free one. The probe is closed
    // so the server can bind that port.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const quint16 port = probe.serverPort();
    probe.close();

    QProcess server;
    server.setProcessChannelMode(QProcess::MergedChannels);
    // Starts brisel-appserver from the demo program's own folder on PostgreSQL, with --seed,
    // listening on the chosen port.
    server.start(bin + QStringLiteral("/brisel-appserver"),
                 {QStringLiteral("-d"), QStringLiteral("postgres:") + qEnvironmentVariable("BRISEL_PG_CONNINFO"), QStringLiteral("--seed"),
                  QStringLiteral("-p"), QString::number(port)});
    ASSERT_TRUE(server.waitForStarted(30000));
    QByteArray banner;
    // Output is read until "escuchando" appears, the server stops, or 60 seconds pass without
    // output. Both channels are merged, so the word may come on either.
    while (!banner.contains("escuchando") && server.state() == QProcess::Running && server.waitForReadyRead(60000))
        banner += server.readAll();
    ASSERT_TRUE(banner.contains("escuchando")) << banner.toStdString();

    const QString shot = dir.filePath(QStringLiteral("pantalla.png"));
    QProcess demo;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.path());
    demo.setProcessEnvironment(env);
    demo.start(QStringLiteral(BRISEL_DEMO_PROGRAM), {QStringLiteral("--screenshot"), shot, QStringLiteral("--data-dir"), dir.filePath(QStringLiteral("datos")),
                                                   QStringLiteral("--server"), QStringLiteral("127.0.0.1:%1").arg(port)});
    ASSERT_TRUE(demo.waitForStarted(30000));
    const bool finished = demo.waitForFinished(180000);
    if (!finished)
        demo.kill();
    // The server is stopped before any assertion, since a failing ASSERT returns at once and would
    // leave it running. It is killed if it does not end within 10 seconds.
    server.terminate();
    if (!server.waitForFinished(10000))
        server.kill();
    ASSERT_TRUE(finished);
    EXPECT_EQ(demo.exitCode(), 0) << demo.readAllStandardError().toStdString();
    EXPECT_FALSE(QImage(shot).isNull());
    // the embedded database was never made
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("datos/brisel-demo.db"))));
}

TEST_F(DemoScreenTest, AnOlderDatabaseOpens)
{
    // a database of an earlier build: its users have no language column yet
    rows(*db, QStringLiteral("ALTER TABLE GN_USUAR DROP COLUMN COD_LANG"));
    // With COD_LANG dropped and user_version set to 0, the file looks as an earlier build left it.
    rows(*db, QStringLiteral("PRAGMA user_version = 0"));
    // The registration is dropped and the handle released, so the next open reads the file anew
    // and upgrades it: the column is back and user_version is 3.
    server::unregisterEmbeddedServer();
    db.reset();
    db = demo::openDemoDatabase(dir.filePath(QStringLiteral("datos")));
    EXPECT_EQ(rows(*db, QStringLiteral("SELECT COUNT(*) FROM pragma_table_info('GN_USUAR') WHERE name = 'COD_LANG'")).value(0).value(0).toInt(), 1);
    EXPECT_EQ(rows(*db, QStringLiteral("PRAGMA user_version")).value(0).value(0).toInt(), 3);
    DemoScreen screen;
    screen.start(demo::demoUser(), demo::demoPassword());
    EXPECT_EQ(screen.dataSet()->recordCount(), 240);
}

TEST_F(DemoScreenTest, AValueTheFieldRefusesIsShown)
{
    DemoScreen screen;
    screen.start(demo::demoUser(), demo::demoPassword());
    screen.show();
    TBriselDBgrid *grid = screen.grid();
    const int column = grid->dataSetModel()->columnOf(screen.dataSet()->fieldByName(QStringLiteral("FEC_NACI")));
    ASSERT_GE(column, 0);
    // "31/02/19x0" is no valid date, so setData returns false. A message box with the screen's
    // title as caption and a non-empty text reports it.
    EXPECT_FALSE(grid->model()->setData(grid->model()->index(1, column), QStringLiteral("31/02/19x0")));
    ASSERT_FALSE(dialogs.shown.isEmpty());
    EXPECT_EQ(dialogs.shown.first().kind, QStringLiteral("messageBox"));
    EXPECT_EQ(dialogs.shown.first().caption, screen.windowTitle());
    EXPECT_FALSE(dialogs.shown.first().text.isEmpty());
}

TEST_F(DemoScreenTest, OpensOnlyWithTheMenusToken)
{
    // the token the launch values leave opens one screen; a second start without a new one is refused
    demo::setLaunchValues(demo::demoUser(), demo::demoPassword());
    // setLaunchValues leaves a token, and the first FormCreate consumes it. The registry value is
    // empty afterwards, so the second FormCreate throws the menu message and starts no session.
    DemoScreen first;
    first.FormCreate();
    EXPECT_TRUE(first.sessionStarted());
    EXPECT_EQ(RegistryStore::currentUser().readString(QStringLiteral("RuZudOdudAdi"), QStringLiteral("CusVerK")).value_or(QString()), QString());
    DemoScreen second;
    try {
        second.FormCreate();
        ADD_FAILURE() << "started without a token";
    } catch (const Exception &e) {
        EXPECT_EQ(e.message(), QStringLiteral("No ha ejecutado el programa a través del Menú BRISEL HCM o el tiempo de sesión ha sido superado."));
    }
    EXPECT_FALSE(second.sessionStarted());
}

TEST_F(DemoScreenTest, EditsOfTodayAreFoundByTheAuditDateFilter)
{
    DemoScreen screen;
    screen.start(demo::demoUser(), demo::demoPassword());
    screen.show();
    TBriselDBgrid *grid = screen.grid();
    SClientDataSet *ds = screen.dataSet();
    const int column = grid->dataSetModel()->columnOf(ds->fieldByName(QStringLiteral("APE_EMPL")));
    ASSERT_GE(column, 0);
    // the stamps are not the user's to see or type
    EXPECT_FALSE(ds->fieldByName(QStringLiteral("ACT_HORA"))->visible());
    EXPECT_TRUE(ds->fieldByName(QStringLiteral("ACT_HORA"))->readOnly());

    // a surname typed key by key; leaving the record stores it
    const QModelIndex cell = grid->model()->index(7, column);
    grid->setCurrentIndex(cell);
    const double code = ds->fieldByName(QStringLiteral("COD_EMPL"))->asFloat();
    grid->edit(cell);
    auto *editor = qobject_cast<QLineEdit *>(grid->indexWidget(cell));
    ASSERT_NE(editor, nullptr);
    editor->selectAll();
    QTest::keyClicks(editor, QStringLiteral("AUDITADA HOY"));
    QTest::keyClick(editor, Qt::Key_Return);
    QCoreApplication::processEvents();
    // Enter leaves the dataset in Edit, and moving to row 8 posts the record.
    grid->setCurrentIndex(grid->model()->index(8, column));
    ASSERT_EQ(ds->state(), DataSetState::Browse);
    const auto stamps = rows(*db, QStringLiteral("SELECT APE_EMPL, ACT_USUA, ACT_ESTA, ACT_HORA FROM BI_EMPLE WHERE COD_EMPR = 1 AND COD_EMPL = ?"), {code});
    ASSERT_EQ(stamps.size(), 1);
    EXPECT_EQ(stamps.first().value(0).toString(), QStringLiteral("AUDITADA HOY"));
    // ACT_USUA is compared trimmed, so padding in the stored value does not matter. An edit stamps
    // state "M" and a time.
    EXPECT_EQ(stamps.first().value(1).toString().trimmed(), demo::demoUser());
    EXPECT_EQ(stamps.first().value(2).toString(), QStringLiteral("M"));
    EXPECT_FALSE(stamps.first().value(3).isNull());

    // a new employee is stamped as added
    screen.navigator()->Buttons(nbInsert)->click();
    ds->fieldByName(QStringLiteral("COD_EMPL"))->setValue(9101);
    ds->fieldByName(QStringLiteral("NOM_EMPL"))->setAsString(QStringLiteral("NUEVO HOY"));
    screen.navigator()->Buttons(nbPost)->click();
    ASSERT_EQ(ds->state(), DataSetState::Browse);
    // An insert through the navigator stamps state "A" with the demo user.
    EXPECT_EQ(rows(*db, QStringLiteral("SELECT ACT_USUA, ACT_ESTA FROM BI_EMPLE WHERE COD_EMPR = 1 AND COD_EMPL = 9101")).value(0),
              (QVariantList{demo::demoUser(), QStringLiteral("A")}));

    // the audit-date filter, as the clerk runs it: today's dates, then the filter button
    dialogs.shown.clear();
    screen.SpFiltroFecha->click();
    screen.SpFecFiltr->click();
    // Running the filter must show no dialog, and it leaves the dataset open.
    EXPECT_TRUE(dialogs.shown.isEmpty()) << dialogs.texts().join(QLatin1Char('\n')).toStdString();
    ASSERT_TRUE(ds->active());
    QList<double> found;
    // Only the two employees stamped today are found, the edited one and 9101. They are sorted so
    // the set's own order is not checked.
    for (ds->first(); !ds->eof(); ds->next())
        found << ds->fieldByName(QStringLiteral("COD_EMPL"))->asFloat();
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (QList<double>{code, 9101}));
}

TEST_F(DemoScreenTest, QtsOwnDialogsReadSpanish)
{
    // Skipped where Qt's Spanish catalogue file is not installed.
    if (!QFileInfo::exists(qtTranslationFile()))
        GTEST_SKIP() << "Qt's Spanish translation is not installed (qt6-translations-l10n): " << qtTranslationFile().toStdString();
    DemoScreen screen; // every ancestor form loads it
    QFileDialog save(nullptr, QStringLiteral("Brisel - Exportar "));
    // The non-native dialog is built from Qt's own widgets, so its button box can be found and its
    // texts read.
    save.setOption(QFileDialog::DontUseNativeDialog);
    save.setAcceptMode(QFileDialog::AcceptSave);
    auto *box = save.findChild<QDialogButtonBox *>();
    ASSERT_NE(box, nullptr);
    QStringList texts;
    // Mnemonic ampersands are removed and the texts sorted, so neither the accelerator nor the
    // button order matters.
    for (QAbstractButton *b : box->buttons())
        texts << b->text().remove(QLatin1Char('&'));
    texts.sort();
    EXPECT_EQ(texts, (QStringList{QStringLiteral("Cancelar"), QStringLiteral("Guardar")}));

    // the "Tipo" column names a folder in Spanish too (a word Qt's own catalogue lacks)
    EXPECT_EQ(QFileIconProvider().type(QFileInfo(QDir::tempPath())), QStringLiteral("Carpeta"));

    // A plain Qt message box must also show Spanish texts on its standard buttons.
    QMessageBox question(QMessageBox::Question, QStringLiteral("Brisel"), QStringLiteral("?"), QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    EXPECT_EQ(question.button(QMessageBox::Yes)->text().remove(QLatin1Char('&')), QStringLiteral("Sí"));
    EXPECT_EQ(question.button(QMessageBox::Cancel)->text().remove(QLatin1Char('&')), QStringLiteral("Cancelar"));
}

// Both programs' help needs no display and reads in Spanish, the parser's own English words included.
TEST(Demo, HelpNeedsNoDisplayAndReadsSpanish)
{
    // brisel-appserver is expected in the same folder as the demo program.
    const QString appserver = QFileInfo(QStringLiteral(BRISEL_DEMO_PROGRAM)).absolutePath() + QStringLiteral("/brisel-appserver");
    const struct {
        QString program;
        QStringList arguments;
        int exitCode;
        QByteArray expected; ///< on standard output, or on standard error for a refused argument
    } cases[] = {
        {QStringLiteral(BRISEL_DEMO_PROGRAM), {QStringLiteral("--help")}, 0, "--screenshot <archivo>"},
        {QStringLiteral(BRISEL_DEMO_PROGRAM), {QStringLiteral("-?")}, 0, "--data-dir <carpeta>"},
        {appserver, {QStringLiteral("--help")}, 0, "--statement-timeout <segundos>"},
        {appserver, {QStringLiteral("--nada")}, 1, "Opción desconocida: nada."},
        {appserver, {QStringLiteral("--version")}, 0, "brisel-appserver 1.0.0"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE((QFileInfo(c.program).fileName() + QLatin1Char(' ') + c.arguments.join(QLatin1Char(' '))).toStdString());
        if (!QFileInfo::exists(c.program))
            continue; // built without the server
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The display variables are removed, so help must print without any graphical platform. A
        // C locale is set, so the Spanish text can't come from the environment's language.
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
        p.setProcessEnvironment(env);
        p.start(c.program, c.arguments);
        ASSERT_TRUE(p.waitForFinished(60000));
        const QByteArray out = p.readAllStandardOutput(), err = p.readAllStandardError();
        EXPECT_EQ(p.exitCode(), c.exitCode) << err.toStdString();
        // Successful runs are checked on standard output, the refused option on standard error.
        EXPECT_TRUE((c.exitCode ? err : out).contains(c.expected)) << out.toStdString() << err.toStdString();
        // None of the command-line parser's English words may appear on either channel.
        for (const char *english : {"Usage:", "Options:", "Displays", "Unknown option"})
            EXPECT_FALSE(out.contains(english) || err.contains(english)) << english;
        // Help output starts with "Uso: ", has an "Opciones:" heading and lists all three help
        // switches.
        if (c.arguments.first() == QLatin1String("--help")) {
            EXPECT_TRUE(out.startsWith("Uso: ")) << out.toStdString();
            EXPECT_TRUE(out.contains("\nOpciones:\n"));
            EXPECT_TRUE(out.contains("-h, --help, -?"));
        }
    }
}

} // namespace
