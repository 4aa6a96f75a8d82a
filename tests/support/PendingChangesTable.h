#pragma once
// The table the ancestor forms' tests run over the pending-changes road: every action that closes or
// re-opens a screen's data, with a record in edit or a new record typed and not saved, and each answer
// to the question. Sí stores what was typed, No drops it only then, Cancelar leaves the record in edit
// with the typed values and the screen as it was. Each form's test supplies its screen, its record and
// its actions; the fixture below runs the table over them on both engines.
#include "ancestors/framework/base/CliAncestro.h"
#include "ancestors/framework/session/SessionGlobals.h"
#include "components/controls/BriselDBgrid.h"
#include "components/data/SClientDataSet.h"
#include "platform/core/Clock.h"
#include "platform/core/Dialogs.h"
#include "platform/core/Exceptions.h"
#include "platform/core/Session.h"
#include "platform/data/DataSet.h"
#include "platform/data/Field.h"
#include "support/AncestorServerTest.h"
#include "support/Support.h"

#include <QDateTime>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QUuid>
#include <QVariant>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <type_traits>
#include <vector>

namespace brisel::test::pending {

/// One action of a screen as the user starts it.
struct Action {
    const char *name;
    std::function<void()> run;
    /// Runs before anything is typed (an action whose panel the user opens first).
    std::function<void()> prepare = {};
    /// The value is typed key by key into the grid's cell editor and left there, not yet written
    /// (the record of an edit still reads Browse): the action must write it before it asks.
    bool typedInGrid = false;
};

/// A started screen of one case, as the table reads it.
struct Screen {
    DataSet *dataSet = nullptr;
    /// The typed field's value of the record on the server; null when the record is not there.
    std::function<QVariant()> stored;
    /// What must not change when the user cancels: the company, the rows, the statement, the screen.
    std::function<QString()> state;
};

/// The answers of one case: the road's, then "No" to every question of the action itself (a group
/// delete's "really delete?"), and every dialog the action opens is closed without accepting.
inline void scriptAnswers(ScriptedDialogs &dialogs, DialogResult answer)
{
    dialogs.shown.clear();
    dialogs.answers = {answer};
    dialogs.modalHandlers.clear();
    for (int i = 0; i < 8; ++i) {
        dialogs.answers.push_back(DialogResult::No);
        dialogs.modalHandlers.push_back([](QDialog *) { return int(QDialog::Rejected); });
    }
}

/// Runs `action` on `screen` with `typed` in `field` of the record in edit or insert, answers
/// `answer`, and checks the outcome. `before` is the stored value before typing (null for a new record).
inline void checkCase(ScriptedDialogs &dialogs, const Screen &screen, const Action &action, const QString &field,
                      const QString &typed, const QVariant &before, DialogResult answer)
{
    DataSet &ds = *screen.dataSet;
    const DataSetState typing = ds.state();
    ASSERT_TRUE(typing == DataSetState::Edit || typing == DataSetState::Insert || typing == DataSetState::Browse);
    // text still in a grid editor is written before the question: a cancelled action leaves it in edit
    const DataSetState afterTyping = typing == DataSetState::Browse ? DataSetState::Edit : typing;
    const QString stateBefore = screen.state();
    scriptAnswers(dialogs, answer);
    try {
        action.run();
    } catch (const std::exception &) {
        // a stopped action (a silent abort) or the action's own failure after the road
    }
    ASSERT_FALSE(dialogs.shown.isEmpty()) << "no question";
    EXPECT_EQ(dialogs.shown.first().text.toStdString(), TFrmCliAncestro::pendingChangesQuestion().toStdString());
    const QVariant stored = screen.stored();
    if (answer == DialogResult::Yes) {
        EXPECT_EQ(stored.toString().trimmed().toStdString(), typed.toStdString()) << "not saved";
        return;
    }
    EXPECT_EQ(stored.isNull(), before.isNull());
    EXPECT_EQ(stored.toString().trimmed().toStdString(), before.toString().trimmed().toStdString()) << "stored without a Sí";
    if (answer == DialogResult::Cancel) {
        EXPECT_EQ(int(ds.state()), int(afterTyping)) << "the record left its edit";
        if (ds.inEditMode()) {
            EXPECT_EQ(ds.fieldByName(field)->asString().trimmed().toStdString(), typed.toStdString()) << "typed value lost";
            EXPECT_TRUE(ds.modified());
        }
        EXPECT_EQ(screen.state().toStdString(), stateBefore.toStdString()) << "the screen changed";
    }
}

/// A test screen's master query, named as the screens name theirs, on the screen's own connection.
inline SClientDataSet *masterQuery(QObject *owner, RemoteConnection *connection, const QString &provider, const QString &table,
                                   const QString &select)
{
    auto *query = new SClientDataSet(owner);
    query->setObjectName(QStringLiteral("CdsMaestro"));
    query->setRemoteServer(connection);
    query->setProviderName(provider);
    query->setSMainTable(table);
    query->setCommandText(select);
    return query;
}

/// The employee list the screens with a company open on, over the rows FormFixture::seedEmployees() puts.
inline SClientDataSet *employeeQuery(QObject *owner, RemoteConnection *connection)
{
    return masterQuery(owner, connection, QStringLiteral("DtsPBiEmple"), QStringLiteral("BI_EMPLE"),
                       QStringLiteral("SELECT COD_EMPR, COD_EMPL, NOM_EMPL, ACT_USUA, ACT_HORA, ACT_ESTA FROM BI_EMPLE"));
}

/// The record each case types into, and where the table reads it back on the server.
struct Record {
    /// Statements that put the seeded rows back: a case that stores must not leak into the next one.
    QStringList reseed;
    /// The rows the opened list shows; "at least" where the seed itself lists more.
    int listed = 0;
    bool listedAtLeast = false;
    QString keyField;  ///< locates the record put in edit
    int editedKey = 0; ///< that record's key
    QString seeded;    ///< its typed field's value as seeded
    int newKey = 0;    ///< the key of the record typed new
    /// Fills what a new record needs besides the typed field (its key from `key`).
    std::function<void(DataSet &, int key)> fillNew;
    QString field;     ///< the field typed
    QString typed;     ///< what is typed: longer than any seeded value, so a partial write shows
    /// The typed field's value stored for `key`; null when the record is not there.
    std::function<QVariant(int key)> stored;
};

/// The server, user and launch values every pending-changes test of an ancestor form starts from. A
/// test's fixture opens the server (BRISEL_OPEN_ANCESTOR_SERVER must stay in its own SetUp, where a
/// skip ends the set-up), seeds its rows, then calls startPendingServer().
class FormFixture : public AncestorServerTest {
protected:
    static inline const QString kUser = QStringLiteral("PENDIENTES");
    static inline const QString kPassword = QStringLiteral("clave de pendientes");

    void createPendingUser(const QList<qint16> &companies)
    {
        createUser(kUser, QStringLiteral("USUARIO DE PENDIENTES"), kPassword, companies);
    }

    /// Two employees of company 1 (the list the screen opens on) and one of company 2 (the list a
    /// company change moves to).
    void seedEmployees()
    {
        run(QStringLiteral("INSERT INTO BI_EMPLE (COD_EMPR, COD_EMPL, NOM_EMPL, ACT_USUA, ACT_HORA, ACT_ESTA) VALUES "
                           "(1, 1, 'ANA', 'ANA', '2024-05-06 08:00:00.000', 'A'), (1, 2, 'DOS', 'ANA', '2024-05-06 09:00:00.000', 'M'), "
                           "(2, 3, 'TRES', 'LUIS', '2024-05-06 10:00:00.000', 'A')"));
    }

    /// Registers the embedded server as `guid`, fixes the clock and sets the launch values of the
    /// pending user with `rights`. The auditor flag lives in each ancestor's own globals: the
    /// test's SetUp clears it.
    void startPendingServer(const QUuid &guid, const QString &rights)
    {
        registerServer(guid, QStringLiteral("Pendientes.Servidor"),
                       [this]() -> AppServerPtr { return std::make_shared<server::EmbeddedServer>(db); });
        catchEnds();
        setClock([] { return QDateTime(QDate(2024, 5, 6), QTime(11, 0)); });
        gStParUsu = kUser;
        gStParPas = kPassword;
        gStParEmp = rights;
        gStParSrv = QStringLiteral("(embedded)");
        gStParHpv.clear();
        gStAliasCnx = QStringLiteral("BRISEL");
        gStProtocolo = QStringLiteral("DCOM");
        gStServerGUID = guid.toString();
        gStServerName = QStringLiteral("Pendientes.Servidor");
        gStNombProg = QStringLiteral("GNPEND");
        gSmPosTipUs = 0;
    }

    /// The start most screens of employees make: the pending user on companies 1 and 2, the seeded
    /// employees, and the server started with every right on company 1.
    void startOnEmployees(const QUuid &guid)
    {
        createPendingUser({1, 2});
        seedEmployees();
        startPendingServer(guid, QStringLiteral("1CSSSSSSSSS"));
    }

    void TearDown() override
    {
        setClock({});
        gStParHpv.clear();
        closeServer();
    }

    /// The one value `sql` reads on the server, read past the client; a stored NULL reads as empty.
    QVariant storedValue(const QString &sql, const QVariantList &values)
    {
        QVariant out;
        QSqlDatabase c = db->openConnection();
        {
            QSqlQuery q(c);
            server::runStatement(q, sql, values);
            if (q.next())
                out = q.value(0).isNull() ? QVariant(QString()) : q.value(0);
        }
        server::ServerDatabase::closeConnection(c);
        return out;
    }

    QVariant storedEmployeeName(int company, int employee)
    {
        return storedValue(QStringLiteral("SELECT NOM_EMPL FROM BI_EMPLE WHERE COD_EMPR = ? AND COD_EMPL = ?"), {company, employee});
    }

    /// The name typed over employee 1 of company 1, or into the new employee 900 of company 1.
    Record employeeRecord(const QString &typed)
    {
        Record r;
        r.reseed = {QStringLiteral("DELETE FROM BI_EMPLE WHERE COD_EMPL = 900"),
                    QStringLiteral("UPDATE BI_EMPLE SET NOM_EMPL = 'ANA' WHERE COD_EMPR = 1 AND COD_EMPL = 1")};
        r.listed = 2;
        r.keyField = QStringLiteral("COD_EMPL");
        r.editedKey = 1;
        r.seeded = QStringLiteral("ANA");
        r.newKey = 900;
        r.fillNew = [](DataSet &q, int key) {
            q.fieldByName(QStringLiteral("COD_EMPR"))->setValue(1);
            q.fieldByName(QStringLiteral("COD_EMPL"))->setValue(key);
        };
        r.field = QStringLiteral("NOM_EMPL");
        r.typed = typed;
        r.stored = [this](int key) { return storedEmployeeName(1, key); };
        return r;
    }

    /// Writes the saved selection `name` of the screen class `screen`; call it under
    /// ASSERT_NO_FATAL_FAILURE.
    void writeSavedSelection(const QString &screen, const QString &name, const QByteArray &content)
    {
        const QString folder = QDir(folders.consultasFolder()).filePath(screen);
        ASSERT_TRUE(QDir().mkpath(folder));
        QFile f(QDir(folder).filePath(name + QStringLiteral(".vqd")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }

    /// Runs every action, with the record in edit and typed new, under every answer, each case on a
    /// fresh `Form` in `form` (the actions reach the screen through it). `open` opens the master
    /// query the way an empty selection does; `companyShown` reads the company the screen shows, on
    /// screens that have one. The form's dataset is its `query`.
    template <typename Form>
    void runTable(std::unique_ptr<Form> &form, const std::vector<Action> &actions, const Record &record,
                  const std::type_identity_t<std::function<void(Form &)>> &open,
                  const std::type_identity_t<std::function<QString(Form &)>> &companyShown = {},
                  const std::type_identity_t<std::function<TBriselDBgrid *(Form &)>> &grid = {})
    {
        for (const auto &action : actions) {
            for (const bool inserting : {false, true}) {
                for (const DialogResult answer : {DialogResult::Yes, DialogResult::No, DialogResult::Cancel}) {
                    SCOPED_TRACE(testing::Message() << action.name << (inserting ? ", nuevo registro" : ", registro en edición")
                                                    << ", respuesta " << int(answer));
                    // a case that cannot be set up stops the test; a case whose check fails does not
                    bool checked = false;
                    runCase(form, action, record, open, companyShown, grid, inserting, answer, checked);
                    if (!checked)
                        return;
                }
            }
        }
    }

    /// A company change on a screen that is not on view is refused with the message and drops
    /// nothing; on view again, going on with it moves the list and the company together.
    template <typename Form>
    void checkCompanyChangeThatStops(const std::type_identity_t<std::function<void(Form &)>> &open, const QString &typed)
    {
        Form form;
        form.show();
        ASSERT_TRUE(form.sessionStarted());
        open(form);
        form.query->edit();
        form.query->fieldByName(QStringLiteral("NOM_EMPL"))->setAsString(typed);
        // the screen is not on view: the change is refused with the message, nothing is dropped
        form.hide();
        dialogs.shown.clear();
        QTest::keyClick(form.cmbEmpresa, Qt::Key_Down);
        EXPECT_EQ(form.cmbEmpresa->codigoActual(), QStringLiteral("1"));
        EXPECT_EQ(workingCompany(), 1);
        EXPECT_EQ(form.query->state(), DataSetState::Edit);
        EXPECT_EQ(form.query->fieldByName(QStringLiteral("NOM_EMPL"))->asString(), typed);
        EXPECT_EQ(form.query->recordCount(), 2);
        // on view again, a change the user goes on with moves the list and the company together
        form.show();
        scriptAnswers(dialogs, DialogResult::Yes);
        QTest::keyClick(form.cmbEmpresa, Qt::Key_Down);
        EXPECT_EQ(form.cmbEmpresa->codigoActual(), QString::number(workingCompany()));
        EXPECT_NE(workingCompany(), 1);
        EXPECT_EQ(storedEmployeeName(1, 1).toString().trimmed(), typed);
    }

private:
    /// Types `typed` key by key into the grid's cell of `field` on the current row and leaves it in
    /// the open editor.
    static void typeIntoGrid(TBriselDBgrid &grid, const QString &field, const QString &typed)
    {
        int column = -1;
        for (int c = 0; c < grid.model()->columnCount(); ++c) {
            if (grid.fieldAt(c) && grid.fieldAt(c)->fieldName().compare(field, Qt::CaseInsensitive) == 0)
                column = c;
        }
        ASSERT_GE(column, 0) << "no column for " << field.toStdString();
        ASSERT_GE(grid.currentRow(), 0);
        grid.setFocus();
        grid.setCurrentIndex(grid.model()->index(grid.currentRow(), column));
        QTest::keyClick(&grid, Qt::Key_F2);
        auto *editor = qobject_cast<QLineEdit *>(grid.indexWidget(grid.currentIndex()));
        ASSERT_NE(editor, nullptr) << "the cell did not open its editor";
        editor->selectAll();
        QTest::keyClicks(editor, typed);
        ASSERT_EQ(editor->text(), typed);
    }

    template <typename Form>
    void runCase(std::unique_ptr<Form> &form, const Action &action, const Record &record, const std::function<void(Form &)> &open,
                 const std::function<QString(Form &)> &companyShown, const std::function<TBriselDBgrid *(Form &)> &gridOf,
                 bool inserting, DialogResult answer, bool &checked)
    {
        gStParHpv.clear();
        for (const QString &statement : record.reseed)
            run(statement);
        form = std::make_unique<Form>();
        form->show();
        ASSERT_TRUE(form->sessionStarted());
        open(*form);
        SClientDataSet &q = *form->query;
        if (record.listedAtLeast)
            ASSERT_GE(q.recordCount(), record.listed);
        else
            ASSERT_EQ(q.recordCount(), record.listed);
        if (action.prepare)
            action.prepare();
        const int key = inserting ? record.newKey : record.editedKey;
        const QVariant before = inserting ? QVariant() : QVariant(record.seeded);
        if (inserting) {
            q.append();
            record.fillNew(q, key);
        } else {
            ASSERT_TRUE(q.locate(record.keyField, key));
            if (!action.typedInGrid)
                q.edit();
        }
        if (action.typedInGrid) {
            ASSERT_TRUE(gridOf) << "no grid to type into";
            ASSERT_NO_FATAL_FAILURE(typeIntoGrid(*gridOf(*form), record.field, record.typed));
            ASSERT_NE(q.fieldByName(record.field)->asString().trimmed().toStdString(), record.typed.toStdString()) << "written before the action";
        } else {
            q.fieldByName(record.field)->setAsString(record.typed);
        }
        Screen screen;
        screen.dataSet = &q;
        screen.stored = [&record, key] { return record.stored(key); };
        screen.state = [&] {
            QStringList parts{QString::number(workingCompany())};
            if (companyShown)
                parts << companyShown(*form);
            parts << q.commandText() << QString::number(q.active() ? q.recordCount() : -1) << QString::number(q.recNo())
                  << QString::number(int(form->isVisible()));
            return parts.join(u'|');
        };
        checked = true;
        checkCase(dialogs, screen, action, record.field, record.typed, before, answer);
        if (form->query->inEditMode())
            form->query->cancel();
        form.reset();
    }
};

} // namespace brisel::test::pending
