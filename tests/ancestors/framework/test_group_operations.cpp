// The group operations without a form: the delete statement for each shape of master query and
// engine, the log row's table text, the inputs of EjecutarSQL, the record walks and the copy, paste
// and cut of a record on an in-memory dataset.
#include "ancestors/framework/group/GroupOperations.h"

#include "platform/core/Exceptions.h"
#include "platform/data/ClientDataSet.h"
#include "platform/data/Field.h"

#include <gtest/gtest.h>

using namespace brisel;
using brisel::groupops::DeleteRequest;

namespace {

// Checks the group operations that need no form. GenerarSqlBorrado builds a DELETE as a list of
// lines from the engine, main table, master query and keys. A one-table query is rewritten in
// place; a query with several tables is wrapped in EXISTS under the alias MNTB. logTableText and
// logCommandText prepare the log row, and ejecutarSqlInputs lines up the values EjecutarSQL
// receives with the statement's parameters. The Records fixture tests copy, paste and cut of a
// record and the walks that update or delete every record of an in-memory ClientDataSet.
const QStringList kKeys = {QStringLiteral("COD_EMPR"), QStringLiteral("COD_EMPL"), QStringLiteral("NRO_CONT")};
// Two carriage returns, AND and one equality per key column, tying the deleted row MNTB to the
// master's row C.
const QString kPairs = QStringLiteral("\r\rAND MNTB.COD_EMPR = C.COD_EMPR\r\rAND MNTB.COD_EMPL = C.COD_EMPL\r\rAND MNTB.NRO_CONT = C.NRO_CONT");
const QString kExists = QStringLiteral("WHERE EXISTS(SELECT C.COD_EMPR,C.COD_EMPL,C.NRO_CONT\r\n             FROM ");
// Two tables with NM_CONTR second, a literal and an ORDER BY; kTwoTail expects the ORDER BY
// dropped and the key pairs appended before the closing parenthesis.
const QString kTwo = QStringLiteral("SELECT E.NOM_EMPL, C.COD_CARG FROM BI_EMPLE E, NM_CONTR C WHERE C.COD_EMPR = :PSM_COD_EMPR AND E.NOM_EMPL = 'juan' ORDER BY 1");
const QString kTwoTail = QStringLiteral("BI_EMPLE E, NM_CONTR C\r\n             WHERE C.COD_EMPR = :PSM_COD_EMPR AND E.NOM_EMPL = 'juan'") + kPairs + ")";

} // namespace

TEST(GroupDeleteStatement, LinesByEngineAndQuery)
{
    // lines is the statement split where it breaks, for example the keyword DELETE on a line of
    // its own.
    struct Case {
        const char *what;
        QString engine, mainTable, sql;
        QStringList keys, lines;
    };
    // For one table, ORA and MSSQL give DELETE and then the upper-cased table with a WHERE
    // stripped of alias qualifiers; conditions and literals keep their case. PG and POSTGRESQL put
    // FROM first, declare the alias with AS and keep the qualifiers. With several tables the main
    // table becomes MNTB inside FROM, followed by EXISTS, and MSSQL also names MNTB after DELETE.
    const Case cases[] = {
        {"one table with alias: qualifiers go, literals stay in their case", "ORA", "NM_CONTR",
         "SELECT A.* FROM NM_CONTR A WHERE A.COD_EMPR = 7 AND A.TIP_CONT <> 'A.B' AND a.cod_carg = 'juan' ORDER BY A.COD_EMPL", {},
         {"DELETE", "NM_CONTR WHERE COD_EMPR = 7 AND TIP_CONT <> 'A.B' AND cod_carg = 'juan'"}},
        {"alias S and the literal 'S.A.'", "MSSQL", "nm_contr", "select * from nm_contr s where s.nom_empr = 'S.A.'", {},
         {"DELETE", "NM_CONTR where nom_empr = 'S.A.'"}},
        {"a sub-select keeps the prefixes", "ORA", "NM_CONTR",
         "SELECT * FROM NM_CONTR C WHERE EXISTS (SELECT 1 FROM BI_EMPLE E WHERE E.COD_EMPL = C.COD_EMPL)", {},
         {"DELETE", "NM_CONTR WHERE EXISTS (SELECT 1 FROM BI_EMPLE E WHERE E.COD_EMPL = C.COD_EMPL)"}},
        {"a nine-character name stays whole", "ORA", "GN_DIVIPO", "SELECT * FROM GN_DIVIPO D WHERE D.COD_PAIS = 1", {},
         {"DELETE", "GN_DIVIPO WHERE COD_PAIS = 1"}},
        {"no WHERE", "ORA", "NM_CONTR", "SELECT * FROM NM_CONTR", {}, {"DELETE", "NM_CONTR"}},
        {"PG declares the alias", "PG", "NM_CONTR", "SELECT * FROM NM_CONTR C WHERE C.COD_EMPR = :PSM_COD_EMPR AND C.NOM = 'S.A.'", {},
         {"DELETE", "FROM NM_CONTR AS C WHERE C.COD_EMPR = :PSM_COD_EMPR AND C.NOM = 'S.A.'"}},
        {"POSTGRESQL without alias", "POSTGRESQL", "NM_CONTR", "SELECT * FROM NM_CONTR WHERE COD_EMPR = 7", {},
         {"DELETE", "FROM NM_CONTR WHERE COD_EMPR = 7"}},
        {"two tables on MSSQL", "MSSQL", "NM_CONTR", kTwo, kKeys, {"DELETE MNTB", "FROM NM_CONTR MNTB\r\n" + kExists + kTwoTail}},
        {"two tables on ORA", "ORA", "NM_CONTR", kTwo, kKeys, {"DELETE", "FROM NM_CONTR MNTB\r\n" + kExists + kTwoTail}},
        {"two tables on PG", "PG", "NM_CONTR", kTwo, kKeys, {"DELETE", "FROM NM_CONTR AS MNTB\r\n" + kExists + kTwoTail}},
        {"a JOIN counts as several tables; an OR is enclosed", "ORA", "NM_CONTR",
         "SELECT * FROM NM_CONTR C JOIN BI_EMPLE E ON E.COD_EMPL = C.COD_EMPL WHERE C.IND = 'A' OR C.IND = 'B'", kKeys,
         {"DELETE", "FROM NM_CONTR MNTB\r\n" + kExists + "NM_CONTR C JOIN BI_EMPLE E ON E.COD_EMPL = C.COD_EMPL\r\n             WHERE (C.IND = 'A' OR C.IND = 'B')" + kPairs + ")"}},
    };
    for (const Case &c : cases) {
        try {
            const QStringList got = groupops::GenerarSqlBorrado({c.engine, c.mainTable, c.sql, c.keys});
            EXPECT_EQ(got, c.lines) << c.what << "\n" << got.join("|").toStdString();
        } catch (const Exception &e) {
            ADD_FAILURE() << c.what << ": " << e.message().toStdString();
        }
    }
    // joinStatement joins the lines with CRLF and drops the trailing blank.
    EXPECT_EQ(groupops::joinStatement({"DELETE", "NM_CONTR WHERE X = 1 "}), "DELETE\r\nNM_CONTR WHERE X = 1");
}

TEST(GroupDeleteStatement, TheWorkingCompanyIsAlwaysACondition)
{
    struct Case {
        const char *what;
        QString engine, sql;
        QStringList keys, lines;
    };
    const QStringList key = {QStringLiteral("COD_EMPR"), QStringLiteral("COD_EMPL")};
    // With company 7, a one-table OR condition is enclosed and followed by AND COD_EMPR = 7.
    // Without a WHERE, the company comparison becomes the WHERE. With several tables it follows
    // the key pairs as MNTB.COD_EMPR = 7.
    const Case cases[] = {
        {"one table: an OR is enclosed before the company", "ORA", "SELECT * FROM BI_EMPLE E WHERE E.COD_EMPL = 3 OR E.NOM_EMPL = 'ana'", {},
         {"DELETE", "BI_EMPLE WHERE (COD_EMPL = 3 OR NOM_EMPL = 'ana')\r\rAND COD_EMPR = 7"}},
        {"one table without WHERE", "PG", "SELECT * FROM BI_EMPLE", {}, {"DELETE", "FROM BI_EMPLE WHERE COD_EMPR = 7"}},
        {"two tables: every key column, then the company", "PG", "SELECT E.NOM_EMPL FROM BI_EMPLE E, GN_EMPRE G WHERE G.COD_EMPR = E.COD_EMPR",
         key,
         {"DELETE", "FROM BI_EMPLE AS MNTB\r\nWHERE EXISTS(SELECT E.COD_EMPR,E.COD_EMPL\r\n             FROM BI_EMPLE E, GN_EMPRE G\r\n"
                    "             WHERE G.COD_EMPR = E.COD_EMPR\r\rAND MNTB.COD_EMPR = E.COD_EMPR\r\rAND MNTB.COD_EMPL = E.COD_EMPL"
                    "\r\rAND MNTB.COD_EMPR = 7)"}},
    };
    for (const Case &c : cases) {
        DeleteRequest request{c.engine, QStringLiteral("BI_EMPLE"), c.sql, c.keys};
        request.company = 7;
        EXPECT_EQ(groupops::GenerarSqlBorrado(request), c.lines) << c.what;
    }
}

TEST(GroupDeleteStatement, Refusals)
{
    struct Case {
        const char *what;
        DeleteRequest request;
        const char *message;
    };
    // A main table of blanks counts as none. The fifth request field, true in two cases, stands
    // for the form without company: it refuses any master with several tables, a JOIN included,
    // even when keys are given.
    const Case cases[] = {
        {"no main table", {"ORA", "  ", "SELECT * FROM NM_CONTR", {}}, "No se ha asignado la tabla principal en la consulta del programa."},
        {"one table only (form without company)", {"POSTGRESQL", "NM_CONTR", kTwo, kKeys, true}, "La consulta principal debe ser de una única tabla."},
        {"JOIN, one table only", {"POSTGRESQL", "NM_CONTR", "SELECT * FROM NM_CONTR C JOIN BI_EMPLE E ON E.X = C.X", kKeys, true},
         "La consulta principal debe ser de una única tabla."},
        {"UNION", {"ORA", "NM_CONTR", "SELECT COD_EMPL FROM NM_CONTR UNION SELECT COD_EMPL FROM BI_EMPLE", kKeys}, "combina varias consultas"},
        {"main table absent", {"ORA", "NM_DIASN", kTwo, kKeys}, "NM_DIASN no está"},
        {"several tables without key", {"ORA", "NM_CONTR", kTwo, {}}, "no tiene campos llave"},
    };
    for (const Case &c : cases) {
        try {
            groupops::GenerarSqlBorrado(c.request);
            ADD_FAILURE() << c.what << ": not refused";
        } catch (const Exception &e) {
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.message))) << c.what << ": " << e.message().toStdString();
        }
    }
}

TEST(GroupLog, TableTextAndCommand)
{
    // Kind D is a delete and E an update. The text is what lies between the keyword and WHERE or
    // SET, in upper case. When both DELETE MNTB and FROM appear, the FROM word drops out and
    // "MNTB\r\n NM_CONTR MNTB" remains.
    const struct {
        const char *statement, *kind, *table;
    } cases[] = {
        {"DELETE\r\nNM_CONTR WHERE COD_EMPR = 7", "D", "NM_CONTR"},
        {"delete\r\nfrom nm_contr as c where c.cod_empr = 7", "D", "NM_CONTR AS C"},
        {"DELETE MNTB\r\nFROM NM_CONTR MNTB\r\nWHERE EXISTS(SELECT C.COD_EMPR FROM BI_EMPLE E, NM_CONTR C WHERE 1 = 1)", "D", "MNTB\r\n NM_CONTR MNTB"},
        {"DELETE\r\nNM_CONTR", "D", "NM_CONTR"},
        {"UPDATE NM_CONTR AS MNTB\r\nSET COD_CARG = 'X' WHERE 1 = 1", "E", "NM_CONTR AS MNTB"},
        {"update nm_contr\r\nset cod_carg = 'x'", "E", "NM_CONTR"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(groupops::logTableText(c.statement, c.kind), c.table) << c.statement;
    // The log command selects GN_LOGBO's columns under WHERE 1 = 0, so it returns no rows, only
    // the shape of a log row.
    EXPECT_EQ(groupops::logCommandText(), "SELECT LOG_TIPO,LOG_USUA,LOG_FECH,LOG_TABL,\r\nLOG_REGI,LOG_IPDI,LOG_TERM\r\nFROM GN_LOGBO\r\nWHERE 1 = 0");
}

TEST(GroupStatementInputs, ValuesFollowTheStatementsOwnParameters)
{
    const QDateTime from(QDate(2026, 1, 2), QTime(0, 0));
    // Each parameter maps to a value and a type code; P_EXTRA appears in the statement only inside
    // a quoted literal.
    TBDiccParams params;
    params.insert("P_EXTRA", {QStringLiteral("not in the statement"), 256});
    params.insert("PSM_COD_EMPR", {QStringLiteral("7"), 2});
    params.insert("P_DESDE", {QDate(2026, 1, 2), 7});
    const QString update = "UPDATE T SET A = :PST_COD_USUA, B = :PDT_ACT_HORA, C = :PST_ACT_ESTA WHERE D >= :P_DESDE AND E = :psm_cod_empr AND F <> :P_DESDE AND G = ':P_EXTRA'";
    const QDateTime now(QDate(2026, 12, 14), QTime(9, 30));
    // The result holds the statement and the three fixed values. Then comes one value per later
    // parameter in order of first appearance, P_DESDE then PSM_COD_EMPR. Names match regardless of
    // case, repeats count once and quoted text is ignored. A final empty item closes the list:
    // 1+3+2+1 = 7.
    const QVariantList in = groupops::ejecutarSqlInputs(update, {"USR", now, "M"}, &params);
    ASSERT_EQ(in.size(), 7);
    EXPECT_EQ(in.at(0), update);
    EXPECT_EQ(in.mid(1, 3), QVariantList({"USR", now, "M"}));
    // Type code 7 turns the stored date into a date-time at midnight, and code 2 turns the text
    // "7" into a short.
    EXPECT_EQ(in.at(4).metaType().id(), QMetaType::QDateTime);
    EXPECT_EQ(in.at(4).toDateTime(), from);
    EXPECT_EQ(in.at(5).metaType().id(), QMetaType::Short);
    EXPECT_EQ(in.at(5).toInt(), 7);
    EXPECT_FALSE(in.at(6).isValid()); // the empty last item

    // With no fixed values and no parameter map, only the statement comes back.
    EXPECT_EQ(groupops::ejecutarSqlInputs("DELETE\r\nT", {}, nullptr), QVariantList({"DELETE\r\nT"}));
    // A parameter absent from the map still gets a null slot before the empty last item: 1+1+1 =
    // 3.
    const QVariantList unknown = groupops::ejecutarSqlInputs("DELETE FROM T WHERE X = :P_OTRO", {}, &params);
    ASSERT_EQ(unknown.size(), 3);
    EXPECT_TRUE(unknown.at(1).isNull() && unknown.at(2).isNull());

    const struct {
        QVariant value;
        qint16 type;
        QVariant expected;
    } conversions[] = {
        {5, 256, QStringLiteral("5")}, {QStringLiteral("12"), 3, 12}, {1, 11, true}, {QStringLiteral("2.5"), 5, 2.5}, {QVariant(), 256, QVariant()},
    };
    for (const auto &c : conversions) {
        const QVariant got = groupops::convertToTipDato({c.value, c.type});
        EXPECT_EQ(got, c.expected) << c.type;
        EXPECT_EQ(got.metaType(), c.expected.metaType()) << c.type;
    }
}

namespace {

/// An in-memory master with a company, a key, a name, a date and the audit columns.
class Records : public ::testing::Test {
protected:
    // Seven fields: company, key, a name containing a comma, a date and three audit columns. Both
    // records belong to company 5, which differs from the working company 7 used when pasting.
    void SetUp() override
    {
        auto &defs = ds.fieldDefs();
        defs.add("COD_EMPR", FieldType::SmallInt);
        defs.add("COD_EMPL", FieldType::Integer);
        defs.add("NOM_EMPL", FieldType::String, 40);
        defs.add("FEC_INGR", FieldType::Date);
        defs.add("ACT_USUA", FieldType::String, 30);
        defs.add("ACT_HORA", FieldType::DateTime);
        defs.add("ACT_ESTA", FieldType::String, 1);
        ds.createDataSet();
        ds.appendRecord({5, 10, "PEREZ, JUAN", QDate(2020, 1, 1), "ORIG", QDateTime(QDate(2020, 1, 1), QTime(8, 0)), "M"});
        ds.appendRecord({5, 20, "ANA", QDate(2021, 1, 1), "ORIG", QDateTime(QDate(2021, 1, 1), QTime(8, 0)), "M"});
        ds.first();
    }

    ClientDataSet ds;
};

} // namespace

TEST_F(Records, CopyAndPasteStamps)
{
    const QDateTime now(QDate(2026, 12, 14), QTime(10, 0));
    const QVariant copy = groupops::copyRecord(ds);
    ASSERT_EQ(copy.toList().size(), 8); // upper bound = field count

    struct Case {
        const char *what;
        QVariant buffer;
        bool refuseName;
        QVariantList expected;
        QStringList skipped;
    };
    const Case cases[] = {
        {"copied values, the working company, stamps", copy, false,
         {7, 10, "PEREZ, JUAN", QDate(2020, 1, 1), "USR", now, "A"}, {}},
        {"a field that refuses its value is skipped", copy, true, {7, 10, QVariant(), QDate(2020, 1, 1), "USR", now, "A"}, {"NOM_EMPL"}},
        {"paste without a copy: the start-up buffer", groupops::initialCopyBuffer(), false,
         {7, QVariant(), QVariant(), QVariant(), "USR", now, "A"}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Field *name = ds.fieldByName("NOM_EMPL");
        // A field whose validation throws is skipped on paste and named in the returned list.
        if (c.refuseName)
            name->onValidate().set([](Field &) { throw Exception("no"); });
        ds.insert();
        // The stamps are the user, the time and the working company; paste fills the inserted
        // record without posting it.
        const QStringList skipped = groupops::pasteRecord(ds, c.buffer, {"USR", now, QVariant::fromValue(qint16(7))});
        EXPECT_EQ(ds.state(), DataSetState::Insert);
        QVariantList got;
        for (const Field *f : ds.fields())
            got << f->value();
        for (int i = 0; i < got.size(); ++i)
            EXPECT_EQ(got.at(i).toString(), c.expected.at(i).toString()) << ds.fields().at(i)->fieldName().toStdString();
        EXPECT_EQ(skipped, c.skipped);
        // Cancelling and clearing the validator put the fixture back as it was for the next case.
        ds.cancel();
        name->onValidate().clear();
    }
    // the form without company stops at the refusing field
    ds.fieldByName("COD_EMPL")->onValidate().set([](Field &) { throw Exception("no"); });
    ds.insert();
    EXPECT_THROW(groupops::pasteRecord(ds, copy, {"USR", now, QVariant(), true}), Exception);
    EXPECT_EQ(ds.fieldByName("COD_EMPR")->value().toInt(), 5); // copied, not stamped
    EXPECT_TRUE(ds.fieldByName("NOM_EMPL")->isNull());
    ds.cancel();
}

TEST_F(Records, CutNullsTheFieldsAndKeepsTheValues)
{
    // Cut puts the record in Edit and nulls every field; it returns the old values with the name
    // at index 2.
    const QVariant buffer = groupops::cutRecord(ds);
    EXPECT_EQ(ds.state(), DataSetState::Edit);
    EXPECT_EQ(buffer.toList().at(2).toString(), "PEREZ, JUAN");
    for (const Field *f : ds.fields())
        EXPECT_TRUE(f->isNull()) << f->fieldName().toStdString();
    ds.cancel();
}

TEST_F(Records, WalksPostThenMoveAndStopOnARefusal)
{
    // Field names are trimmed, and every record receives the values.
    groupops::updateAllRecords(ds, {{" NOM_EMPL ", "PEREZ, JUAN"}, {"ACT_ESTA", "X"}});
    ds.first();
    while (!ds.eof()) {
        EXPECT_EQ(ds.fieldByName("NOM_EMPL")->asString(), "PEREZ, JUAN");
        ds.next();
    }
    // a refused post leaves no edit behind and moves nowhere
    int posts = 0;
    // The first post succeeds and the second throws.
    ds.beforePost().set([&](DataSet &) {
        if (++posts == 2)
            throw Exception("refused");
    });
    EXPECT_THROW(groupops::updateAllRecords(ds, {{"NOM_EMPL", "OTRO"}}), Exception);
    // The refused record's edit is cancelled and the walk stops on it (COD_EMPL 20); its name
    // keeps the value it had before.
    EXPECT_EQ(ds.state(), DataSetState::Browse);
    EXPECT_EQ(ds.fieldByName("COD_EMPL")->value().toInt(), 20);
    EXPECT_EQ(ds.fieldByName("NOM_EMPL")->asString(), "PEREZ, JUAN");
    ds.beforePost().clear();

    bool flag = true;
    {
        // While the scope lives, controls stay disabled. Once it ends, the flag is false, controls
        // are enabled again and the dataset is no longer active.
        groupops::GroupWalkScope scope(ds, &flag);
        EXPECT_TRUE(ds.controlsDisabled());
        groupops::deleteAllRecords(ds);
        EXPECT_TRUE(ds.isEmpty());
    }
    EXPECT_FALSE(flag);
    EXPECT_FALSE(ds.controlsDisabled());
    EXPECT_FALSE(ds.active());
}
