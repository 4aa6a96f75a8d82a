// The dataset core: navigation, states and event order, values and texts, bookmarks, locate,
// filters, calculated and lookup fields, kept handlers, notices to controls.
#include "platform/data/ClientDataSet.h"
#include "platform/core/FormatSettings.h"
#include "support/Support.h"
#include "FakeAppServer.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include <functional>
#include <limits>

using namespace brisel;
using brisel::test::employees;

namespace {

// A client dataset on the employees packet, open.
struct Employees {
    // The server is shared with the dataset through setAppServer. Tests keep this pointer so they
    // can change the packet before a reopen.
    std::shared_ptr<test::FakeAppServer> server = std::make_shared<test::FakeAppServer>();
    ClientDataSet ds;
    explicit Employees(bool open = true)
    {
        // The packet is registered under the same key that setProviderName gives below; the
        // dataset's open reads it under that name.
        server->packets["DtsPEmple"] = employees();
        // This object name is the "CdsEmple:" prefix that the error messages checked later begin
        // with.
        ds.setObjectName("CdsEmple");
        ds.setProviderName("DtsPEmple");
        ds.setAppServer(server);
        // Passing false leaves the dataset closed, so a test can replace the packet before the
        // first open.
        if (open)
            ds.open();
    }
};

// Records every event of a dataset by name.
QStringList *recordEvents(DataSet &ds)
{
    // The list is allocated here and returned to the caller, who owns it. Each handler captures
    // the raw pointer.
    auto *log = new QStringList;
    // Each handler appends its event's name, so the list reads in firing order.
    auto add = [log](DataSetEvent &slot, const char *name) { slot.set([log, name](DataSet &) { *log << name; }); };
    add(ds.beforeOpen(), "BeforeOpen");
    add(ds.afterOpen(), "AfterOpen");
    add(ds.beforeClose(), "BeforeClose");
    add(ds.afterClose(), "AfterClose");
    add(ds.beforeInsert(), "BeforeInsert");
    add(ds.afterInsert(), "AfterInsert");
    add(ds.beforeEdit(), "BeforeEdit");
    add(ds.afterEdit(), "AfterEdit");
    add(ds.beforePost(), "BeforePost");
    add(ds.afterPost(), "AfterPost");
    add(ds.beforeCancel(), "BeforeCancel");
    add(ds.afterCancel(), "AfterCancel");
    add(ds.beforeDelete(), "BeforeDelete");
    add(ds.afterDelete(), "AfterDelete");
    add(ds.beforeScroll(), "BeforeScroll");
    add(ds.afterScroll(), "AfterScroll");
    add(ds.onNewRecord(), "OnNewRecord");
    return log;
}

} // namespace

TEST(DataSetNavigation, WalksRecordsWithBofEofAndRecNo)
{
    Employees e;
    DataSet &ds = e.ds;
    // A freshly opened dataset stands on record 1 with BOF already set.
    EXPECT_EQ(ds.recordCount(), 3);
    EXPECT_TRUE(ds.bof());
    EXPECT_FALSE(ds.eof());
    EXPECT_EQ(ds.recNo(), 1);

    QStringList names;
    for (ds.first(); !ds.eof(); ds.next())
        names << ds.fieldByName("nom_empl")->asString();
    EXPECT_EQ(names, QStringList({"ANA", "LUIS", "MARTA"}));
    EXPECT_EQ(ds.recNo(), 3); // next at the last record sets EOF without moving

    // moved is the return value moveBy is expected to give. Cases that use first, last, prior or
    // setRecNo return 0, which skips the check.
    struct Step { std::function<int(DataSet &)> move; int recNo; bool bof; bool eof; int moved; };
    // Worked through from record 1: moveBy(5) can only reach record 3, so it returns 2 and sets
    // EOF. moveBy(-1) returns to 2. moveBy(-9) stops at 1 after one step and sets BOF. setRecNo(1)
    // from record 2 reaches record 1 without setting BOF, unlike first().
    const Step steps[] = {
        {[](DataSet &d) { d.first(); return 0; }, 1, true, false, 0},
        {[](DataSet &d) { return d.moveBy(5); }, 3, false, true, 2},
        {[](DataSet &d) { return d.moveBy(-1); }, 2, false, false, -1},
        {[](DataSet &d) { return d.moveBy(-9); }, 1, true, false, -1},
        {[](DataSet &d) { d.last(); return 0; }, 3, false, true, 0},
        {[](DataSet &d) { d.prior(); return 0; }, 2, false, false, 0},
        {[](DataSet &d) { d.setRecNo(1); return 0; }, 1, false, false, 0},
    };
    for (const Step &s : steps) {
        const int moved = s.move(ds);
        EXPECT_EQ(ds.recNo(), s.recNo);
        EXPECT_EQ(ds.bof(), s.bof) << "at " << s.recNo;
        EXPECT_EQ(ds.eof(), s.eof) << "at " << s.recNo;
        if (s.moved) {
            EXPECT_EQ(moved, s.moved);
        }
    }
}

TEST(DataSetNavigation, EmptyDatasetIsBofAndEof)
{
    ClientDataSet ds;
    ds.fieldDefs().add("A", FieldType::Integer);
    ds.createDataSet();
    EXPECT_TRUE(ds.isEmpty());
    EXPECT_TRUE(ds.bof());
    EXPECT_TRUE(ds.eof());
    // With no records, recNo is 0, moveBy moves nothing, delete throws, and fields read as null.
    EXPECT_EQ(ds.recNo(), 0);
    EXPECT_EQ(ds.moveBy(1), 0);
    EXPECT_THROW(ds.deleteRecord(), DatabaseError);
    EXPECT_TRUE(ds.fieldByName("A")->isNull());
}

TEST(DataSetEvents, FireInThePlatformsOrder)
{
    struct Case { const char *name; std::function<void(DataSet &)> action; QStringList expected; };
    // Appending and deleting both fire scroll events around the change. A scroll away from an edit
    // posts it when a field was modified and cancels it otherwise.
    const Case cases[] = {
        {"open", [](DataSet &d) { d.close(); d.open(); },
         {"BeforeClose", "AfterClose", "BeforeOpen", "AfterOpen", "AfterScroll"}},
        {"edit+post", [](DataSet &d) { d.edit(); d.fieldByName("NOM_EMPL")->setAsString("X"); d.post(); },
         {"BeforeEdit", "AfterEdit", "BeforePost", "AfterPost"}},
        {"append+post", [](DataSet &d) { d.append(); d.fieldByName("COD_EMPL")->setValue(9); d.post(); },
         {"BeforeInsert", "BeforeScroll", "OnNewRecord", "AfterInsert", "AfterScroll", "BeforePost", "AfterPost"}},
        {"edit+cancel", [](DataSet &d) { d.edit(); d.cancel(); },
         {"BeforeEdit", "AfterEdit", "BeforeCancel", "AfterCancel"}},
        {"delete", [](DataSet &d) { d.deleteRecord(); },
         {"BeforeDelete", "BeforeScroll", "AfterDelete", "AfterScroll"}},
        {"next", [](DataSet &d) { d.next(); }, {"BeforeScroll", "AfterScroll"}},
        {"scroll posts a modified edit",
         [](DataSet &d) { d.edit(); d.fieldByName("NOM_EMPL")->setAsString("Y"); d.next(); },
         {"BeforeEdit", "AfterEdit", "BeforePost", "AfterPost", "BeforeScroll", "AfterScroll"}},
        {"scroll cancels an unmodified edit", [](DataSet &d) { d.edit(); d.next(); },
         {"BeforeEdit", "AfterEdit", "BeforeCancel", "AfterCancel", "BeforeScroll", "AfterScroll"}},
    };
    for (const Case &c : cases) {
        // A fresh dataset for each case keeps one case's edits or deletions from shifting the next
        // case's events.
        Employees e;
        // The unique_ptr frees the list that recordEvents allocated.
        std::unique_ptr<QStringList> log(recordEvents(e.ds));
        c.action(e.ds);
        EXPECT_EQ(*log, c.expected) << c.name;
    }
}

TEST(DataSetEvents, AbortInABeforeHandlerLeavesStateAndRecord)
{
    // slot is a pointer to the event accessor to abort. state is where the dataset must remain
    // afterwards: Edit only for the aborted post, which happens after the edit began.
    struct Case { const char *name; DataSetEvent &(DataSet::*slot)(); std::function<void(DataSet &)> action; DataSetState state; };
    const Case cases[] = {
        {"edit", &DataSet::beforeEdit, [](DataSet &d) { d.edit(); }, DataSetState::Browse},
        {"insert", &DataSet::beforeInsert, [](DataSet &d) { d.insert(); }, DataSetState::Browse},
        {"post", &DataSet::beforePost, [](DataSet &d) { d.edit(); d.fieldByName("NOM_EMPL")->setAsString("Z"); d.post(); }, DataSetState::Edit},
        {"delete", &DataSet::beforeDelete, [](DataSet &d) { d.deleteRecord(); }, DataSetState::Browse},
        {"scroll", &DataSet::beforeScroll, [](DataSet &d) { d.next(); }, DataSetState::Browse},
    };
    for (const Case &c : cases) {
        Employees e;
        (e.ds.*c.slot)().set([](DataSet &) { brisel::abort(); });
        // brisel::abort() in the before-handler throws Abort out of the action itself.
        EXPECT_THROW(c.action(e.ds), Abort) << c.name;
        EXPECT_EQ(e.ds.state(), c.state) << c.name;
        EXPECT_EQ(e.ds.recordCount(), 3) << c.name;
        EXPECT_EQ(e.ds.recNo(), 1) << c.name;
        // The aborted post stays in Edit holding "Z". Cancelling restores the stored value before
        // the name is checked.
        if (c.state == DataSetState::Edit)
            e.ds.cancel();
        EXPECT_EQ(e.ds.fieldByName("NOM_EMPL")->asString(), "ANA") << c.name;
        // No aborted action may leave a pending change.
        EXPECT_EQ(e.ds.changeCount(), 0) << c.name;
    }
}

TEST(DataSetEvents, KeptHandlerIsCalledAndRestoredOnlyWhenStillOurs)
{
    Employees e;
    QStringList log;
    e.ds.beforePost().set([&](DataSet &) { log << "form"; });

    // a component takes the event over, keeping the form's handler
    int owner = 0;
    // This copy taken before the replacement holds the form's handler and carries no owner.
    const DataSetEvent kept = e.ds.beforePost();
    // The owner pointer tags the new handler. The component calls the kept handler first, which is
    // why "form" precedes "component".
    e.ds.beforePost().set([&, kept](DataSet &d) { kept.call(d); log << "component"; }, &owner);
    // Ownership belongs to the value stored in the slot, so the copy taken earlier reports no
    // owner.
    EXPECT_TRUE(e.ds.beforePost().isOwnedBy(&owner));
    EXPECT_FALSE(kept.isOwnedBy(&owner));

    e.ds.edit();
    e.ds.fieldByName("NOM_EMPL")->setAsString("Q");
    e.ds.post();
    EXPECT_EQ(log, QStringList({"form", "component"}));

    // detach: the kept handler comes back
    if (e.ds.beforePost().isOwnedBy(&owner))
        e.ds.beforePost() = kept;
    log.clear();
    e.ds.edit();
    e.ds.post();
    // After the restore, only the form's handler runs. The post still fires with nothing modified.
    EXPECT_EQ(log, QStringList({"form"}));

    // someone replaced the slot meanwhile: a detach must leave it alone
    e.ds.beforePost().set([&, kept](DataSet &) { log << "other"; });
    // A set without an owner clears the tag, so the ownership check that guards the restore fails
    // and the other handler stays in place.
    EXPECT_FALSE(e.ds.beforePost().isOwnedBy(&owner));
}

TEST(DataSetValues, NullAndEmptyStayApartAndValuesTakeTheFieldsType)
{
    ClientDataSet ds;
    ds.fieldDefs().add("S", FieldType::String, 5);
    ds.fieldDefs().add("SM", FieldType::SmallInt);
    ds.fieldDefs().add("I", FieldType::Integer);
    ds.fieldDefs().add("L", FieldType::LargeInt);
    ds.fieldDefs().add("F", FieldType::Float);
    ds.fieldDefs().add("D", FieldType::Date);
    ds.fieldDefs().add("B", FieldType::Boolean);
    ds.createDataSet();
    // Appending puts a record in Insert state so that fields can be assigned.
    ds.append();
    Field *s = ds.fieldByName("S");
    EXPECT_TRUE(s->isNull());
    // Assigning "" makes the field non-null, while clear() brings back null, so the two states
    // stay distinct.
    s->setAsString("");
    EXPECT_FALSE(s->isNull());
    EXPECT_EQ(s->value().toString(), "");
    s->clear();
    EXPECT_TRUE(s->isNull());
    s->setValue("ABCDEFG");
    EXPECT_EQ(s->asString(), "ABCDE"); // a string field holds at most its size

    // `text`: asString (dates are left to the format tests).
    struct Case { const char *field; QVariant in; int metaType; QVariant out; const char *text; };
    // The incoming type is converted to the field's type. For example, the string "12" becomes the
    // qint16 12, a qint64 40 becomes an int, a QDateTime in a Date field keeps only its date,
    // "True" becomes a bool, and the bytes "ab\xe9" are read as Latin-1 into "abé".
    const Case cases[] = {
        {"SM", QVariant(-32768), QMetaType::Short, QVariant::fromValue(qint16(-32768)), "-32768"},
        {"L", QVariant::fromValue(std::numeric_limits<qint64>::min()), QMetaType::LongLong,
         QVariant::fromValue(std::numeric_limits<qint64>::min()), "-9223372036854775808"},
        {"I", QVariant(std::numeric_limits<int>::max()), QMetaType::Int, QVariant(std::numeric_limits<int>::max()), "2147483647"},
        {"SM", QVariant(7), QMetaType::Short, QVariant::fromValue(qint16(7)), "7"},
        {"SM", QVariant("12"), QMetaType::Short, QVariant::fromValue(qint16(12)), "12"},
        {"I", QVariant(qint64(40)), QMetaType::Int, QVariant(40), "40"},
        {"L", QVariant(5), QMetaType::LongLong, QVariant::fromValue(qint64(5)), "5"},
        {"F", QVariant(3), QMetaType::Double, QVariant(3.0), "3"},
        {"D", QVariant(QDateTime(QDate(2024, 2, 29), QTime(10, 0))), QMetaType::QDate, QVariant(QDate(2024, 2, 29)), nullptr},
        {"B", QVariant("True"), QMetaType::Bool, QVariant(true), "True"},
        {"S", QVariant(QByteArray("ab\xe9")), QMetaType::QString, QVariant(QString::fromLatin1("ab\xe9")), "ab\u00e9"},
    };
    // All cases write to the same record in order, so later checks see earlier values; SM ends at
    // 12.
    for (const Case &c : cases) {
        Field *f = ds.fieldByName(c.field);
        f->setValue(c.in);
        EXPECT_EQ(f->value().metaType().id(), c.metaType) << c.field;
        EXPECT_EQ(f->value(), c.out) << c.field;
        if (c.text) {
            EXPECT_EQ(f->asString(), QString::fromUtf8(c.text)) << c.field;
        }
    }
    // 40000 exceeds the SmallInt maximum of 32767 and is refused with DatabaseError. Non-numeric
    // text for an Integer field is instead refused with ConvertError.
    EXPECT_THROW(ds.fieldByName("SM")->setValue(40000), DatabaseError);
    EXPECT_THROW(ds.fieldByName("I")->setAsString("abc"), ConvertError);
    EXPECT_EQ(ds.fieldByName("SM")->asInteger(), 12); // the refused values left the old ones
    ds.fieldByName("S")->setAsString("");
    ds.post();
    EXPECT_EQ(ds.fieldByName("S")->value(), QVariant(QString())); // empty, kept as empty through post
    EXPECT_FALSE(ds.fieldByName("S")->isNull());
    // After the post, the date written by the cases is still held.
    EXPECT_TRUE(ds.fieldByName("D")->value().isValid());
}

TEST(DataSetValues, ValidateRefusesAndChangeFollows)
{
    Employees e;
    Field *name = e.ds.fieldByName("NOM_EMPL");
    QStringList log;
    // While validating, the field already reports the proposed value. Throwing refuses it, and the
    // field reads "ANA" again.
    name->onValidate().set([&](Field &f) {
        log << "validate:" + f.asString();
        if (f.asString() == "BAD")
            throw Exception("no");
    });
    name->onChange().set([&](Field &f) { log << "change:" + f.asString(); });
    e.ds.edit();
    EXPECT_THROW(name->setAsString("BAD"), Exception);
    EXPECT_EQ(name->asString(), "ANA");
    name->setAsString("OK");
    // OnChange runs only for an accepted value, after its validation. The refused "BAD" produced
    // no change entry.
    EXPECT_EQ(log, QStringList({"validate:BAD", "validate:OK", "change:OK"}));
    // oldValue keeps the value from before the edit, not the last value assigned.
    EXPECT_EQ(name->oldValue().toString(), "ANA");
}

TEST(DataSetValues, ReadOnlyRequiredAndStateErrors)
{
    Employees e;
    // Assigning a field while browsing, without edit or insert, throws.
    EXPECT_THROW(e.ds.fieldByName("NOM_EMPL")->setAsString("X"), DatabaseError); // browsing
    e.ds.setReadOnly(true);
    EXPECT_THROW(e.ds.edit(), DatabaseError);
    e.ds.setReadOnly(false);
    e.ds.append();
    try {
        // COD_EMPL is required, so posting a new record without it throws. The message carries the
        // dataset's object name.
        e.ds.post();
        FAIL() << "a required field without a value must stop the post";
    } catch (const DatabaseError &err) {
        EXPECT_EQ(err.message(), "CdsEmple: El campo 'COD_EMPL' debe tener un valor.");
    }
    // The failed post leaves the record in Insert so it can be completed.
    EXPECT_EQ(e.ds.state(), DataSetState::Insert);
    try {
        // An unknown field name throws instead of returning null.
        e.ds.fieldByName("NOPE");
        FAIL();
    } catch (const DatabaseError &err) {
        EXPECT_EQ(err.message(), "CdsEmple: Field 'NOPE' not found");
    }
}

TEST(DataSetTexts, FollowTheProcessWideShortDateFormat)
{
    test::FormatSettingsGuard guard;
    Employees e;
    Field *date = e.ds.fieldByName("FEC_INGR");
    Field *salary = e.ds.fieldByName("SAL_BASI");
    EXPECT_EQ(date->asString(), "31/01/2020");
    EXPECT_EQ(date->displayText(), "31/01/2020");
    EXPECT_EQ(date->editText(), "31/01/2020");

    // Changing the process-wide short date format changes the text of an already open field at
    // once.
    formatSettings().shortDateFormat = "yyyy-mm-dd";
    EXPECT_EQ(date->asString(), "2020-01-31");
    EXPECT_EQ(date->displayText(), "2020-01-31");
    e.ds.edit();
    date->setText("2022-03-04");
    EXPECT_EQ(date->value(), QVariant(QDate(2022, 3, 4)));
    // Text in the previous day-first format no longer parses under yyyy-mm-dd and is refused.
    EXPECT_THROW(date->setText("04/03/2022"), ConvertError);

    // a display format wins for display, not for editing
    date->setDisplayFormat("dd \"de\" mmmm");
    // "mmmm" gives the full month name, and the quoted "de" is copied literally.
    EXPECT_EQ(date->displayText(), "04 de March");
    EXPECT_EQ(date->editText(), "2022-03-04");
    salary->setDisplayFormat("#,##0.00");
    salary->setValue(1234.5);
    EXPECT_EQ(salary->displayText(), "1,234.50");
    EXPECT_EQ(salary->editText(), "1,234.50"); // no edit format: the display format serves
    salary->setEditFormat("0.0");
    // The edit format now governs editing text, while asString ignores both formats and gives the
    // plain number.
    EXPECT_EQ(salary->editText(), "1234.5");
    EXPECT_EQ(salary->asString(), "1234.5");
    date->clear();
    // A null date displays as empty text.
    EXPECT_EQ(date->displayText(), "");
}

TEST(DataSetBookmarks, SurviveInsertsAndDeletesOfOtherRecords)
{
    Employees e;
    e.ds.setRecNo(3);
    // The bookmark is taken on MARTA, record 3.
    const Bookmark marta = e.ds.bookmark();
    e.ds.first();
    // Inserting at the front pushes MARTA to record 4. Deleting record 2, which is ANA, brings her
    // back to 3. The bookmark must follow her through both changes.
    e.ds.insert();
    e.ds.fieldByName("COD_EMPL")->setValue(0);
    e.ds.post();
    e.ds.setRecNo(2);
    e.ds.deleteRecord();
    ASSERT_TRUE(e.ds.bookmarkValid(marta));
    e.ds.gotoBookmark(marta);
    EXPECT_EQ(e.ds.fieldByName("NOM_EMPL")->asString(), "MARTA");
    // Deleting the bookmarked record itself invalidates the bookmark, so going to it throws.
    e.ds.deleteRecord();
    EXPECT_FALSE(e.ds.bookmarkValid(marta));
    EXPECT_THROW(e.ds.gotoBookmark(marta), DatabaseError);
}

TEST(DataSetLocate, FindsByOneOrSeveralFieldsWithOptions)
{
    Employees e;
    struct Case { QString fields; QVariant values; LocateOptions options; bool found; int recNo; };
    // The cases run in order on one dataset. A failed locate keeps the previous position, so
    // "luis" stays at 3 and "MAR" at 2. Field names match in any case, "3" matches the integer 3,
    // a ';' list pairs with a QVariantList, and a null value finds the null date.
    const Case cases[] = {
        {"COD_EMPL", 2, {}, true, 2},
        {"cod_empl", "3", {}, true, 3},
        {"NOM_EMPL", "luis", {}, false, 3},
        {"NOM_EMPL", "luis", LocateOption::CaseInsensitive, true, 2},
        {"NOM_EMPL", "MAR", {}, false, 2},
        {"NOM_EMPL", "MAR", LocateOption::PartialKey, true, 3},
        {"COD_EMPL;NOM_EMPL", QVariantList{1, "ANA"}, {}, true, 1},
        {"FEC_INGR", QVariant(), {}, true, 3},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(e.ds.locate(c.fields, c.values, c.options), c.found) << c.fields.toStdString();
        EXPECT_EQ(e.ds.recNo(), c.recNo) << c.fields.toStdString();
    }
    // lookup returns the value from the matching record without moving, and an invalid QVariant
    // when nothing matches.
    EXPECT_EQ(e.ds.lookup("COD_EMPL", 2, "NOM_EMPL").toString(), "LUIS");
    EXPECT_EQ(e.ds.recNo(), 3); // lookup does not move
    EXPECT_FALSE(e.ds.lookup("COD_EMPL", 9, "NOM_EMPL").isValid());
}

TEST(DataSetFilter, ExpressionsSelectRecords)
{
    struct Case { QString filter; QStringList names; };
    // 'MA*' matches by prefix. The date literal is read in the short date format, which is why the
    // format guard is set before the loop. An empty filter lets every record through.
    const Case cases[] = {
        {"COD_EMPL = 2", {"LUIS"}},
        {"(COD_EMPL >= 2) AND (NOM_EMPL <> 'LUIS')", {"MARTA"}},
        {"COD_EMPL < 2 OR COD_EMPL > 2", {"ANA", "MARTA"}},
        {"NOT (COD_EMPL = 1)", {"LUIS", "MARTA"}},
        {"FEC_INGR IS NULL", {"MARTA"}},
        {"FEC_INGR IS NOT NULL", {"ANA", "LUIS"}},
        {"NOM_EMPL = 'MA*'", {"MARTA"}},
        {"FEC_INGR = '01/06/2021'", {"LUIS"}},
        {"", {"ANA", "LUIS", "MARTA"}},
    };
    test::FormatSettingsGuard guard;
    for (const Case &c : cases) {
        Employees e;
        e.ds.setFilter(c.filter);
        e.ds.setFiltered(true);
        QStringList names;
        for (e.ds.first(); !e.ds.eof(); e.ds.next())
            names << e.ds.fieldByName("NOM_EMPL")->asString();
        EXPECT_EQ(names, c.names) << c.filter.toStdString();
        // recordCount counts only the records that pass the filter.
        EXPECT_EQ(e.ds.recordCount(), c.names.size());
    }
    Employees e;
    e.ds.setFiltered(true);
    // With filtering on, an unknown field or an incomplete expression is refused when setFilter is
    // called.
    EXPECT_THROW(e.ds.setFilter("NOPE = 1"), DatabaseError);
    EXPECT_THROW(e.ds.setFilter("COD_EMPL = "), DatabaseError);
}

TEST(DataSetFilter, PostedRecordThatNoLongerPassesLeavesTheView)
{
    Employees e;
    e.ds.setFilter("COD_EMPL < 3");
    e.ds.setFiltered(true);
    e.ds.first();
    e.ds.edit();
    // Code 7 no longer passes "< 3". After the post the record leaves the view, leaving only LUIS,
    // and the cursor moves onto him.
    e.ds.fieldByName("COD_EMPL")->setValue(7);
    e.ds.post();
    EXPECT_EQ(e.ds.recordCount(), 1);
    EXPECT_EQ(e.ds.fieldByName("NOM_EMPL")->asString(), "LUIS");
    // Removing the filter shows all three records again, the edited one included.
    e.ds.setFiltered(false);
    EXPECT_EQ(e.ds.recordCount(), 3);
}

TEST(DataSetFields, CalculatedAndLookupFields)
{
    ClientDataSet depts;
    depts.fieldDefs().add("COD", FieldType::Integer);
    depts.fieldDefs().add("NOM", FieldType::String, 20);
    depts.createDataSet();
    depts.appendRecord({1, "VENTAS"});
    depts.appendRecord({2, "NOMINA"});

    ClientDataSet ds;
    ds.addField("NOM_EMPL", FieldType::String, 20);
    ds.addField("DEPTO", FieldType::Integer);
    Field *upper = ds.addField("NOM_UPPER", FieldType::String, 20, FieldKind::Calculated);
    Field *deptName = ds.addField("NOM_DEPTO", FieldType::String, 20, FieldKind::Lookup);
    // This dataset's DEPTO is matched against depts' COD, and NOM is shown. For example, ANA's
    // department 2 gives "NOMINA".
    deptName->setLookup(&depts, "DEPTO", "COD", "NOM");
    ds.onCalcFields().set([](DataSet &d) {
        d.fieldByName("NOM_UPPER")->setValue(d.fieldByName("NOM_EMPL")->asString().toUpper());
    });
    ds.createDataSet();
    // appendRecord supplies only the two data fields; the calculated and lookup fields are
    // derived.
    ds.appendRecord({"ana", 2});
    ds.appendRecord({"luis", 1});
    ds.first();
    EXPECT_EQ(upper->asString(), "ANA");
    EXPECT_EQ(deptName->asString(), "NOMINA");
    // valueAt counts rows from 0 while recNo counts from 1, so row 1 is LUIS's record.
    EXPECT_EQ(ds.valueAt(1, upper).toString(), "LUIS"); // other rows without moving
    EXPECT_EQ(ds.valueAt(1, deptName).toString(), "VENTAS");
    EXPECT_EQ(ds.recNo(), 1);
    ds.edit();
    ds.fieldByName("NOM_EMPL")->setAsString("eva");
    EXPECT_EQ(upper->asString(), "EVA"); // recalculated while editing
    // A calculated field cannot be assigned outside the calculation handler.
    EXPECT_THROW(upper->setValue("X"), DatabaseError);
    ds.cancel();
    // Cancelling recalculates from the restored name.
    EXPECT_EQ(upper->asString(), "ANA");
}

TEST(DataSetControls, DisabledControlsHoldNoticesBackAndSendOne)
{
    Employees e;
    QSignalSpy changed(&e.ds, &DataSet::dataSetChanged);
    QSignalSpy scrolled(&e.ds, &DataSet::dataSetScrolled);
    e.ds.disableControls();
    // Disabling twice nests, so it takes two enables to turn notices back on.
    e.ds.disableControls();
    EXPECT_TRUE(e.ds.controlsDisabled());
    for (e.ds.first(); !e.ds.eof(); e.ds.next()) {
    }
    e.ds.enableControls();
    // After the first enable, controls are still disabled and nothing has been sent.
    EXPECT_EQ(changed.count() + scrolled.count(), 0);
    e.ds.enableControls();
    EXPECT_FALSE(e.ds.controlsDisabled());
    // The final enable sends a single change notice and no scroll notice, even though the walk
    // moved through every record.
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(scrolled.count(), 0);
}

TEST(DataSetIndexes, ComeFromTheProvidersKeys)
{
    Employees e(false);
    Packet p = employees();
    p.uniqueKeys = {{"NOM_EMPL", "FEC_INGR"}};
    e.server->packets["DtsPEmple"] = p;
    e.ds.open();
    // Two indexes result: the primary index from the key field, and one for the unique key.
    ASSERT_EQ(e.ds.indexDefs().count(), 2);
    // primaryOrUnique returns the primary index when there is one.
    const IndexDef *key = e.ds.indexDefs().primaryOrUnique();
    ASSERT_TRUE(key);
    EXPECT_TRUE(key->isPrimary());
    EXPECT_EQ(key->fields, "COD_EMPL");
    EXPECT_EQ(e.ds.indexDefs()[1].fields, "NOM_EMPL;FEC_INGR");
    EXPECT_TRUE(e.ds.indexDefs()[1].isUnique());
    // The primary key field is marked as in the key and required; the unique key's fields are not
    // marked.
    EXPECT_TRUE(e.ds.fieldByName("COD_EMPL")->inKey());
    EXPECT_TRUE(e.ds.fieldByName("COD_EMPL")->required());
    EXPECT_FALSE(e.ds.fieldByName("NOM_EMPL")->inKey());
}

// Every open leaves the definitions of the packet just read: the same description again keeps them,
// a hand change is put back, and any change of keys (a name that only begins like the old one too) is
// followed.
TEST(DataSetIndexes, FollowEveryReopen)
{
    Employees e(false);
    Packet base = employees();
    base.uniqueKeys = {{"NOM_EMPL", "FEC_INGR"}};
    e.server->packets["DtsPEmple"] = base;
    // Each index renders as name=fields, with "!" marking the primary one, so a whole set compares
    // as one string.
    const auto defs = [&e] {
        QStringList out;
        for (const IndexDef &d : e.ds.indexDefs().items())
            out << d.name + "=" + d.fields + (d.isPrimary() ? "!" : "");
        return out.join(" | ").toStdString();
    };
    const auto reopen = [&e] {
        e.ds.close();
        e.ds.open();
    };
    const QStringList first{"DEFAULT_ORDER=COD_EMPL!", "UNIQUE1=NOM_EMPL;FEC_INGR"};
    e.ds.open();
    EXPECT_EQ(defs(), first.join(" | ").toStdString());
    reopen();
    EXPECT_EQ(defs(), first.join(" | ").toStdString());
    // Hand edits to an index and to a field size are overwritten on reopen. The size returns to
    // the packet's 30.
    e.ds.indexDefs()[0].fields = "NOM_EMPL";
    e.ds.fieldDefs()[1].size = 5;
    reopen();
    EXPECT_EQ(defs(), first.join(" | ").toStdString());
    EXPECT_EQ(e.ds.fieldDefs()[1].size, 30);

    struct Case {
        const char *what;
        std::function<void(Packet &)> change;
        QStringList expected;
    };
    // Each case starts from base, so "back to the longer one" restores the first definitions.
    // Unique indexes are numbered in the packet's order, and with no key at all there are no
    // indexes.
    const Case cases[] = {
        {"a second key field", [](Packet &p) { p.fields[1].key = true; }, {"DEFAULT_ORDER=COD_EMPL;NOM_EMPL!", "UNIQUE1=NOM_EMPL;FEC_INGR"}},
        {"a shorter key name", [](Packet &p) { p.fields[0].name = "COD_EMP"; }, {"DEFAULT_ORDER=COD_EMP!", "UNIQUE1=NOM_EMPL;FEC_INGR"}},
        {"back to the longer one", [](Packet &) {}, first},
        {"a longer unique key", [](Packet &p) { p.uniqueKeys[0] << "SAL_BASI"; }, {"DEFAULT_ORDER=COD_EMPL!", "UNIQUE1=NOM_EMPL;FEC_INGR;SAL_BASI"}},
        {"a second unique key", [](Packet &p) { p.uniqueKeys << QStringList{"SAL_BASI"}; }, {"DEFAULT_ORDER=COD_EMPL!", "UNIQUE1=NOM_EMPL;FEC_INGR", "UNIQUE2=SAL_BASI"}},
        {"no unique key", [](Packet &p) { p.uniqueKeys.clear(); }, {"DEFAULT_ORDER=COD_EMPL!"}},
        {"no key at all", [](Packet &p) {
             p.uniqueKeys.clear();
             p.fields[0].key = false;
         }, {}},
    };
    for (const Case &c : cases) {
        Packet p = base;
        c.change(p);
        e.server->packets["DtsPEmple"] = p;
        reopen();
        EXPECT_EQ(defs(), c.expected.join(" | ").toStdString()) << c.what;
        // After every reopen, the field definitions equal the packet's fields exactly.
        EXPECT_EQ(e.ds.fieldDefs().items(), p.fields) << c.what;
    }
}
