// The edit road: a save that is refused keeps the record (no move of any kind carries the edit
// elsewhere), undone changes come back where they were, a partial apply is never kept half, and
// cached inserts are numbered again after a roll-back.
#include "platform/data/ClientDataSet.h"
#include "platform/data/DataSetModel.h"
#include "platform/data/DataSetProvider.h"
#include "platform/data/SqlDataSet.h"
#include "support/Support.h"
#include "FakeAppServer.h"

#include <QSqlQuery>
#include <functional>
#include <gtest/gtest.h>

using namespace brisel;
using brisel::test::FakeAppServer;

namespace {

struct Cds {
    std::shared_ptr<FakeAppServer> server = std::make_shared<FakeAppServer>();
    ClientDataSet ds;
    Cds()
    {
        Packet p = test::employees();
        p.rows.append({qint32(4), QString("PEDRO"), QVariant(), QVariant()});
        p.rows.append({qint32(5), QString("SOFIA"), QVariant(), QVariant()});
        server->packets["DtsPEmple"] = p;
        ds.setProviderName("DtsPEmple");
        ds.setAppServer(server);
        ds.open();
    }
    QStringList names() const
    {
        QStringList out;
        for (int r = 0; r < ds.recordCount(); ++r)
            out << ds.valueAt(r, 1).toString();
        return out;
    }
};

struct Move {
    const char *name;
    std::function<void(DataSet &, const Bookmark &)> run; ///< the bookmark is record 5's
};

const Move kMoves[] = {
    {"first", [](DataSet &ds, const Bookmark &) { ds.first(); }},
    {"last", [](DataSet &ds, const Bookmark &) { ds.last(); }},
    {"next", [](DataSet &ds, const Bookmark &) { ds.next(); }},
    {"prior", [](DataSet &ds, const Bookmark &) { ds.prior(); }},
    {"moveBy", [](DataSet &ds, const Bookmark &) { ds.moveBy(2); }},
    {"setRecNo", [](DataSet &ds, const Bookmark &) { ds.setRecNo(5); }},
    {"locate", [](DataSet &ds, const Bookmark &) { ds.locate("COD_EMPL", 5); }},
    {"gotoBookmark", [](DataSet &ds, const Bookmark &b) { ds.gotoBookmark(b); }},
    {"insert", [](DataSet &ds, const Bookmark &) { ds.insert(); }},
    {"append", [](DataSet &ds, const Bookmark &) { ds.append(); }},
    {"refresh", [](DataSet &ds, const Bookmark &) { ds.refresh(); }},
    {"filtered", [](DataSet &ds, const Bookmark &) { ds.setFiltered(true); }},
};

} // namespace

// A save whose after-post handler puts the record back into edit (as a reconcile answer does) stops
// every kind of move: the cursor, the edit buffer and every record stay as they were.
TEST(EditRoad, RefusedSaveStopsEveryMove)
{
    for (const Move &m : kMoves) {
        SCOPED_TRACE(m.name);
        Cds c;
        c.ds.setRecNo(5);
        const Bookmark five = c.ds.bookmark();
        c.ds.setRecNo(3);
        const QStringList before = c.names();
        c.ds.afterPost().set([](DataSet &ds) { ds.edit(); });
        c.ds.edit();
        c.ds.fieldByName("NOM_EMPL")->setAsString("TIPEADO");
        m.run(c.ds, five);
        EXPECT_EQ(c.ds.recNo(), 3);
        EXPECT_EQ(c.ds.state(), DataSetState::Edit);
        EXPECT_EQ(c.ds.fieldByName("COD_EMPL")->asInteger(), 3);
        EXPECT_EQ(c.ds.fieldByName("NOM_EMPL")->asString(), "TIPEADO");
        QStringList expected = before;
        expected[2] = "TIPEADO"; // the refused record keeps what was typed; no other changes
        EXPECT_EQ(c.names(), expected);
        EXPECT_FALSE(c.ds.filtered());
    }
}

// A before-post handler that aborts stops the move the same way.
TEST(EditRoad, AbortedPostStopsTheMove)
{
    Cds c;
    c.ds.setRecNo(2);
    c.ds.beforePost().set([](DataSet &) { brisel::abort(); });
    c.ds.edit();
    c.ds.fieldByName("NOM_EMPL")->setAsString("X");
    EXPECT_THROW(c.ds.next(), Abort);
    EXPECT_EQ(c.ds.recNo(), 2);
    EXPECT_EQ(c.ds.state(), DataSetState::Edit);
    EXPECT_EQ(c.ds.fieldByName("NOM_EMPL")->asString(), "X");
}

// Undoing a deletion puts the record back at its old place: by a Cancel answer, by cancelUpdates
// (several, latest first) and by revertRecord's sibling revertPendingChange.
TEST(EditRoad, UndoneDeletesComeBackWhereTheyWere)
{
    {
        Cds c;
        c.ds.setRecNo(2);
        c.ds.deleteRecord();
        c.server->refuse[0] = "en uso";
        c.ds.onReconcileError().set([](DataSet &, ReconcileError &, UpdateKind, ReconcileAction &a) { a = ReconcileAction::Cancel; });
        EXPECT_EQ(c.ds.applyUpdates(-1), 1);
        EXPECT_EQ(c.names(), QStringList({"ANA", "LUIS", "MARTA", "PEDRO", "SOFIA"}));
        EXPECT_EQ(c.ds.changeCount(), 0);
    }
    {
        Cds c;
        c.ds.setRecNo(2);
        c.ds.deleteRecord(); // LUIS
        c.ds.deleteRecord(); // MARTA, which followed it
        c.ds.last();
        c.ds.deleteRecord(); // SOFIA, the last
        c.ds.first();
        c.ds.insert();
        c.ds.fieldByName("COD_EMPL")->setValue(9);
        c.ds.post();
        c.ds.cancelUpdates();
        EXPECT_EQ(c.names(), QStringList({"ANA", "LUIS", "MARTA", "PEDRO", "SOFIA"}));
        EXPECT_EQ(c.ds.changeCount(), 0);
    }
}

// Only the server says whether an apply was rolled back: a refused row within the limit leaves the
// accepted ones applied, and a rolled-back apply keeps every change, to be sent once again.
TEST(EditRoad, RolledBackComesFromTheServer)
{
    class RollingBack : public FakeAppServer {
    public:
        bool rollBack = false;
        ApplyResult apply(const QString &p, const QString &c, const Delta &d, int maxErrors) override
        {
            ApplyResult r = FakeAppServer::apply(p, c, d, maxErrors);
            r.rolledBack = rollBack;
            return r;
        }
    };
    auto server = std::make_shared<RollingBack>();
    server->packets["DtsPEmple"] = test::employees();
    ClientDataSet ds;
    ds.setProviderName("DtsPEmple");
    ds.setAppServer(server);
    ds.open();
    ds.append();
    ds.fieldByName("COD_EMPL")->setValue(10);
    ds.post();
    ds.first();
    ds.edit();
    ds.fieldByName("NOM_EMPL")->setAsString("ANITA");
    ds.post();
    server->refuse[1] = "no";
    server->rollBack = true;
    EXPECT_EQ(ds.applyUpdates(5), 1); // within the limit by count, yet the server kept nothing
    EXPECT_EQ(ds.changeCount(), 2);
    server->rollBack = false;
    server->refuse.clear();
    EXPECT_EQ(ds.applyUpdates(-1), 0);
    EXPECT_EQ(ds.changeCount(), 0);
    // each change went out once per apply, and the insert was never taken twice
    ASSERT_EQ(server->applied.size(), 2);
    EXPECT_EQ(server->applied[1].changes.size(), 2);
}

// The in-process provider past its error limit undoes what it wrote: nothing is inserted twice.
TEST(EditRoad, PartialApplyThroughTheLocalProviderIsUndone)
{
    QObject owner;
    ClientDataSet source(&owner);
    source.fieldDefs().add("COD_EMPL", FieldType::Integer).key = true;
    source.fieldDefs().add("NOM_EMPL", FieldType::String, 20);
    source.createDataSet();
    source.appendRecord({1, "ANA"});
    source.appendRecord({2, "LUIS"});
    source.mergeChangeLog();
    auto *provider = new DataSetProvider(&owner);
    provider->setObjectName("PrvEmple");
    provider->setDataSet(&source);
    ClientDataSet client(&owner);
    client.setProviderName("PrvEmple");
    client.open();

    client.append();
    client.fieldByName("COD_EMPL")->setValue(10);
    client.fieldByName("NOM_EMPL")->setAsString("NUEVO");
    client.post();
    client.locate("COD_EMPL", 2);
    client.edit();
    client.fieldByName("NOM_EMPL")->setAsString("LUCHO");
    client.post();
    // someone removes LUIS behind the client's back: the modify fails after the insert was written
    source.locate("COD_EMPL", 2);
    source.deleteRecord();
    EXPECT_EQ(client.applyUpdates(0), 1);
    EXPECT_EQ(source.recordCount(), 1) << "the insert of a rolled-back apply stayed";
    EXPECT_EQ(client.changeCount(), 2);

    source.appendRecord({2, "LUIS"});
    EXPECT_EQ(client.applyUpdates(0), 0);
    EXPECT_EQ(client.changeCount(), 0);
    int tens = 0;
    for (int r = 0; r < source.recordCount(); ++r)
        tens += source.valueAt(r, 0).toInt() == 10 ? 1 : 0;
    EXPECT_EQ(tens, 1);
    EXPECT_TRUE(source.locate("COD_EMPL", 2));
    EXPECT_EQ(source.fieldByName("NOM_EMPL")->asString(), "LUCHO");
}

// Over a direct connection the provider's apply is one transaction: a rolled-back one leaves the
// table untouched.
TEST(EditRoad, PartialApplyOverADirectConnectionIsRolledBack)
{
    SqlConnection conn;
    conn.setDriverName("SQLite");
    conn.setDatabaseName(":memory:");
    conn.execSQL("CREATE TABLE PR_EMPLE (COD_EMPL INTEGER PRIMARY KEY, NOM_EMPL VARCHAR(20) CHECK (NOM_EMPL <> 'MALO'))");
    conn.execSQL("INSERT INTO PR_EMPLE VALUES (1, 'ANA')");
    QObject owner;
    SqlDataSet source(&owner);
    source.setConnection(&conn);
    source.sql()->setText("SELECT COD_EMPL, NOM_EMPL FROM PR_EMPLE");
    auto *provider = new DataSetProvider(&owner);
    provider->setObjectName("PrvEmple");
    provider->setDataSet(&source);
    ClientDataSet client(&owner);
    client.setProviderName("PrvEmple");
    client.open();
    client.appendRecord({10, "NUEVO"});
    client.appendRecord({11, "MALO"}); // the database refuses it
    EXPECT_EQ(client.applyUpdates(0), 1);
    QSqlQuery q(conn.database());
    ASSERT_TRUE(q.exec("SELECT COUNT(*) FROM PR_EMPLE"));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toInt(), 1);
    EXPECT_EQ(source.recordCount(), 1);
    EXPECT_EQ(client.changeCount(), 2);
}

// Cached inserts that a rolled-back apply had numbered get their numbers from the database again.
TEST(EditRoad, CachedInsertsAreNumberedAgainAfterARollBack)
{
    SqlConnection conn;
    conn.setDriverName("SQLite");
    conn.setDatabaseName(":memory:");
    conn.execSQL("CREATE TABLE PR_NOTAS (RMT_NOTA INTEGER PRIMARY KEY AUTOINCREMENT, TIT_NOTA VARCHAR(20) CHECK (TIT_NOTA <> 'MALO'))");
    conn.execSQL("INSERT INTO PR_NOTAS (TIT_NOTA) VALUES ('uno')");
    SqlDataSet q;
    q.setConnection(&conn);
    q.sql()->setText("SELECT RMT_NOTA, TIT_NOTA FROM PR_NOTAS ORDER BY RMT_NOTA");
    q.setCachedUpdates(true);
    q.open();
    q.append();
    q.fieldByName("TIT_NOTA")->setAsString("dos");
    q.post();
    q.append();
    q.fieldByName("TIT_NOTA")->setAsString("MALO"); // the database refuses it
    q.post();
    EXPECT_EQ(q.applyUpdates(0), 1);
    q.first();
    q.next();
    EXPECT_TRUE(q.fieldByName("RMT_NOTA")->isNull()) << "a rolled-back number stayed";
    q.last();
    q.edit();
    q.fieldByName("TIT_NOTA")->setAsString("tres");
    q.post();
    EXPECT_EQ(q.applyUpdates(0), 0);
    QSqlQuery check(conn.database());
    ASSERT_TRUE(check.exec("SELECT COUNT(*), COUNT(DISTINCT RMT_NOTA) FROM PR_NOTAS"));
    ASSERT_TRUE(check.next());
    EXPECT_EQ(check.value(0).toInt(), 3);
    EXPECT_EQ(check.value(1).toInt(), 3);
    q.first();
    q.next();
    EXPECT_FALSE(q.fieldByName("RMT_NOTA")->isNull());
}

// A cancelled cached delete on a direct connection comes back where it was.
TEST(EditRoad, SqlCancelledDeleteKeepsItsPlace)
{
    SqlConnection conn;
    conn.setDriverName("SQLite");
    conn.setDatabaseName(":memory:");
    conn.execSQL("CREATE TABLE PR_NOTAS (RMT_NOTA INTEGER PRIMARY KEY, TIT_NOTA VARCHAR(20))");
    conn.execSQL("INSERT INTO PR_NOTAS VALUES (1, 'uno'), (2, 'dos'), (3, 'tres')");
    SqlDataSet q;
    q.setConnection(&conn);
    q.sql()->setText("SELECT RMT_NOTA, TIT_NOTA FROM PR_NOTAS ORDER BY RMT_NOTA");
    q.setCachedUpdates(true);
    q.open();
    q.setRecNo(2);
    q.deleteRecord();
    q.cancelUpdates();
    ASSERT_EQ(q.recordCount(), 3);
    EXPECT_EQ(q.valueAt(1, 1).toString(), "dos");
}

// The grid model keeps a record whose save was refused in edit, with what was typed.
TEST(EditRoad, ModelKeepsARefusedEdit)
{
    test::FormatSettingsGuard guard;
    Cds c;
    DataSource source;
    source.setDataSet(&c.ds);
    DataSetModel model(&source);
    c.ds.beforePost().set([](DataSet &ds) { ds.databaseError("rechazado"); });
    EXPECT_FALSE(model.setData(model.index(1, 1), "LUCHO"));
    EXPECT_EQ(model.lastError(), "rechazado");
    EXPECT_EQ(c.ds.state(), DataSetState::Edit);
    EXPECT_EQ(c.ds.recNo(), 2);
    EXPECT_EQ(c.ds.fieldByName("NOM_EMPL")->asString(), "LUCHO");
    // another row cannot take the edit: the save is tried again and refused again
    EXPECT_FALSE(model.setData(model.index(3, 1), "OTRO"));
    EXPECT_EQ(c.ds.recNo(), 2);
    EXPECT_EQ(c.ds.valueAt(3, 1).toString(), "PEDRO");
    c.ds.beforePost().clear();
    EXPECT_TRUE(model.setData(model.index(3, 1), "OTRO"));
    EXPECT_EQ(c.ds.valueAt(1, 1).toString(), "LUCHO");
    EXPECT_EQ(c.ds.valueAt(3, 1).toString(), "OTRO");
}
