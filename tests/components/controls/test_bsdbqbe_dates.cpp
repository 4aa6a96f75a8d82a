// Date literals in the session's format, as the stand-in server rewrites them on SQLite: which
// literals change (compared with a DATE or TIMESTAMP column, through aliases and subqueries) and which
// keep their text.
#include "lib/DateLiteralRewriter.h"

#include <gtest/gtest.h>

using namespace brisel;
using namespace brisel::server;

namespace {

// Each column gets only its name and type; the columns keep the order of the list, and the other
// ColumnInfo members stay at their defaults.
TableInfo table(const QString &name, const QList<std::pair<QString, FieldType>> &columns)
{
    TableInfo t;
    t.name = name;
    for (const auto &[column, type] : columns) {
        ColumnInfo c;
        c.name = column;
        c.type = type;
        t.columns << c;
    }
    return t;
}

// This is the table lookup handed to rewriteDateLiterals, and a name it does not know gives an
// empty TableInfo. GN_OTRA holds FEC_NACI as text, so an unqualified FEC_NACI in a statement
// reading both BI_EMPLE and GN_OTRA has no single type, and its literal keeps its text. NM_CONTR
// pairs a Date column with a DateTime one, so both output shapes can be checked.
TableInfo catalogue(const QString &name)
{
    if (name == "BI_EMPLE")
        return table(name, {{"COD_EMPL", FieldType::Float}, {"NOM_EMPL", FieldType::String}, {"FEC_NACI", FieldType::Date}});
    if (name == "NM_CONTR")
        return table(name, {{"COD_EMPL", FieldType::Float}, {"FEC_INGR", FieldType::Date}, {"ACT_HORA", FieldType::DateTime}});
    if (name == "GN_OTRA")
        return table(name, {{"FEC_NACI", FieldType::String}});
    return {};
}

TEST(DateLiteralRewriter, LiteralsComparedWithDateColumns)
{
    struct Case {
        const char *name;
        const char *format;
        const char *sql;
        const char *expected;
    };
    // A null expected means the output must equal the input, character for character. As a trace,
    // with dd/mm/yyyy the literal '01/02/1990' is read as day 01, month 02, year 1990 and written
    // as '1990-02-01'. For ACT_HORA, a DateTime column, '02/02/2024' has no time part and gains a
    // midnight of '00:00:00.000'. The literal '31/02/1990' is no real day, so it stays as typed.
    const Case cases[] = {
        {"equality", "dd/mm/yyyy", "SELECT * FROM BI_EMPLE WHERE FEC_NACI = '01/02/1990'", "SELECT * FROM BI_EMPLE WHERE FEC_NACI = '1990-02-01'"},
        {"alias, BETWEEN", "dd/mm/yyyy", "SELECT * FROM BI_EMPLE A WHERE A.FEC_NACI BETWEEN '1/2/1990' AND '31/12/1990'",
         "SELECT * FROM BI_EMPLE A WHERE A.FEC_NACI BETWEEN '1990-02-01' AND '1990-12-31'"},
        {"IN list and literal first", "dd/mm/yyyy", "SELECT * FROM BI_EMPLE AS A WHERE A.FEC_NACI IN ('01/02/1990', '02/02/1990') OR '01/01/2000' <= FEC_NACI",
         "SELECT * FROM BI_EMPLE AS A WHERE A.FEC_NACI IN ('1990-02-01', '1990-02-02') OR '2000-01-01' <= FEC_NACI"},
        {"timestamp with and without time", "dd/mm/yyyy", "SELECT * FROM NM_CONTR WHERE ACT_HORA >= '01/02/2024 10:30' AND ACT_HORA < '02/02/2024'",
         "SELECT * FROM NM_CONTR WHERE ACT_HORA >= '2024-02-01 10:30:00.000' AND ACT_HORA < '2024-02-02 00:00:00.000'"},
        {"subquery with its own alias", "dd/mm/yyyy",
         "SELECT A.* FROM BI_EMPLE A WHERE A.COD_EMPL IN ( SELECT DISTINCT A.COD_EMPL FROM BI_EMPLE A, NM_CONTR WHERE (NM_CONTR.FEC_INGR > '01/01/2021'))",
         "SELECT A.* FROM BI_EMPLE A WHERE A.COD_EMPL IN ( SELECT DISTINCT A.COD_EMPL FROM BI_EMPLE A, NM_CONTR WHERE (NM_CONTR.FEC_INGR > '2021-01-01'))"},
        {"update", "dd/mm/yyyy", "UPDATE NM_CONTR SET FEC_INGR = '01/02/2020' WHERE FEC_INGR < '01/01/2000'",
         "UPDATE NM_CONTR SET FEC_INGR = '2020-02-01' WHERE FEC_INGR < '2000-01-01'"},
        {"month first", "mm/dd/yyyy", "SELECT * FROM BI_EMPLE WHERE FEC_NACI = '02/01/1990'", "SELECT * FROM BI_EMPLE WHERE FEC_NACI = '1990-02-01'"},
        {"month names", "yyyy-mmm-dd", "SELECT * FROM BI_EMPLE WHERE FEC_NACI = '1990-feb-01'", "SELECT * FROM BI_EMPLE WHERE FEC_NACI = '1990-02-01'"},
        {"no separators", "yyyymmdd", "SELECT * FROM BI_EMPLE WHERE FEC_NACI = '19900201'", "SELECT * FROM BI_EMPLE WHERE FEC_NACI = '1990-02-01'"},
        // Left alone:
        {"text column", "dd/mm/yyyy", "SELECT * FROM BI_EMPLE WHERE NOM_EMPL = '01/02/1990'", nullptr},
        {"LIKE pattern", "dd/mm/yyyy", "SELECT * FROM BI_EMPLE WHERE FEC_NACI LIKE '01/02/1990'", nullptr},
        {"not a date", "dd/mm/yyyy", "SELECT * FROM BI_EMPLE WHERE FEC_NACI = '31/02/1990'", nullptr},
        {"another format", "dd/mm/yyyy", "SELECT * FROM BI_EMPLE WHERE FEC_NACI = '1990-02-01'", nullptr},
        {"a date in one table, text in the other", "dd/mm/yyyy", "SELECT * FROM BI_EMPLE, GN_OTRA WHERE FEC_NACI = '01/02/1990'", nullptr},
        {"unknown qualifier", "dd/mm/yyyy", "SELECT * FROM BI_EMPLE A WHERE X.FEC_NACI = '01/02/1990'", nullptr},
        {"inside a string", "dd/mm/yyyy", "SELECT 'FEC_NACI = ''01/02/1990''' FROM BI_EMPLE", nullptr},
    };
    for (const Case &c : cases) {
        // Names the failing case in gtest's output, since all cases share one loop.
        SCOPED_TRACE(c.name);
        const QString sql = QString::fromLatin1(c.sql);
        const QString out = rewriteDateLiterals(sql, QString::fromLatin1(c.format), catalogue);
        EXPECT_EQ(out.toStdString(), (c.expected ? QString::fromLatin1(c.expected) : sql).toStdString());
    }
}

// The order of the day, month and year parts in the format picks DMY, MDY or YMD; ISO is given
// first in every case. A format without separators, such as yyyymmdd, still gives YMD.
TEST(DateLiteralRewriter, PostgresDateStyleFollowsTheFormat)
{
    EXPECT_EQ(postgresDateStyle("dd/mm/yyyy"), "ISO, DMY");
    EXPECT_EQ(postgresDateStyle("mm/dd/yyyy"), "ISO, MDY");
    EXPECT_EQ(postgresDateStyle("yyyy/mmm/dd"), "ISO, YMD");
    EXPECT_EQ(postgresDateStyle("yyyymmdd"), "ISO, YMD");
}

} // namespace
