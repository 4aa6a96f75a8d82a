// The edit road on the embedded server: a save the server refuses (a duplicate key) stops every
// kind of move on the client dataset of the forms and on the direct query, whatever the user
// answers in the reconcile dialog; a Cancel answer gives the server's record back and moves.
#include "components/data/BDatasetLog.h"
#include "components/data/SClientDataSet.h"
#include "components/data/SQuery.h"
#include "lib/EmbeddedServer.h"
#include "lib/ServerDatabase.h"
#include "platform/data/ReconcileErrorDialog.h"
#include "platform/data/SqlConnection.h"
#include "support/Support.h"

#include <QSqlQuery>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

using namespace brisel;
using brisel::server::ServerDatabase;

namespace {

const QString kUser = QStringLiteral("EDITOR");
const QString kSelect = QStringLiteral("SELECT COD_EMPL, NOM_EMPL FROM PR_EMPLE ORDER BY COD_EMPL");
// reset stores these with codes 1 to 5, so record 3 is "3 JUAN" and code 4 already belongs to
// SOFIA.
const QStringList kNames = {QStringLiteral("ANA"), QStringLiteral("LUIS"), QStringLiteral("JUAN"), QStringLiteral("SOFIA"),
                            QStringLiteral("PEDRO")};

// One SQLite database with the server's schema, five employees and a logged-in server.
class World {
public:
    World()
    {
        ServerDatabase::Options options;
        options.passwordIterations = 1000;
        file = dir.filePath(QStringLiteral("edit.db"));
        db = ServerDatabase::open(file, options);
        db->createSchema();
        server::UserDef user;
        user.code = kUser;
        user.password = QStringLiteral("clave");
        db->createUser(user);
        // The primary key on COD_EMPL is what turns the later change to code 4 into a refused
        // duplicate.
        run(QStringLiteral("CREATE TABLE PR_EMPLE (COD_EMPL INTEGER NOT NULL, NOM_EMPL VARCHAR(40), PRIMARY KEY (COD_EMPL))"));
        reset();
        appServer = std::make_shared<server::EmbeddedServer>(db);
        // ProgramLogin writes its message into the third item; a return of 1 is a failed login and
        // is raised with that message.
        QVariantList args{QVariantList{QString(), kUser, QStringLiteral("clave"), QString(), 0, QStringLiteral("NMPRUEBA"),
                                       QStringLiteral("127.0.0.1"), QStringLiteral("DCOM")},
                          QVariantList(), QString()};
        if (appServer->call(QStringLiteral("ProgramLogin"), args).toInt() == 1)
            throw Exception(args.at(2).toString());
    }
    ~World()
    {
        appServer.reset();
        if (admin.isOpen())
            ServerDatabase::closeConnection(admin);
    }

    // Opens the admin connection on first use and reuses it for later statements and reads.
    void run(const QString &sql, const QVariantList &values = {})
    {
        if (!admin.isOpen())
            admin = db->openConnection();
        QSqlQuery q(admin);
        server::runStatement(q, sql, values);
    }
    void reset()
    {
        // Clearing the audit table too lets each iteration count only its own audit rows.
        run(QStringLiteral("DELETE FROM PR_EMPLE"));
        run(QStringLiteral("DELETE FROM GN_LOGBO"));
        // Codes are i + 1, giving 1 to 5 in kNames order.
        for (int i = 0; i < kNames.size(); ++i)
            run(QStringLiteral("INSERT INTO PR_EMPLE (COD_EMPL, NOM_EMPL) VALUES (?, ?)"), {i + 1, kNames[i]});
    }
    QList<QVariantList> rows(const QString &sql)
    {
        if (!admin.isOpen())
            admin = db->openConnection();
        QSqlQuery q(admin);
        server::runStatement(q, sql, {});
        QList<QVariantList> out;
        // Only the first two columns of each result row are kept.
        while (q.next())
            out.append({q.value(0), q.value(1)});
        return out;
    }
    QStringList storedNames()
    {
        QStringList out;
        for (const QVariantList &r : rows(QStringLiteral("SELECT COD_EMPL, NOM_EMPL FROM PR_EMPLE ORDER BY COD_EMPL")))
            out << r.value(0).toString() + QLatin1Char(' ') + r.value(1).toString();
        return out;
    }
    /// The audit rows' texts.
    QStringList auditTexts()
    {
        QStringList out;
        // LOG_TIPO is selected but only LOG_REGI's text is returned.
        for (const QVariantList &r : rows(QStringLiteral("SELECT LOG_REGI, LOG_TIPO FROM GN_LOGBO")))
            out << r.value(0).toString();
        return out;
    }

    QTemporaryDir dir;
    QString file;
    std::shared_ptr<ServerDatabase> db;
    QSqlDatabase admin;
    std::shared_ptr<server::EmbeddedServer> appServer;
};

QStringList shownNames(const DataSet &ds)
{
    QStringList out;
    for (int r = 0; r < ds.recordCount(); ++r)
        out << ds.valueAt(r, 0).toString() + QLatin1Char(' ') + ds.valueAt(r, 1).toString();
    return out;
}

// Every move starts on record 3, where typeDuplicate leaves the dataset, so target is where it
// lands once it goes through: next gives 4, and moveBy(2) gives 5.
struct Move {
    const char *name;
    std::function<void(DataSet &, const Bookmark &)> run; ///< the bookmark is the fifth record's
    int target; ///< the record number the move reaches from the third
};

const Move kMoves[] = {
    {"first", [](DataSet &ds, const Bookmark &) { ds.first(); }, 1},
    {"last", [](DataSet &ds, const Bookmark &) { ds.last(); }, 5},
    {"next", [](DataSet &ds, const Bookmark &) { ds.next(); }, 4},
    {"prior", [](DataSet &ds, const Bookmark &) { ds.prior(); }, 2},
    {"moveBy", [](DataSet &ds, const Bookmark &) { ds.moveBy(2); }, 5},
    {"setRecNo", [](DataSet &ds, const Bookmark &) { ds.setRecNo(5); }, 5},
    {"locate", [](DataSet &ds, const Bookmark &) { ds.locate(QStringLiteral("COD_EMPL"), 5); }, 5},
    {"gotoBookmark", [](DataSet &ds, const Bookmark &b) { ds.gotoBookmark(b); }, 5},
};

const ReconcileAction kAnswers[] = {ReconcileAction::Skip, ReconcileAction::Cancel, ReconcileAction::Correct, ReconcileAction::Merge};

// The refused change: the third employee takes the fourth one's code, and a name.
void typeDuplicate(DataSet &ds)
{
    // Record 3 takes code 4, which the stored table already holds, so the server refuses the save.
    ds.setRecNo(3);
    ds.edit();
    ds.fieldByName(QStringLiteral("COD_EMPL"))->setValue(4);
    ds.fieldByName(QStringLiteral("NOM_EMPL"))->setAsString(QStringLiteral("TIPEADO"));
}

} // namespace

TEST(EditRoadServer, RefusedSaveOnTheFormsDataSetKeepsTheRecordOrGivesTheServersBack)
{
    test::ScriptedDialogs dialogs;
    World world;
    // Each move is tried with each of the four answers, from stored data reset for every pair.
    for (const Move &m : kMoves) {
        for (const ReconcileAction answer : kAnswers) {
            SCOPED_TRACE(testing::Message() << m.name << " / " << qPrintable(reconcileActionName(answer)));
            world.reset();
            dialogs.shown.clear();
            SClientDataSet ds;
            ds.setObjectName(QStringLiteral("CdsEmple"));
            ds.setProviderName(QStringLiteral("DtsPTemporal"));
            ds.setCommandText(kSelect);
            ds.setSMainTable(QStringLiteral("PR_EMPLE"));
            ds.setAppServer(world.appServer);
            // The audit log writes a row for the attempted change; at most one may appear, and it
            // must name the old code 3.
            TBDatasetLog audit;
            audit.setUsuario(kUser);
            audit.SetDataSet(&ds);
            ds.open();
            ds.setRecNo(5);
            const Bookmark fifth = ds.bookmark();
            const QStringList before = shownNames(ds);
            const QStringList stored = world.storedNames();

            typeDuplicate(ds);
            // The answer is queued only now, right before the move whose implicit save brings up
            // the reconcile dialog.
            dialogs.modalHandlers.push_back([answer](QDialog *d) {
                static_cast<ReconcileErrorDialog *>(d)->setAction(answer);
                return int(QDialog::Accepted);
            });
            // Whether the move raises is not checked here; what counts is the state afterwards.
            m.run(ds, fifth);
            // a correction taken back into the edit is also said to wait for its save
            const bool correcting = answer == ReconcileAction::Correct || answer == ReconcileAction::Merge;
            ASSERT_EQ(dialogs.shown.size(), correcting ? 2 : 1) << dialogs.texts().join(QLatin1Char('\n')).toStdString();
            EXPECT_EQ(world.storedNames(), stored);
            // the one audit row is the refused attempt's; no other record has one
            for (const QString &text : world.auditTexts())
                EXPECT_TRUE(text.contains(QStringLiteral("Anterior = 3,"))) << text.toStdString();
            EXPECT_LE(world.auditTexts().size(), 1);

            // With Cancel the server's record comes back and the move completes: Browse, on the
            // target, the original rows, and nothing pending.
            if (answer == ReconcileAction::Cancel) {
                EXPECT_EQ(ds.state(), DataSetState::Browse);
                EXPECT_EQ(ds.recNo(), m.target);
                EXPECT_EQ(shownNames(ds), before);
                EXPECT_EQ(ds.changeCount(), 0);
                continue;
            }
            // With any other answer the move is abandoned: still on record 3, in Edit, with the
            // typed values shown in the third row.
            EXPECT_EQ(ds.recNo(), 3);
            ASSERT_EQ(ds.state(), DataSetState::Edit);
            EXPECT_EQ(ds.fieldByName(QStringLiteral("COD_EMPL"))->asInteger(), 4);
            EXPECT_EQ(ds.fieldByName(QStringLiteral("NOM_EMPL"))->asString(), QStringLiteral("TIPEADO"));
            QStringList expected = before;
            expected[2] = QStringLiteral("4 TIPEADO");
            EXPECT_EQ(shownNames(ds), expected);

            // giving the edit up shows what the server holds; then the move goes through
            ds.cancel();
            EXPECT_EQ(shownNames(ds), before);
            EXPECT_EQ(ds.changeCount(), 0);
            // With no edit pending, the same move now reaches its target, and the stored table is
            // still untouched.
            m.run(ds, fifth);
            EXPECT_EQ(ds.recNo(), m.target);
            EXPECT_EQ(world.storedNames(), stored);
        }
    }
}

TEST(EditRoadServer, RefusedSaveOnTheDirectQueryKeepsTheRecord)
{
    World world;
    for (const Move &m : kMoves) {
        SCOPED_TRACE(m.name);
        world.reset();
        // The query opens the same SQLite file directly, without the embedded server, so no
        // reconcile dialog takes part.
        SqlConnection connection;
        connection.setDriverName(QStringLiteral("SQLite"));
        connection.setDatabaseName(world.file);
        SQuery q;
        q.setConnection(&connection);
        q.sql()->setText(kSelect);
        q.setSMainTable(QStringLiteral("PR_EMPLE"));
        q.open();
        q.setRecNo(5);
        const Bookmark fifth = q.bookmark();
        const QStringList before = shownNames(q);
        const QStringList stored = world.storedNames();

        typeDuplicate(q);
        // The refused save surfaces as DatabaseError from the move itself, and the record stays in
        // Edit.
        EXPECT_THROW(m.run(q, fifth), DatabaseError);
        EXPECT_EQ(q.recNo(), 3);
        ASSERT_EQ(q.state(), DataSetState::Edit);
        EXPECT_EQ(q.fieldByName(QStringLiteral("COD_EMPL"))->asInteger(), 4);
        EXPECT_EQ(q.fieldByName(QStringLiteral("NOM_EMPL"))->asString(), QStringLiteral("TIPEADO"));
        EXPECT_EQ(world.storedNames(), stored);
        q.cancel();
        EXPECT_EQ(shownNames(q), before);
        // After cancel the move goes through.
        m.run(q, fifth);
        EXPECT_EQ(q.recNo(), m.target);
    }
}

// A deletion the server refuses leaves the record where it was, current, whatever the answer.
TEST(EditRoadServer, RefusedDeleteKeepsTheRecordInPlace)
{
    test::ScriptedDialogs dialogs;
    World world;
    // The trigger aborts any delete of employee 2 with a message, so the server refuses that
    // deletion.
    world.run(QStringLiteral("CREATE TRIGGER PR_EMPLE_NO_BORRAR BEFORE DELETE ON PR_EMPLE WHEN OLD.COD_EMPL = 2 "
                             "BEGIN SELECT RAISE(ABORT, 'Empleado con nómina'); END"));
    for (const ReconcileAction answer : {ReconcileAction::Skip, ReconcileAction::Cancel}) {
        SCOPED_TRACE(qPrintable(reconcileActionName(answer)));
        SClientDataSet ds;
        ds.setProviderName(QStringLiteral("DtsPTemporal"));
        ds.setCommandText(kSelect);
        ds.setAppServer(world.appServer);
        ds.open();
        const QStringList before = shownNames(ds);
        bool afterDelete = false;
        // The flag shows that AfterDelete never fires for the refused deletion.
        ds.afterDelete().set([&](DataSet &) { afterDelete = true; });
        ds.setRecNo(2);
        dialogs.modalHandlers.push_back([answer](QDialog *d) {
            static_cast<ReconcileErrorDialog *>(d)->setAction(answer);
            return int(QDialog::Accepted);
        });
        // With either answer, the refused delete ends in Abort.
        EXPECT_THROW(ds.deleteRecord(), Abort);
        EXPECT_FALSE(afterDelete);
        EXPECT_EQ(shownNames(ds), before);
        EXPECT_EQ(ds.recNo(), 2);
        EXPECT_EQ(ds.state(), DataSetState::Browse);
        EXPECT_EQ(ds.changeCount(), 0);
        // a later save sends nothing of the refused deletion
        ds.setRecNo(3);
        ds.edit();
        ds.fieldByName(QStringLiteral("NOM_EMPL"))->setAsString(QStringLiteral("JUANA"));
        const int shown = int(dialogs.shown.size());
        ds.post();
        // No new dialog appears: the post succeeds and nothing of the refused deletion is sent
        // with it.
        EXPECT_EQ(int(dialogs.shown.size()), shown);
        EXPECT_EQ(world.storedNames().value(2), QStringLiteral("3 JUANA"));
        // This loop does not call reset, so the stored name is put back for the next answer's
        // checks.
        world.run(QStringLiteral("UPDATE PR_EMPLE SET NOM_EMPL = 'JUAN' WHERE COD_EMPL = 3"));
    }
}
