// Parameters in command texts and the SQL line list.
#include "platform/core/Exceptions.h"
#include "platform/data/Params.h"
#include "platform/data/StringList.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace brisel;

// Each case lists the names in order, repeats included, and the text with each mark replaced by ?.
// Marks inside quotes, double-quoted names or comments, and :: casts, are not parameters.
TEST(ParamsInSql, MarksOutsideQuotesAndCommentsInOrder)
{
    struct Case { QString sql; QStringList names; QString positional; };
    const Case cases[] = {
        {"SELECT * FROM T WHERE A = :PSM_COD_EMPR AND B=:PST_X", {"PSM_COD_EMPR", "PST_X"},
         "SELECT * FROM T WHERE A = ? AND B=?"},
        {"WHERE A = :P OR B = :P", {"P", "P"}, "WHERE A = ? OR B = ?"},
        {"WHERE A = ':NOT' AND B = :YES", {"YES"}, "WHERE A = ':NOT' AND B = ?"},
        {"WHERE A = 'it''s :NOT' AND B = :YES", {"YES"}, "WHERE A = 'it''s :NOT' AND B = ?"},
        {"SELECT X::date, \":Q\" FROM T -- :C\nWHERE A = :Z /* :D */", {"Z"},
         "SELECT X::date, \":Q\" FROM T -- :C\nWHERE A = ? /* :D */"},
        {"VALUES (:PSTACT_USUA,:PDTACT_HORA)", {"PSTACT_USUA", "PDTACT_HORA"}, "VALUES (?,?)"},
        {"SELECT 1", {}, "SELECT 1"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ParamList::namesInSql(c.sql), c.names) << c.sql.toStdString();
        QStringList names;
        // toPositional also hands back the names, which must match namesInSql.
        EXPECT_EQ(ParamList::toPositional(c.sql, &names), c.positional) << c.sql.toStdString();
        EXPECT_EQ(names, c.names);
    }
}

TEST(ParamsInSql, ParseKeepsTypesAndValuesOfRemainingNames)
{
    ParamList params;
    // :psm_a matches :PSM_A regardless of case, so the three marks give two parameters.
    params.parseSql("WHERE A = :PSM_A AND B = :PST_B AND C = :psm_a");
    ASSERT_EQ(params.count(), 2);
    params.paramByName("psm_a").type = FieldType::SmallInt;
    params.paramByName("PSM_A").value = qint16(3);
    // A re-parse keeps the type and value of a name that remains, drops PST_B and adds PIN_D with
    // no value.
    params.parseSql("WHERE A = :PSM_A AND D = :PIN_D");
    ASSERT_EQ(params.count(), 2);
    EXPECT_EQ(params[0].type, FieldType::SmallInt);
    EXPECT_EQ(params[0].value.toInt(), 3);
    EXPECT_EQ(params[1].name, "PIN_D");
    EXPECT_FALSE(params[1].value.isValid());
    try {
        params.paramByName("PST_B");
        FAIL();
    } catch (const DatabaseError &e) {
        EXPECT_EQ(e.message(), "Parameter 'PST_B' not found");
    }
}

// The expected counts trace one notice per add, setText, endUpdate and first clear, which gives 2,
// 3, 3, 4 and 5.
TEST(StringListText, EveryLineEndsInALineBreakAndOneNoticePerChange)
{
    StringList sql;
    QSignalSpy changed(&sql, &StringList::changed);
    sql.add("SELECT COD_PROG");
    sql.add("FROM GN_PROGR");
    EXPECT_EQ(sql.text(), "SELECT COD_PROG\nFROM GN_PROGR\n");
    EXPECT_EQ(changed.count(), 2);
    // CRLF, CR and LF each end a line, and a trailing break adds no empty line.
    sql.setText("A\r\nB\rC\n");
    EXPECT_EQ(sql.lines(), QStringList({"A", "B", "C"}));
    EXPECT_EQ(changed.count(), 3);
    // Changes between beginUpdate and endUpdate send a single notice at the end.
    sql.beginUpdate();
    sql.add("D");
    sql.add("E");
    EXPECT_EQ(changed.count(), 3);
    sql.endUpdate();
    EXPECT_EQ(changed.count(), 4);
    sql.clear();
    sql.clear(); // clearing an empty list says nothing
    EXPECT_EQ(changed.count(), 5);
    EXPECT_EQ(sql.text(), "");
}
