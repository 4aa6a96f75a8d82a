// The client dataset: fetch through a provider, change log and delta, apply with refused rows and
// server values, in-memory tables, parameters and execute.
#include "platform/data/ClientDataSet.h"
#include "platform/data/DataSetProvider.h"
#include "FakeAppServer.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace brisel;
using brisel::test::employees;
using brisel::test::FakeAppServer;

namespace {

// A fresh fake server holding the three employees under DtsPEmple and a dataset already opened on
// it, so every test starts with an empty change log.
struct Cds {
    std::shared_ptr<FakeAppServer> server = std::make_shared<FakeAppServer>();
    ClientDataSet ds;
    Cds()
    {
        server->packets["DtsPEmple"] = employees();
        ds.setObjectName("CdsEmple");
        ds.setProviderName("DtsPEmple");
        ds.setAppServer(server);
        ds.open();
    }
    // Moves to recNo, where 1 is ANA, and posts a new name, adding or merging one change-log
    // entry.
    void edit(int recNo, const QString &name)
    {
        ds.setRecNo(recNo);
        ds.edit();
        ds.fieldByName("NOM_EMPL")->setAsString(name);
        ds.post();
    }
    // The appended row comes after the three fetched ones, which is why the cases reach it as
    // recNo 4.
    void append(int code, const QString &name)
    {
        ds.append();
        ds.fieldByName("COD_EMPL")->setValue(code);
        ds.fieldByName("NOM_EMPL")->setAsString(name);
        ds.post();
    }
};

} // namespace

TEST(ClientDataSetFetch, SendsProviderCommandTextAndParams)
{
    auto server = std::make_shared<FakeAppServer>();
    server->packets["DtsPTemporal"] = employees();
    ClientDataSet ds;
    ds.setProviderName("DtsPTemporal");
    ds.setCommandText("SELECT * FROM BI_EMPLE WHERE COD_EMPR = :PSM_COD_EMPR");
    // The parameter travels with the fetch; the fake keeps it in lastParams.
    ds.params().add("PSM_COD_EMPR", FieldType::SmallInt, qint16(4));
    ds.setAppServer(server);
    ds.open();
    EXPECT_EQ(server->calls, QStringList({"fetch:DtsPTemporal"}));
    EXPECT_EQ(server->lastCommandText, "SELECT * FROM BI_EMPLE WHERE COD_EMPR = :PSM_COD_EMPR");
    ASSERT_EQ(server->lastParams.size(), 1);
    EXPECT_EQ(server->lastParams[0].value.toInt(), 4);
    // Field types and sizes come from the packet's metadata: NOM_EMPL was declared with size 30.
    EXPECT_EQ(ds.recordCount(), 3);
    EXPECT_EQ(ds.fieldByName("COD_EMPL")->dataType(), FieldType::Integer);
    EXPECT_EQ(ds.fieldByName("NOM_EMPL")->size(), 30);

    // With neither app server nor provider, open throws a DatabaseError prefixed with the object
    // name and leaves the dataset closed.
    ClientDataSet none;
    none.setObjectName("CdsNone");
    try {
        none.open();
        FAIL();
    } catch (const DatabaseError &e) {
        EXPECT_EQ(e.message(), "CdsNone: Missing data provider or data packet");
    }
    EXPECT_FALSE(none.active());
}

TEST(ClientDataSetChangeLog, OneEntryPerChangedRecordWithItsOriginalValues)
{
    // Each case gets its own Cds so no log carries over; kinds lists the expected entries in order
    // of each record's first change, e.g. insert then delete leaves nothing and modify then delete
    // leaves one Delete.
    struct Case { const char *name; std::function<void(Cds &)> act; QList<UpdateKind> kinds; };
    const Case cases[] = {
        {"modify twice", [](Cds &c) { c.edit(1, "A1"); c.edit(1, "A2"); }, {UpdateKind::Modify}},
        {"insert then modify", [](Cds &c) { c.append(9, "NEW"); c.edit(4, "NEW2"); }, {UpdateKind::Insert}},
        {"insert then delete", [](Cds &c) { c.append(9, "NEW"); c.ds.setRecNo(4); c.ds.deleteRecord(); }, {}},
        {"modify then delete", [](Cds &c) { c.edit(2, "L2"); c.ds.setRecNo(2); c.ds.deleteRecord(); }, {UpdateKind::Delete}},
        {"post without change", [](Cds &c) { c.ds.edit(); c.ds.post(); }, {}},
        {"three kinds", [](Cds &c) { c.ds.setRecNo(3); c.ds.deleteRecord(); c.edit(1, "X"); c.append(9, "N"); },
         {UpdateKind::Delete, UpdateKind::Modify, UpdateKind::Insert}},
    };
    for (const Case &c : cases) {
        Cds cds;
        c.act(cds);
        const Delta d = cds.ds.delta();
        QList<UpdateKind> kinds;
        for (const RowChange &rc : d.changes)
            kinds << rc.kind;
        EXPECT_EQ(kinds, c.kinds) << c.name;
        EXPECT_EQ(cds.ds.changeCount(), c.kinds.size()) << c.name;
    }

    // Two edits of ANA: the entry keeps the fetched value as original and the last as current, and
    // marks only field 1, NOM_EMPL, changed.
    Cds cds;
    cds.edit(1, "A1");
    cds.edit(1, "A2");
    const RowChange rc = cds.ds.delta().changes.first();
    EXPECT_EQ(rc.original[1].toString(), "ANA");
    EXPECT_EQ(rc.current[1].toString(), "A2");
    EXPECT_TRUE(rc.changed.testBit(1));
    EXPECT_FALSE(rc.changed.testBit(0));
    EXPECT_EQ(cds.ds.fieldByName("NOM_EMPL")->oldValue().toString(), "ANA");
    EXPECT_EQ(cds.ds.updateStatus(), UpdateStatus::Modified);
}

TEST(ClientDataSetApply, AcceptedRowsLeaveTheLogAndTakeServerValues)
{
    Cds c;
    // The insert is change 0 and the edit change 1, so assign index 0 hands COD_EMPL 77 back to
    // the new row.
    c.append(0, "NEW");
    c.edit(1, "ANA2");
    c.server->assign = {{0, QVariantMap{{"COD_EMPL", qint64(77)}}}};
    // Returns the number of refused rows; the -1 limit reaches the server unchanged.
    EXPECT_EQ(c.ds.applyUpdates(-1), 0);
    EXPECT_EQ(c.server->lastMaxErrors, -1);
    EXPECT_EQ(c.ds.changeCount(), 0);
    ASSERT_EQ(c.server->applied.size(), 1);
    EXPECT_EQ(c.server->applied[0].changes.size(), 2);
    EXPECT_TRUE(c.ds.locate("NOM_EMPL", "NEW"));
    // The server sends qint64 77; the field stores it converted to its Integer type.
    EXPECT_EQ(c.ds.fieldByName("COD_EMPL")->value(), QVariant(77)); // as qint32, the field's type
    // With an empty log applyUpdates returns 0 without calling the server.
    EXPECT_EQ(c.ds.applyUpdates(-1), 0);
    EXPECT_EQ(c.server->count("apply:"), 1); // nothing pending: no call
}

TEST(ClientDataSetApply, AFailedCallLeavesTheLogUntouched)
{
    Cds c;
    c.edit(2, "LUISA");
    c.server->failApplyWith = "connection lost";
    // The server's exception propagates, and both the log entry and the edited value stay.
    EXPECT_THROW(c.ds.applyUpdates(-1), DatabaseError);
    EXPECT_EQ(c.ds.changeCount(), 1);
    EXPECT_EQ(c.ds.fieldByName("NOM_EMPL")->asString(), "LUISA");
}

// An apply whose answer never came goes again under the same identity, so that a server that kept it
// answers as it did; a changed log, or the next apply after an answer, goes under a new one.
TEST(ClientDataSetApply, AnApplySentAgainKeepsItsIdentity)
{
    Cds c;
    // A reference to the fake's list, so it sees each identity as apply records it.
    const QStringList &ids = c.server->identities;
    c.edit(2, "LUISA");
    c.server->failApplyWith = "connection lost";
    // Both failed sends and the later successful one carry the first identity, since the log did
    // not change between them.
    EXPECT_THROW(c.ds.applyUpdates(-1), DatabaseError);
    EXPECT_THROW(c.ds.applyUpdates(-1), DatabaseError);
    c.server->failApplyWith.clear();
    EXPECT_EQ(c.ds.applyUpdates(-1), 0);
    ASSERT_EQ(ids.size(), 3);
    EXPECT_FALSE(ids.at(0).isEmpty());
    EXPECT_EQ(ids.at(1), ids.at(0));
    EXPECT_EQ(ids.at(2), ids.at(0));

    // answered: the next change goes under a new identity
    c.edit(2, "LUISA2");
    // After an answered apply, the next one uses a new identity.
    EXPECT_EQ(c.ds.applyUpdates(-1), 0);
    ASSERT_EQ(ids.size(), 4);
    EXPECT_NE(ids.at(3), ids.at(0));

    // a change added after the failure makes another apply
    c.edit(2, "LUISA3");
    c.server->failApplyWith = "connection lost";
    EXPECT_THROW(c.ds.applyUpdates(-1), DatabaseError);
    // Editing after the failure changes the log, so the following apply, identity 5, differs from
    // the failed 4.
    c.edit(1, "ANA3");
    c.server->failApplyWith.clear();
    EXPECT_EQ(c.ds.applyUpdates(-1), 0);
    ASSERT_EQ(ids.size(), 6);
    EXPECT_NE(ids.at(5), ids.at(4));
}

TEST(ClientDataSetApply, RefusedRowsGoToTheReconcileHandlerAndItsActionIsCarriedOut)
{
    // pending and name are the expected change count and NOM_EMPL of employee 2 after the
    // handler's action.
    struct Case { ReconcileAction action; qint64 pending; QString name; };
    const Case cases[] = {
        {ReconcileAction::Skip, 1, "BAD"},
        {ReconcileAction::Merge, 1, "BAD"},
        {ReconcileAction::Cancel, 0, "LUIS"},
        {ReconcileAction::Refresh, 0, "LUIS"},
        {ReconcileAction::Correct, 1, "FIXED"},
    };
    for (const Case &k : cases) {
        Cds c;
        // ANA2 is change 0 and BAD change 1; only change 1 is refused, so the handler runs once.
        c.edit(1, "ANA2");
        c.edit(2, "BAD");
        c.server->refuse = {{1, "value refused"}};
        QStringList seen;
        c.ds.onReconcileError().set([&](DataSet &ds, ReconcileError &e, UpdateKind kind, ReconcileAction &action) {
            EXPECT_EQ(&ds, &c.ds);
            EXPECT_EQ(kind, UpdateKind::Modify);
            // Records message, original and new NOM_EMPL; for Correct the handler edits newValues
            // in place, which becomes the row's value and stays pending.
            seen << e.message() << e.originalValues().value(1).toString() << e.newValues().value(1).toString();
            if (k.action == ReconcileAction::Correct)
                e.newValuesRef()[1] = QString("FIXED");
            action = k.action;
        });
        // One refusal whatever the action; Cancel and Refresh drop the entry and bring LUIS back,
        // Skip and Merge keep BAD pending.
        EXPECT_EQ(c.ds.applyUpdates(-1), 1) << reconcileActionName(k.action).toStdString();
        EXPECT_EQ(seen, QStringList({"value refused", "LUIS", "BAD"}));
        EXPECT_EQ(c.ds.changeCount(), k.pending) << reconcileActionName(k.action).toStdString();
        EXPECT_TRUE(c.ds.locate("COD_EMPL", 2));
        EXPECT_EQ(c.ds.fieldByName("NOM_EMPL")->asString(), k.name) << reconcileActionName(k.action).toStdString();
    }
}

TEST(ClientDataSetApply, AHandlerThatThrowsCannotSendAcceptedRowsTwice)
{
    Cds c;
    c.edit(1, "ANA2");
    c.edit(2, "BAD");
    c.server->refuse = {{1, "refused"}};
    c.ds.onReconcileError().set([](DataSet &, ReconcileError &e, UpdateKind, ReconcileAction &) {
        throw DatabaseError(e.message());
    });
    // Change 0 was accepted before the handler threw and has already left the log, so only BAD
    // stays and a retry cannot send ANA2 again.
    EXPECT_THROW(c.ds.applyUpdates(-1), DatabaseError);
    ASSERT_EQ(c.ds.changeCount(), 1);
    EXPECT_EQ(c.ds.delta().changes.first().current[1].toString(), "BAD");
}

TEST(ClientDataSetApply, MoreErrorsThanAllowedKeepEverythingPending)
{
    Cds c;
    c.edit(1, "A");
    c.edit(2, "B");
    c.server->refuse = {{0, "x"}, {1, "y"}};
    // maxErrors 0 with two refusals: returns 2 and keeps both entries.
    EXPECT_EQ(c.ds.applyUpdates(0), 2);
    EXPECT_EQ(c.ds.changeCount(), 2);
}

TEST(ClientDataSetChangeLog, CancelUpdatesRestoresTheFetchedRecords)
{
    Cds c;
    c.edit(1, "X");
    c.ds.setRecNo(2);
    c.ds.deleteRecord();
    c.append(9, "N");
    // Undoes the edit, the delete and the insert together: three records, original names, empty
    // log.
    c.ds.cancelUpdates();
    EXPECT_EQ(c.ds.changeCount(), 0);
    EXPECT_EQ(c.ds.recordCount(), 3);
    QStringList names;
    for (c.ds.first(); !c.ds.eof(); c.ds.next())
        names << c.ds.fieldByName("NOM_EMPL")->asString();
    // Sorting makes the check independent of record order after the undo.
    names.sort();
    EXPECT_EQ(names, QStringList({"ANA", "LUIS", "MARTA"}));
}

TEST(ClientDataSetInMemory, CreateDataSetFromFieldDefsAndDataRoundTrip)
{
    ClientDataSet ds;
    // Size 1024 caps the string: appending 1100 characters stores 1024.
    ds.fieldDefs().add("TXT_ERRO", FieldType::String, 1024);
    ds.createDataSet();
    EXPECT_TRUE(ds.active());
    ds.appendRecord({QString(1100, u'x')});
    EXPECT_EQ(ds.fieldByName("TXT_ERRO")->asString().size(), 1024);
    // Clears rows and log but keeps the structure, so appendRecord still works.
    ds.emptyDataSet();
    EXPECT_EQ(ds.recordCount(), 0);
    EXPECT_EQ(ds.changeCount(), 0);
    ds.appendRecord({"uno"});
    ds.appendRecord({"dos"});

    ClientDataSet copy;
    // The copy has rows but no provider; after close there is nothing to reopen from.
    copy.setData(ds.data());
    EXPECT_EQ(copy.recordCount(), 2);
    copy.last();
    EXPECT_EQ(copy.fieldByName("TXT_ERRO")->asString(), "dos");
    copy.close();
    EXPECT_THROW(copy.open(), DatabaseError); // no provider: the data went with the close

    ClientDataSet nothing;
    // No field definitions: createDataSet throws.
    EXPECT_THROW(nothing.createDataSet(), DatabaseError);
}

TEST(ClientDataSetExecute, RunsTheCommandTextThroughTheProvider)
{
    auto server = std::make_shared<FakeAppServer>();
    server->rowsAffected = 5;
    ClientDataSet ds;
    ds.setProviderName("DtsPTemporal");
    ds.setCommandText("DELETE FROM GN_TEMPO WHERE COD_EMPR = :P");
    ds.params().add("P", FieldType::SmallInt, qint16(1));
    ds.setAppServer(server);
    // Returns the server's row count and leaves the dataset closed.
    EXPECT_EQ(ds.execute(), 5);
    EXPECT_EQ(server->calls, QStringList({"execute:DtsPTemporal"}));
    EXPECT_FALSE(ds.active());
}

TEST(ClientDataSetLocalProvider, FindsAProviderAmongItsOwnersChildren)
{
    // No app server is set: the client finds the provider by object name among its owner's
    // children, and apply writes back into source.
    QObject owner;
    ClientDataSet source(&owner);
    source.fieldDefs().add("ID", FieldType::Integer).key = true;
    source.fieldDefs().add("NAME", FieldType::String, 10);
    source.createDataSet();
    source.appendRecord({1, "a"});
    source.appendRecord({2, "b"});
    // The QObject parent owns and deletes it.
    auto *provider = new DataSetProvider(&owner);
    provider->setObjectName("PrvSource");
    provider->setDataSet(&source);

    ClientDataSet client(&owner);
    client.setProviderName("PrvSource");
    client.open();
    EXPECT_EQ(client.recordCount(), 2);
    client.last();
    client.edit();
    client.fieldByName("NAME")->setAsString("B2");
    client.post();
    EXPECT_EQ(client.applyUpdates(-1), 0);
    ASSERT_TRUE(source.locate("ID", 2));
    EXPECT_EQ(source.fieldByName("NAME")->asString(), "B2");
}

TEST(ClientDataSetRefresh, RereadsTheProviderAndStaysOnTheSameKey)
{
    Cds c;
    c.ds.setRecNo(2);
    Packet changed = employees();
    // Prepending CERO moves LUIS, code 2, from the second row to the third; refresh follows key
    // COD_EMPL, so recNo goes from 2 to 3 and shows the new name.
    changed.rows.prepend({qint32(0), QString("CERO"), QVariant(), QVariant()});
    changed.rows[2][1] = QString("LUIS ALBERTO");
    c.server->packets["DtsPEmple"] = changed;
    c.ds.refresh();
    EXPECT_EQ(c.ds.recordCount(), 4);
    EXPECT_EQ(c.ds.fieldByName("NOM_EMPL")->asString(), "LUIS ALBERTO");
    EXPECT_EQ(c.ds.recNo(), 3);

    // With a pending change, refresh throws and the log survives.
    c.edit(1, "PENDIENTE");
    try {
        c.ds.refresh();
        FAIL() << "a refresh must not drop pending changes";
    } catch (const DatabaseError &e) {
        EXPECT_EQ(e.message(), "CdsEmple: Must apply updates before refreshing data");
    }
    EXPECT_EQ(c.ds.changeCount(), 1);
}

// Fields kept across reopens: the same objects with the new rows' values, found by name when the
// columns come in another order; a statement without one of them fails until the fields are freed.
TEST(ClientDataSetFields, KeptFieldsSurviveReopensAndFollowTheirNames)
{
    Cds c;
    Field *name = c.ds.fieldByName("NOM_EMPL");
    // From here close and open reuse the same Field objects, filling them from each new packet.
    c.ds.keepFields();
    c.ds.close();
    c.ds.open();
    EXPECT_EQ(c.ds.fieldByName("NOM_EMPL"), name);
    Packet swapped = c.server->packets["DtsPEmple"];
    // Reverses both column metadata and each row, so columns move but names still match.
    std::reverse(swapped.fields.begin(), swapped.fields.end());
    for (QVariantList &row : swapped.rows)
        std::reverse(row.begin(), row.end());
    c.server->packets["DtsPEmple"] = swapped;
    const QString first = c.ds.fieldByName("NOM_EMPL")->asString();
    c.ds.close();
    c.ds.open();
    EXPECT_EQ(c.ds.fieldByName("NOM_EMPL"), name);
    EXPECT_EQ(name->asString(), first);
    // After the reversal the last column is COD_EMPL; without it a kept field has no column and
    // open throws until removeAllFields frees them, leaving three fields.
    Packet without = swapped;
    without.fields.removeLast();
    for (QVariantList &row : without.rows)
        row.removeLast();
    c.server->packets["DtsPEmple"] = without;
    c.ds.close();
    EXPECT_THROW(c.ds.open(), DatabaseError);
    c.ds.removeAllFields();
    c.ds.open();
    EXPECT_EQ(c.ds.fieldCount(), int(without.fields.size()));
}
