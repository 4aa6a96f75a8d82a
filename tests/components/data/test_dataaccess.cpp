// The data-access classes of the forms: automatic apply and its timing, reconcile handlers, SQL and
// CommandText kept equal, the ignored properties, the connection's second identity and failure
// message, secrets kept out of form files, and a grid over a client dataset.
#include "components/data/SClientDataSet.h"
#include "components/data/SDCOMConnection.h"
#include "components/data/SDataSource.h"
#include "components/data/SDatabase.h"
#include "components/data/SProvider.h"
#include "components/data/SQuery.h"
#include "platform/data/DataSetModel.h"
#include "platform/data/ReconcileErrorDialog.h"
#include "platform/data/FakeAppServer.h"
#include "support/Support.h"

#include <QMetaProperty>
#include <QSignalSpy>
#include <QTableView>
#include <gtest/gtest.h>

using namespace brisel;
using brisel::test::FakeAppServer;

namespace {

// An SClientDataSet named QryGnNotas on the employees packet, with a log of events and server calls.
struct Notes {
    // Each Notes owns its own fake server. The dataset holds a shared pointer to it, so the test
    // can still set failApplyWith and refuse, and read applied, after the dataset is wired to it.
    std::shared_ptr<FakeAppServer> server = std::make_shared<FakeAppServer>();
    SClientDataSet ds;
    // One shared event log: the four dataset handlers and the server's onApply all append here, so
    // a single list shows their relative order, e.g. BeforePost, AfterPost, apply for an
    // automatically applied post.
    QStringList log;
    Notes()
    {
        // The packet is registered under the provider name before open() so that open finds the
        // data by that key.
        server->packets["DtsPGnNotas"] = test::employees();
        server->onApply = [this] { log << "apply"; };
        ds.setObjectName("QryGnNotas");
        ds.setProviderName("DtsPGnNotas");
        ds.setAppServer(server);
        ds.open();
        // The handlers are attached only after open(), so opening the dataset leaves nothing in
        // the log.
        ds.beforePost().set([this](DataSet &) { log << "BeforePost"; });
        ds.afterPost().set([this](DataSet &) { log << "AfterPost"; });
        ds.beforeDelete().set([this](DataSet &) { log << "BeforeDelete"; });
        ds.afterDelete().set([this](DataSet &) { log << "AfterDelete"; });
    }
    // Leaves the dataset in edit mode with the new name typed but not posted; the caller decides
    // whether to post, cancel or move.
    void editName(const QString &name)
    {
        ds.edit();
        ds.fieldByName("NOM_EMPL")->setAsString(name);
    }
};

// Runs f and turns an escaping Exception into "className:message", or an empty string when nothing
// is thrown, so the case tables can compare the raised error as plain text; other exception types
// pass through.
QString messageOf(const std::function<void()> &f)
{
    try {
        f();
    } catch (const Exception &e) {
        return QString::fromLatin1(e.className()) + ":" + e.message();
    }
    return {};
}

} // namespace

TEST(SClientDataSetAutoApply, AppliesAfterPostHandlersAndBeforeAfterDeleteHandlers)
{
    // One row per scenario: autoApply and serverFailure set up the dataset and the fake server,
    // act performs the operation, and events, raised and pending are the expected log, thrown text
    // and changeCount afterwards.
    struct Case {
        const char *name;
        bool autoApply;
        QString serverFailure;
        std::function<void(Notes &)> act;
        QStringList events;
        QString raised;
        qint64 pending;
    };
    // The order depends on the operation: after a post the apply follows AfterPost, while on a
    // delete it falls between BeforeDelete and AfterDelete, and a failed delete apply never
    // reaches AfterDelete. A failed apply leaves one change pending, and its message is prefixed
    // with the dataset's name.
    const Case cases[] = {
        {"post", true, {}, [](Notes &n) { n.editName("X"); n.ds.post(); },
         {"BeforePost", "AfterPost", "apply"}, {}, 0},
        {"delete", true, {}, [](Notes &n) { n.ds.deleteRecord(); },
         {"BeforeDelete", "apply", "AfterDelete"}, {}, 0},
        {"post, server fails", true, "deadlock", [](Notes &n) { n.editName("X"); n.ds.post(); },
         {"BeforePost", "AfterPost", "apply"}, "Exception:QryGnNotas: deadlock", 1},
        {"delete, server fails", true, "in use", [](Notes &n) { n.ds.deleteRecord(); },
         {"BeforeDelete", "apply"}, "Exception:QryGnNotas: in use", 1},
        {"AutoApply off", false, {}, [](Notes &n) { n.editName("X"); n.ds.post(); n.ds.deleteRecord(); },
         {"BeforePost", "AfterPost", "BeforeDelete", "AfterDelete"}, {}, 1}, // the edit folds into the delete
        {"post without change", true, {}, [](Notes &n) { n.ds.edit(); n.ds.post(); },
         {"BeforePost", "AfterPost"}, {}, 0},
    };
    // A fresh Notes for each row keeps logs, server settings and pending changes from leaking
    // between cases.
    for (const Case &c : cases) {
        Notes n;
        n.ds.setAutoApply(c.autoApply);
        n.server->failApplyWith = c.serverFailure;
        EXPECT_EQ(messageOf([&] { c.act(n); }), c.raised) << c.name;
        EXPECT_EQ(n.log, c.events) << c.name;
        EXPECT_EQ(n.ds.changeCount(), c.pending) << c.name;
        // Every row, the failing ones included, must end in Browse: a refused apply does not leave
        // the dataset in Edit.
        EXPECT_EQ(n.ds.state(), DataSetState::Browse) << c.name;
        // Only a successful automatic apply is checked for its max-errors argument, which must be
        // -1.
        if (c.autoApply && c.serverFailure.isEmpty() && c.pending == 0 && n.log.contains("apply")) {
            EXPECT_EQ(n.server->lastMaxErrors, -1) << c.name;
        }
        // With AutoApply off the server must see no apply call at all, counted by the fake under
        // the "apply:" prefix.
        if (!c.autoApply) {
            EXPECT_EQ(n.server->count("apply:"), 0) << c.name;
        }
    }
}

TEST(SClientDataSetAutoApply, FailedPostKeepsTheRecordPostedAndPendingForTheNextApply)
{
    Notes n;
    // The fake server fails the apply with "timeout", so post throws after the record has already
    // been posted locally.
    n.server->failApplyWith = "timeout";
    n.editName("NUEVO");
    EXPECT_THROW(n.ds.post(), Exception);
    EXPECT_EQ(n.ds.fieldByName("NOM_EMPL")->asString(), "NUEVO");
    EXPECT_EQ(n.ds.changeCount(), 1);
    // With the failure cleared, the next apply goes through.
    n.server->failApplyWith.clear();
    n.ds.post(); // browsing: nothing to post, but the pending change goes now
    EXPECT_EQ(n.ds.changeCount(), 0);
    ASSERT_EQ(n.server->applied.size(), 1);
    // The first applied batch, its first change, second column: column 1 is NOM_EMPL in the
    // employees packet, so it must carry the typed "NUEVO".
    EXPECT_EQ(n.server->applied[0].changes[0].current[1].toString(), "NUEVO");
}

TEST(SClientDataSetReconcile, OrlanShowsTheDialogAndReturnsToEditUnlessCancel)
{
    // Each row gives the dialog's action, whether the dialog is accepted, and the expected state,
    // pending count and NOM_EMPL afterwards.
    struct Case { ReconcileAction choice; bool accept; DataSetState state; qint64 pending; QString name; };
    // back in edit, the refused values wait in the edit buffer (not in the change log): leaving the
    // record saves them again, cancelling gives the server's record
    const Case cases[] = {
        {ReconcileAction::Skip, true, DataSetState::Edit, 0, "MALO"},
        {ReconcileAction::Correct, true, DataSetState::Edit, 0, "MALO"},
        {ReconcileAction::Cancel, true, DataSetState::Browse, 0, "ANA"},
        {ReconcileAction::Skip, false, DataSetState::Edit, 0, "MALO"}, // the dialog's Cancel button aborts
    };
    for (const Case &c : cases) {
        test::ScriptedDialogs dialogs;
        // The queued handler answers the reconcile dialog; dialogs.shown records every dialog that
        // was displayed.
        dialogs.modalHandlers.push_back([&](QDialog *d) {
            auto *dialog = qobject_cast<ReconcileErrorDialog *>(d);
            EXPECT_TRUE(dialog);
            if (dialog)
                dialog->setAction(c.choice);
            // A rejected dialog stands for its Cancel button. The action is set anyway, and the
            // row with Skip rejected must end like Skip accepted.
            return c.accept ? int(QDialog::Accepted) : int(QDialog::Rejected);
        });
        Notes n;
        // The fake server refuses the change with this message, so the reconcile handler runs
        // during post.
        n.server->refuse = {{0, "violates check constraint"}};
        n.editName("MALO");
        EXPECT_EQ(messageOf([&] { n.ds.post(); }), QString()) << reconcileActionName(c.choice).toStdString();
        // a correction taken back into the edit is also said to wait for its save
        const bool correcting = c.accept && (c.choice == ReconcileAction::Correct || c.choice == ReconcileAction::Merge);
        // An accepted Correct or Merge brings a second dialog after the reconcile one. Skip
        // accepted gives 1, Correct accepted gives 2, and Skip rejected gives 1.
        ASSERT_EQ(dialogs.shown.size(), correcting ? 2 : 1);
        // The first dialog must be the reconcile dialog, identified by its class and form name.
        EXPECT_EQ(dialogs.shown[0].dialogClass, "brisel::ReconcileErrorDialog/ReconcileErrorForm");
        EXPECT_EQ(n.ds.state(), c.state) << reconcileActionName(c.choice).toStdString();
        EXPECT_EQ(n.ds.changeCount(), c.pending) << reconcileActionName(c.choice).toStdString();
        EXPECT_EQ(n.ds.fieldByName("NOM_EMPL")->asString(), c.name) << reconcileActionName(c.choice).toStdString();
        // Where the dataset went back to Edit the refused values still count as modified;
        // cancelling must bring back the server's "ANA".
        if (n.ds.inEditMode()) {
            EXPECT_TRUE(n.ds.modified());
            n.ds.cancel();
            EXPECT_EQ(n.ds.fieldByName("NOM_EMPL")->asString(), "ANA");
        }
    }
}

TEST(SClientDataSetReconcile, BriselRaisesTheMessageWithTheDatasetsNameAndOtherHandlersReplaceOrlan)
{
    Notes n;
    // Before anything is set, the reconcile handler belongs to the dataset itself.
    EXPECT_TRUE(n.ds.onReconcileError().isOwnedBy(&n.ds)); // Orlan is the default
    // A new handler replaces the default; this one forwards to BriselReconcileError.
    n.ds.onReconcileError().set([&](DataSet &d, ReconcileError &e, UpdateKind k, ReconcileAction &a) {
        n.ds.BriselReconcileError(d, e, k, a);
    });
    n.server->refuse = {{0, "duplicate key"}};
    n.editName("X");
    EXPECT_EQ(messageOf([&] { n.ds.post(); }), "Exception:QryGnNotas: duplicate key");
    // Unlike the Orlan answers, this path keeps the refused change in the change log, so a later
    // apply would send it again.
    EXPECT_EQ(n.ds.changeCount(), 1);

    Notes m;
    QStringList seen;
    // A custom handler sees the server's message and the kind of update, and chooses Skip.
    m.ds.onReconcileError().set([&](DataSet &, ReconcileError &e, UpdateKind k, ReconcileAction &a) {
        seen << e.message();
        EXPECT_EQ(k, UpdateKind::Delete);
        a = ReconcileAction::Skip;
    });
    m.server->refuse = {{0, "has children"}};
    // Counting before the delete lets the test show that the refused delete removed no record
    // locally.
    const int before = m.ds.recordCount();
    // the server still holds the record: it stays, and the delete stops silently after the answer
    EXPECT_THROW(m.ds.deleteRecord(), Abort);
    EXPECT_EQ(seen, QStringList({"has children"}));
    EXPECT_EQ(m.ds.changeCount(), 0);
    EXPECT_EQ(m.ds.recordCount(), before);
}

TEST(SClientDataSetSql, SqlAndCommandTextStayEqual)
{
    SClientDataSet ds;
    auto server = std::make_shared<FakeAppServer>();
    server->packets["DtsPTemporal"] = test::employees();
    ds.setProviderName("DtsPTemporal");
    ds.setAppServer(server);
    // Counts the SQL list's change notices, to show which assignments actually rewrite the list.
    QSignalSpy sqlChanged(ds.SQL(), &StringList::changed);

    // lines added one by one: CommandText is the list's text, each line ending in a line break
    ds.SQL()->add("SELECT *");
    ds.SQL()->add("FROM GN_NOTAS");
    EXPECT_EQ(ds.commandText(), "SELECT *\nFROM GN_NOTAS\n");

    // CommandText set: SQL takes it and CommandText comes back with its line break
    ds.open();
    // On an open dataset, setting CommandText closes it and makes SQL one line; read back,
    // CommandText gains the trailing "\n".
    ds.setCommandText("SELECT * FROM BI_EMPLE");
    EXPECT_FALSE(ds.active());
    EXPECT_EQ(ds.sqlLines(), QStringList({"SELECT * FROM BI_EMPLE"}));
    EXPECT_EQ(ds.commandText(), "SELECT * FROM BI_EMPLE\n");

    // CommandText set to what SQL holds: closes, SQL untouched
    ds.open();
    // This baseline count must not grow over the next two steps.
    const int notices = sqlChanged.count();
    // The text equals the current CommandText: the dataset still closes, but SQL is not rewritten
    // and no notice fires.
    ds.setCommandText(ds.SQL()->text());
    EXPECT_FALSE(ds.active());
    EXPECT_EQ(sqlChanged.count(), notices);

    // the same lines assigned: nothing happens, the dataset stays open
    ds.open();
    // Equal lines are a no-op: unlike an equal CommandText, the dataset stays active.
    ds.SetSQLQuery(QStringList({"SELECT * FROM BI_EMPLE"}));
    EXPECT_TRUE(ds.active());
    EXPECT_EQ(sqlChanged.count(), notices);

    // other lines: closed, copied, CommandText follows, one notice
    ds.SetSQLQuery(QStringList({"SELECT COD_EMPL", "FROM BI_EMPLE"}));
    EXPECT_FALSE(ds.active());
    EXPECT_EQ(ds.commandText(), "SELECT COD_EMPL\nFROM BI_EMPLE\n");
    EXPECT_EQ(sqlChanged.count(), notices + 1);

    // the designer's property takes the same road
    ds.setProperty("SQL", QStringList({"SELECT 1"}));
    EXPECT_EQ(ds.commandText(), "SELECT 1\n");

    // after loading from a form, SQL follows a CommandText that differs
    ds.beginLoading();
    ds.Loaded();
    EXPECT_FALSE(ds.loading());
    EXPECT_EQ(ds.SQL()->text(), ds.commandText());
}

TEST(SClientDataSetProperties, DefaultsAndTheIgnoredValues)
{
    SClientDataSet ds;
    // AutoApply defaults to true, while SMainTable starts empty and DebugMode false.
    EXPECT_TRUE(ds.AutoApply());
    EXPECT_TRUE(ds.SMainTable().isEmpty());
    EXPECT_FALSE(ds.DebugMode());
    // a form resource that stores values for these reads back 0 or empty
    ds.setProperty("Company", 5);
    ds.setProperty("Criteria", "COD_EMPR = 1");
    ds.setProperty("SortCriteria", "NOM_EMPL");
    // On SClientDataSet the setters of these three properties drop their values, yet SMainTable
    // keeps what it is given.
    EXPECT_EQ(ds.property("Company").toInt(), 0);
    EXPECT_EQ(ds.property("Criteria").toString(), "");
    EXPECT_EQ(ds.property("SortCriteria").toString(), "");
    ds.setProperty("SMainTable", "GN_NOTAS");
    EXPECT_EQ(ds.SMainTable(), "GN_NOTAS");

    SQuery q;
    q.setProperty("Company", 5);
    // SQuery's Company is not ignored: the value set by name reads back.
    EXPECT_EQ(q.Company(), 5); // the query keeps its stored values
}

TEST(DataAccessSecrets, PasswordsAreNeitherDesignableNorStored)
{
    struct Case { QObject *object; const char *property; };
    SDatabase db;
    SQuery q;
    SProvider p;
    // Four object and property pairs; each must exist and be hidden from the form editor and from
    // stored form files.
    const Case cases[] = {{&db, "SPassword"}, {&db, "Password"}, {&q, "SPasswordDataBaseLog"}, {&p, "SPasswordDataBaseLog"}};
    for (const Case &c : cases) {
        const QMetaObject *mo = c.object->metaObject();
        const int i = mo->indexOfProperty(c.property);
        // ASSERT ends the test when a property is missing, since indexOfProperty returns -1 and
        // property(-1) is an invalid QMetaProperty.
        ASSERT_GE(i, 0) << c.property;
        EXPECT_FALSE(mo->property(i).isDesignable()) << c.property;
        EXPECT_FALSE(mo->property(i).isStored()) << c.property;
    }
    // Not being stored does not stop the value from being set and read in code.
    db.setSPassword("secreto");
    EXPECT_EQ(db.SPassword(), "secreto"); // still set at run time
}

TEST(SDCOMConnectionIdentity, SecondIdentityFollowsTheRegistry)
{
    const QUuid cls = QUuid::fromString(QStringLiteral("{6E4B0F1A-2C3D-4E5F-8091-A2B3C4D5E6F7}"));
    // Registers the class id under "BriselSv.Net" with a server factory; the test unregisters it
    // at the end so later tests find the registry without it.
    AppServerRegistry::registerServer(cls, "BriselSv.Net", [] { return std::make_shared<FakeAppServer>(); });
    SDCOMConnection c;
    c.setServerGUIDNet("{6E4B0F1A-2C3D-4E5F-8091-A2B3C4D5E6F7}");
    EXPECT_EQ(c.ServerGUIDNet(), "{6E4B0F1A-2C3D-4E5F-8091-A2B3C4D5E6F7}");
    // Setting the class id text looks the name up in the registry.
    EXPECT_EQ(c.ServerNameNet(), "BriselSv.Net");

    // a bad text raises a conversion error and keeps the stored identity
    EXPECT_THROW(c.setServerGUIDNet("not a guid"), ConvertError);
    EXPECT_EQ(c.ServerGUIDNet(), "{6E4B0F1A-2C3D-4E5F-8091-A2B3C4D5E6F7}");

    // A name the registry does not know is kept as given, and the class id text reads empty.
    c.setServerNameNet("Unknown.Server");
    EXPECT_EQ(c.ServerGUIDNet(), "");
    EXPECT_EQ(c.ServerNameNet(), "Unknown.Server");
    // The name lookup ignores case: "briselsv.net" finds the class registered as "BriselSv.Net".
    c.setServerNameNet("briselsv.net");
    EXPECT_EQ(c.serverGuidNet(), cls);

    // only the first eight bytes tell whether an identity is set
    c.setServerGUIDNet("{00000000-0000-0000-0102-030405060708}");
    EXPECT_EQ(c.ServerGUIDNet(), "");
    // Unlike "not a guid", an empty text is accepted and leaves a null class id.
    c.setServerGUIDNet("");
    EXPECT_TRUE(c.serverGuidNet().isNull());

    // while loading from a form, the name does not touch the class id
    c.setServerGUIDNet("{6E4B0F1A-2C3D-4E5F-8091-A2B3C4D5E6F7}");
    // While loading, setting the name does not resolve it, and loaded() does not resolve it
    // afterwards either: the class id set before survives.
    c.beginLoading();
    c.setServerNameNet("Other.Name");
    c.loaded();
    EXPECT_EQ(c.serverGuidNet(), cls);
    AppServerRegistry::unregisterServer(cls);
}

TEST(SDCOMConnectionConnect, ReachesARegisteredServerAndDisconnectsOnAnIdentityChange)
{
    const QUuid cls = QUuid::fromString(QStringLiteral("{11111111-2222-3333-4444-555555555555}"));
    auto server = std::make_shared<FakeAppServer>();
    server->packets["DtsGnEmpre"] = test::employees();
    // Fakes EjecutarSQL by writing into args[2] and returning 0. Since the caller's list is passed
    // by reference, the write comes back through AppServerCall.
    server->onCall = [](const QString &method, QVariantList &args) {
        if (method == "EjecutarSQL")
            args[2] = QString("sin error");
        return QVariant(0);
    };
    // The factory returns this same server instance, so the packets set on it are what the
    // connection serves.
    AppServerRegistry::registerServer(cls, "BriselSv.AppServer", [server] { return server; });
    QObject form;
    // Parented to form, so the form's destructor deletes it.
    auto *c = new SDCOMConnection(&form);
    c->setObjectName("DCOMCnction");
    // Setting the name resolves the class id from the registry, as the next check shows.
    c->setServerName("BriselSv.AppServer");
    EXPECT_EQ(c->serverGUID(), "{11111111-2222-3333-4444-555555555555}");
    c->setConnected(true);
    EXPECT_TRUE(c->connected());

    // The argument list holds the SQL in a list, an empty list, and a string slot that the server
    // fills in.
    QVariantList args{QVariantList{"SELECT 1"}, QVariantList{}, QString()};
    EXPECT_EQ(c->AppServerCall("EjecutarSQL", args).toInt(), 0);
    EXPECT_EQ(args[2].toString(), "sin error");

    SClientDataSet ds(&form);
    ds.setProviderName("DtsGnEmpre");
    ds.setRemoteServer(c);
    ds.open();
    // The dataset reaches the packet through the connection and sees the employees packet's three
    // rows.
    EXPECT_EQ(ds.recordCount(), 3);

    // Changing the second identity of a connected connection drops the connection.
    c->setServerNameNet("Other");
    EXPECT_FALSE(c->connected());
    AppServerRegistry::unregisterServer(cls);
}

TEST(SDCOMConnectionConnect, FailureMessageNamesTheConnectionComputerAndServer)
{
    const QUuid cls = QUuid::fromString(QStringLiteral("{22222222-2222-3333-4444-555555555555}"));
    // The factory throws, so every connect attempt fails with this message.
    AppServerRegistry::registerServer(cls, "BriselSv.Down", []() -> AppServerPtr { throw Exception("Server not running"); });
    struct Case { QString computer; QString shown; };
    // An empty and a blank computer name are both shown as "LocalMachine".
    const Case cases[] = {{"", "LocalMachine"}, {"   ", "LocalMachine"}};
    for (const Case &k : cases) {
        SDCOMConnection c;
        c.setObjectName("DCOMCnction");
        c.setComputerName(k.computer);
        c.setServerGUID("{22222222-2222-3333-4444-555555555555}");
        // The message names the connection, the computer and the server name found from the class
        // id, then the server's error, with lines separated by "\r".
        EXPECT_EQ(messageOf([&] { c.setConnected(true); }),
                  "Exception:SDCOM DCOMCnction. Non successful connection Server!\r\r"
                  "ComputerName: " + k.shown + "\rServer Name: BriselSv.Down\r\rError message:\rServer not running");
        // A failed connect leaves the connection disconnected.
        EXPECT_FALSE(c.connected());
    }
    AppServerRegistry::unregisterServer(cls);
}

TEST(DataAccessGrid, AGridOverAClientDatasetShowsEditsAndPostsARow)
{
    test::FormatSettingsGuard guard;
    Notes n;
    SDataSource source;
    source.setDataSet(&n.ds);
    // The model reads the dataset through the data source, not directly.
    DataSetModel model(&source);
    QTableView view;
    view.setModel(&model);
    view.show();
    ASSERT_EQ(model.rowCount(), 3);
    EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), "NOM_EMPL");
    EXPECT_EQ(model.data(model.index(2, 1)).toString(), "MARTA");
    // A single setData edits, sets the field and posts, and since AutoApply defaults to true the
    // apply follows, as the log shows.
    ASSERT_TRUE(model.setData(model.index(2, 1), "MARTHA"));
    EXPECT_EQ(n.log, QStringList({"BeforePost", "AfterPost", "apply"}));
    EXPECT_EQ(n.ds.changeCount(), 0);
    EXPECT_EQ(n.server->applied[0].changes[0].current[1].toString(), "MARTHA");
    EXPECT_EQ(model.data(model.index(2, 1)).toString(), "MARTHA");

    n.server->failApplyWith = "sin conexión";
    // When the apply fails, setData returns false instead of throwing, and lastError keeps the
    // message without the exception's class name.
    EXPECT_FALSE(model.setData(model.index(0, 1), "ANITA"));
    EXPECT_EQ(model.lastError(), "QryGnNotas: sin conexión");
}

TEST(SQueryOnSDatabase, LiveQueryThroughTheConnectionComponent)
{
    SDatabase db;
    db.setDriverName("SQLite");
    db.setDatabaseName(":memory:");
    // The table exists only in this in-memory database, reached through SDatabase's own
    // connection.
    db.execSQL("CREATE TABLE GN_PROGR (COD_PROG CHAR(8) PRIMARY KEY, NOM_PROG VARCHAR(40))");
    db.execSQL("INSERT INTO GN_PROGR VALUES ('NMPRO', 'Nomina')");
    SQuery q;
    q.setConnection(&db);
    q.setSMainTable("GN_PROGR");
    for (const char *line : {"SELECT COD_PROG", "FROM GN_PROGR", "WHERE UPPER (COD_PROG) = UPPER (:PSTCODPROG)"})
        q.sql()->add(line);
    // Both sides go through UPPER in the query, so "nmpro" finds the stored 'NMPRO'.
    q.paramByName("PSTCODPROG").value = "nmpro";
    q.open();
    ASSERT_EQ(q.recordCount(), 1);
    // The declared CHAR(8) comes back as a FixedChar field of size 8.
    EXPECT_EQ(q.fieldByName("COD_PROG")->dataType(), FieldType::FixedChar);
    EXPECT_EQ(q.fieldByName("COD_PROG")->size(), 8);
    // Any change to the text closes the query, even adding a blank line.
    q.sql()->add(" ");
    EXPECT_FALSE(q.active()); // a change of the text closes the query
}
