// The master forms' rewrites of the master query: the hyperlink filter, the saved selections, the
// audit-date conditions and their merge with the text left by the last company change.
#include "ancestors/framework/master/MasterSelection.h"
#include "components/controls/QbeCriteria.h"
#include "platform/core/Exceptions.h"
#include "platform/sql/SqlText.h"

#include <QDate>
#include <gtest/gtest.h>

using namespace brisel;
using namespace brisel::selection;

namespace {

// The fields that the hyperlink and saved-entry functions check names against. A name outside this
// list, such as CLAVE, must be refused. The type decides how a value is read: Integer and Float as
// numbers, Date through the date mask.
const QList<SelectionField> kFields = {{"COD_BANDA", FieldType::String}, {"NOM_EMPL", FieldType::String}, {"COD_EMPL", FieldType::Integer},
                                       {"FEC_INGR", FieldType::Date},    {"SAL_BASI", FieldType::Float},   {"NOTA", FieldType::String}};

} // namespace

TEST(MasterSelection, HyperlinkFilterIsParsedAndWrittenAgain)
{
    struct Case {
        const char *filter;
        const char *rebuilt;
        QVariantList prefill;
    };
    // Each case gives the filter as passed in, the text written back with the "C." alias, and the
    // values the form prefills. Unquoted texts come back quoted, and an AND inside quotes stays
    // part of the value. A prefix already on the field is not doubled, and a doubled quote becomes
    // one quote in the prefill.
    const Case cases[] = {
        {"AND COD_BANDA = 'SAN ANDRES'", " AND C.COD_BANDA = 'SAN ANDRES'", {"SAN ANDRES"}},
        {"AND UPPER(NOM_EMPL) = UPPER(ana maria) and cod_empl=10", " AND UPPER(C.NOM_EMPL) = UPPER('ana maria') AND C.cod_empl = 10", {"ana maria", 10.0}},
        {"AND COD_BANDA = 'TOM AND JERRY' AND FEC_INGR = 15/03/2024", " AND C.COD_BANDA = 'TOM AND JERRY' AND C.FEC_INGR = '15/03/2024'",
         {"TOM AND JERRY", QDate(2024, 3, 15)}},
        {"  AND C.SAL_BASI = -12.5", " AND C.SAL_BASI = -12.5", {-12.5}},
        {"AND UPPER(COD_BANDA) = 'O''NEIL'", " AND UPPER(C.COD_BANDA) = 'O''NEIL'", {"O'NEIL"}},
    };
    for (const Case &c : cases) {
        try {
            // The third argument is the date mask. With "dd/mm/yyyy", 15/03/2024 becomes
            // QDate(2024, 3, 15) in the prefill and '15/03/2024' in the rebuilt text.
            const QList<HyperlinkCondition> parsed = parseHyperlinkFilter(QString::fromUtf8(c.filter), kFields, "dd/mm/yyyy");
            EXPECT_EQ(hyperlinkConditions(parsed, "C.").toStdString(), std::string(c.rebuilt)) << c.filter;
            QVariantList values;
            for (const HyperlinkCondition &h : parsed)
                values << h.value;
            // Prefill values compare as QVariants, so the integer field's 10 must arrive as the
            // double 10.0, and the Float field's -12.5 keeps its sign.
            EXPECT_EQ(values, c.prefill) << c.filter;
        } catch (const Exception &e) {
            ADD_FAILURE() << c.filter << ": " << e.message().toStdString();
        }
    }
}

TEST(MasterSelection, HostileHyperlinkFiltersAreRefused)
{
    // Each of these must throw: an empty filter, one not opening with AND, an OR, a second
    // statement, an unknown field, a trailing comment, a subquery, an open quote, an impossible
    // date, an OR or a quote inside UPPER, and a field compared with a field.
    const char *filters[] = {
        "",
        "COD_EMPL = 10",
        "AND COD_BANDA = 'X' OR 1=1",
        "AND COD_BANDA = 'X'; DROP TABLE BI_EMPLE",
        "AND CLAVE = 'X'",
        "AND COD_EMPL = 10 -- resto",
        "AND COD_EMPL = (SELECT MAX(COD_EMPL) FROM BI_EMPLE)",
        "AND COD_BANDA = 'abc",
        "AND FEC_INGR = 32/13/2024",
        "AND UPPER(NOM_EMPL) = UPPER(ana) OR (1=1)",
        "AND UPPER(NOM_EMPL) = UPPER(ana' OR 'a'='a)",
        "AND COD_EMPL = COD_EMPL",
    };
    for (const char *f : filters)
        EXPECT_THROW(parseHyperlinkFilter(QString::fromUtf8(f), kFields, "dd/mm/yyyy"), Exception) << f;
    // A filter that parses on its own is still refused once its length passes
    // kMaxHyperlinkFilterLength.
    EXPECT_THROW(parseHyperlinkFilter("AND COD_EMPL = 1" + QString(kMaxHyperlinkFilterLength, ' '), kFields, "dd/mm/yyyy"), Exception);
}

TEST(MasterSelection, SavedEntriesFollowTheirRules)
{
    struct Case {
        QString alias;
        QList<SavedEntry> entries;
        const char *expected;
    };
    // Every result starts with the company condition for company 3. A value with its own operator
    // keeps it, a plain value becomes ='...', and a % turns it into like. Alias "c" comes out as
    // "C.", and an entry equal to the date mask is dropped. OR, in (...), is null and expr(...)
    // come out in parentheses, while <> and between stay bare.
    const Case cases[] = {
        {"", {{"SAL_BASI", ">=100"}, {"NOM_EMPL", "ANA"}}, "COD_EMPR = 3 AND SAL_BASI>=100 AND NOM_EMPL='ANA'"},
        {"", {{"FEC_INGR", "01/02/2024"}}, "COD_EMPR = 3 AND FEC_INGR='01/02/2024'"},
        {"", {{"FEC_INGR", "BETWEEN '01/01/2024' AND '31/01/2024'"}}, "COD_EMPR = 3 AND FEC_INGR BETWEEN '01/01/2024' AND '31/01/2024'"},
        {"", {{"NOM_EMPL", "AN%"}}, "COD_EMPR = 3 AND NOM_EMPL like 'AN%'"},
        {"c", {{"c.NOM_EMPL", "O'NEIL"}, {"c.FEC_INGR", "dd/mm/yyyy"}}, "C.COD_EMPR = 3 AND C.NOM_EMPL='O''NEIL'"},
        {"", {{"SAL_BASI", ">=100 OR SAL_BASI < 5"}}, "COD_EMPR = 3 AND (SAL_BASI>=100 OR SAL_BASI < 5)"},
        // the forms the selection dialog writes with an operator stay conditions, not quoted texts
        {"", {{"NOM_EMPL", "in ('CE','CC')"}, {"COD_EMPL", "in (1, 2)"}}, "COD_EMPR = 3 AND (NOM_EMPL in ('CE','CC')) AND (COD_EMPL in (1, 2))"},
        {"", {{"NOM_EMPL", "= 'ANA'"}, {"NOTA", "<> 'X'"}}, "COD_EMPR = 3 AND (NOM_EMPL = 'ANA') AND NOTA<> 'X'"},
        {"", {{"NOM_EMPL", "IS NOT NULL"}, {"FEC_INGR", "is null"}}, "COD_EMPR = 3 AND (UPPER(NOM_EMPL) IS NOT NULL) AND (FEC_INGR is null)"},
        {"", {{"COD_EMPL", "between 1001 and 1010"}}, "COD_EMPR = 3 AND COD_EMPL between 1001 and 1010"},
        {"", {{"SAL_BASI", "expr(SAL_BASI > COD_EMPL)"}}, "COD_EMPR = 3 AND (SAL_BASI > COD_EMPL)"},
        // a text the dialog takes as a plain value stays one, whatever it looks like
        {"", {{"NOM_EMPL", "between 'A' and 'B'"}, {"NOTA", ">X"}}, "COD_EMPR = 3 AND NOM_EMPL='between ''A'' and ''B''' AND NOTA='>X'"},
        // what the dialog leaves out
        {"", {{"NOM_EMPL", "O''NEIL"}}, "COD_EMPR = 3"},
        {"", {}, "COD_EMPR = 3"},
    };
    for (const Case &c : cases) {
        try {
            // The last argument names the dataset in error messages, as the CdsMaestro prefix
            // checked below shows.
            EXPECT_EQ(savedConditions(c.entries, c.alias, 3, kFields, "dd/mm/yyyy", "CdsMaestro").toStdString(), std::string(c.expected));
        } catch (const Exception &e) {
            ADD_FAILURE() << c.expected << ": " << e.message().toStdString();
        }
    }
}

TEST(MasterSelection, HostileSavedEntriesAreRefusedOrQuoted)
{
    try {
        // A key outside the field list throws DatabaseError, and its message starts with the
        // dataset name.
        savedConditions({{"CLAVE", "1"}}, "", 3, kFields, "dd/mm/yyyy", "CdsMaestro");
        ADD_FAILURE() << "unknown key taken";
    } catch (const DatabaseError &e) {
        EXPECT_EQ(e.message(), "CdsMaestro: Field 'CLAVE' not found");
    }
    // A key holding more than a field name is refused in the same way.
    EXPECT_THROW(savedConditions({{"COD_EMPL = 1 OR COD_EMPL", "1"}}, "", 3, kFields, "dd/mm/yyyy", "X"), DatabaseError);
    // Each value may throw, come back as one literal quoted by sql::quoteLiteral, or follow the
    // company condition inside parentheses. Any of the three outcomes passes.
    for (const char *value : {"1 OR 1=1", "1); DELETE FROM BI_EMPLE; --", "EXPR(1=1) OR 1=1"}) {
        try {
            const QString got = savedConditions({{"COD_EMPL", QString::fromUtf8(value)}}, "", 3, kFields, "dd/mm/yyyy", "X");
            // taken only as one quoted value, or enclosed so that it cannot loosen the company condition
            EXPECT_TRUE(got == "COD_EMPR = 3 AND COD_EMPL=" + sql::quoteLiteral(QString::fromUtf8(value)) || got.startsWith("COD_EMPR = 3 AND ("))
                << value << " -> " << got.toStdString();
        } catch (const Exception &) {
        }
    }
    // Each entry has the form "FIELD - DIRECTION". The results are joined with commas and no
    // spaces, and an alias prefix is kept.
    EXPECT_EQ(savedOrder({"NOM_EMPL - ASC", "C.SAL_BASI - DESC"}, kFields, "X"), "ORDER BY NOM_EMPL ASC,C.SAL_BASI DESC");
    // No entries give an empty text, not a bare ORDER BY.
    EXPECT_EQ(savedOrder({}, kFields, "X"), "");
    // An unknown field, a missing direction and extra text in the name each throw DatabaseError.
    for (const char *bad : {"CLAVE - ASC", "NOM_EMPL", "NOM_EMPL; DROP - ASC"})
        EXPECT_THROW(savedOrder({QString::fromUtf8(bad)}, kFields, "X"), DatabaseError) << bad;
}

TEST(MasterSelection, MergeKeepsTheBaseConditionsBeforeTheCompany)
{
    struct Case {
        int company;
        QString base, conditions, order, expected;
    };
    // The base's company condition and the "AND 1=0" after it give way to the new conditions,
    // while conditions before the company stay. A COD_EMPR inside a literal is not taken for the
    // company condition. A base without WHERE gets one, a lowercase where comes out as WHERE, and
    // an OR base is wrapped in parentheses. The audit text brings bind parameters and ACT_HORA
    // order.
    const Case cases[] = {
        {3, "SELECT * FROM NM_CONTR WHERE COD_EMPR = 3 AND 1=0", "COD_EMPR = 3 AND X=1", "", "SELECT * FROM NM_CONTR WHERE COD_EMPR = 3 AND X=1"},
        {3, "SELECT C.* FROM NM_CONTR C WHERE C.COD_EMPR = 3 AND 1=0", "C.COD_EMPR = 3 AND X=1", "ORDER BY X ASC",
         "SELECT C.* FROM NM_CONTR C WHERE C.COD_EMPR = 3 AND X=1 ORDER BY X ASC"},
        {3, "SELECT * FROM NM_CONTR WHERE (IND_ACTI = 'A' OR IND_ACTI = 'P') AND COD_EMPR = 3 AND 1=0", "COD_EMPR = 3 AND X=1", "",
         "SELECT * FROM NM_CONTR WHERE (IND_ACTI = 'A' OR IND_ACTI = 'P') AND COD_EMPR = 3 AND X=1"},
        {3, "SELECT * FROM NM_CONTR WHERE FEC_INGR BETWEEN '01/01/2024' AND '31/01/2024' AND NOTA = 'COD_EMPR = 3' AND COD_EMPR = 3 AND 1=0",
         "COD_EMPR = 3", "", "SELECT * FROM NM_CONTR WHERE FEC_INGR BETWEEN '01/01/2024' AND '31/01/2024' AND NOTA = 'COD_EMPR = 3' AND COD_EMPR = 3"},
        {3, "SELECT * FROM NM_CONTR", "COD_EMPR = 3 AND NOTA='WHERE'", "ORDER BY X ASC", "SELECT * FROM NM_CONTR WHERE COD_EMPR = 3 AND NOTA='WHERE' ORDER BY X ASC"},
        {0, "SELECT * FROM NM_CONTR WHERE 1=0", "COD_EMPR = 0 AND X=1", "", "SELECT * FROM NM_CONTR WHERE COD_EMPR = 0 AND X=1"},
        {0, "SELECT * FROM NM_CONTR where TIP_CONT = 'F' AND 1=0", "COD_EMPR = 0 AND X=1", "", "SELECT * FROM NM_CONTR WHERE TIP_CONT = 'F' AND COD_EMPR = 0 AND X=1"},
        {0, "SELECT * FROM NM_CONTR WHERE A=1 OR B=2", "COD_EMPR = 0", "", "SELECT * FROM NM_CONTR WHERE (A=1 OR B=2) AND COD_EMPR = 0"},
        {7, "SELECT * FROM NM_CONTR WHERE COD_EMPR = 7 AND 1=0", auditConditions(""), auditOrder(""),
         "SELECT * FROM NM_CONTR WHERE COD_EMPR = :P_COD_EMPR AND ACT_HORA >= :PDT_ACT_HORA_INIC AND ACT_HORA < :PDT_ACT_HORA_FINA ORDER BY ACT_HORA"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(mergeSelection(c.base, c.company, c.conditions, c.order).toStdString(), c.expected.toStdString()) << c.base.toStdString();
    // An unbalanced parenthesis in the base makes the merge throw.
    EXPECT_THROW(mergeSelection("SELECT * FROM (", 1, "", ""), Exception);
}

TEST(MasterSelection, TableAliasOfTheMainTable)
{
    // The table name matches regardless of case, and the alias is found with or without AS, and
    // also after JOIN.
    EXPECT_EQ(tableAlias("SELECT * FROM NM_CONTR C WHERE C.COD_EMPR = 1", "nm_contr"), "C");
    EXPECT_EQ(tableAlias("SELECT * FROM NM_CONTR AS C", "NM_CONTR"), "C");
    EXPECT_EQ(tableAlias("SELECT * FROM BI_EMPLE E JOIN NM_CONTR K ON K.COD_EMPL = E.COD_EMPL", "NM_CONTR"), "K");
    // A table listed without an alias, or named only inside a quoted literal, gives an empty
    // alias.
    EXPECT_EQ(tableAlias("SELECT * FROM BI_EMPLE E, NM_CONTR", "NM_CONTR"), "");
    EXPECT_EQ(tableAlias("SELECT * FROM NM_CONTR WHERE NOTA = 'FROM NM_CONTR X'", "NM_CONTR"), "");
}
