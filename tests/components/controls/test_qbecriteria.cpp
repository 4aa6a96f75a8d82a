// Query-by-example condition builder: the criteria rows, the joining words, the ordering, and the
// refusal of anything that would reach past its own condition.
#include "components/controls/QbeCriteria.h"
#include "platform/core/FormatSettings.h"
#include "platform/sql/CriteriaLimits.h"
#include "platform/sql/SqlText.h"
#include "support/Support.h"

#include <QStandardItemModel>
#include <gtest/gtest.h>

namespace {

// One grid row: the field's type letter (S, I, D or M), its column reference and the criterion
// typed by the user.
struct Row {
    const char *type;
    const char *field;
    const char *criterion;
};

struct Build {
    // clause 1 starts the fragment with " where " and 0 with " and "; table is the qualifier, and
    // order holds ordering items such as "COD_EMPL - ASC".
    Build(QList<Row> r, int c = 1, QString t = {}, QString f = "dd/mm/yyyy", QStringList o = {})
        : rows(std::move(r)), clause(c), table(std::move(t)), dateFormat(std::move(f)), order(std::move(o)) {}
    QList<Row> rows;
    int clause;
    QString table;
    QString dateFormat;
    QStringList order;
};

TListaArCampos descriptorsOf(const QList<Row> &rows)
{
    TListaArCampos campos;
    for (int i = 0; i < rows.size(); ++i)
        campos.append({rows[i].field, QString("Campo %1").arg(i + 1), rows[i].type, QString()});
    return campos;
}

QList<QbeCriteriaRow> gridOf(const QList<Row> &rows)
{
    QList<QbeCriteriaRow> grid;
    for (int i = 0; i < rows.size(); ++i)
        grid.append({QString("Campo %1").arg(i + 1), QString::fromUtf8(rows[i].criterion), rows[i].type, rows[i].field});
    return grid;
}

QString build(const Build &b, TListaArCampos *campos = nullptr)
{
    TListaArCampos local = descriptorsOf(b.rows);
    // When the caller passes campos, AsignarSQL works on that list, so the caller can read the
    // criteria it recorded even after a throw.
    TListaArCampos &list = campos ? *campos : local;
    if (campos)
        *campos = local;
    QString condition;
    // The row count and clause are narrowed to qint16 because that is what AsignarSQL takes; the
    // fragment is returned through condition.
    AsignarSQL(gridOf(b.rows), list, qint16(b.rows.size()), qint16(b.clause), b.table, b.dateFormat, b.order, condition);
    return condition;
}

// A fragment that is whole: quotes and parentheses closed, no comments, no second statement.
void expectWhole(const QString &fragment)
{
    // ok() requires closed quotes and parentheses; comments and semicolons are checked apart
    // because a fragment must not end the statement or hide text.
    const brisel::sql::Tokens t = brisel::sql::tokenize(fragment);
    EXPECT_TRUE(t.ok()) << fragment.toStdString();
    EXPECT_TRUE(t.comments.isEmpty()) << fragment.toStdString();
    for (const auto &tok : t.tokens)
        EXPECT_NE(tok.kind, brisel::sql::TokenKind::Semicolon) << fragment.toStdString();
}

} // namespace

TEST(QbeCriteria, BuildsTheFragmentOfEachRowForm)
{
    brisel::test::FormatSettingsGuard guard;
    struct Case { const char *name; Build build; const char *expected; };
    // Worked example from "where then and": the first condition gets " where " and each later one
    // " and ", each wrapped in parentheses.
    const Case cases[] = {
        {"nothing typed", {{{"S", "NOM_EMPL", ""}, {"D", "FEC_INGR", "dd/mm/yyyy"}}}, ""},
        {"where then and", {{{"S", "NOM_EMPL", "PEREZ"}, {"I", "COD_EMPL", "25"}}},
         " where  (UPPER(NOM_EMPL) like UPPER('PEREZ')) and (COD_EMPL=25)"},
        {"and from the start", {{{"S", "NOM_EMPL", "PEREZ"}, {"I", "COD_EMPL", "25"}}, 0},
         " and (UPPER(NOM_EMPL) like UPPER('PEREZ')) and (COD_EMPL=25)"},
        {"date placeholder in any row", {{{"S", "NOM_EMPL", "DD/MM/YYYY"}}}, ""},
        {"half-typed date", {{{"D", "FEC_INGR", "12/mm/yyyy"}}}, ""},
        {"typed date", {{{"D", "FEC_INGR", "12/05/2024"}}}, " where  (FEC_INGR = '12/05/2024')"},
        {"date with operator", {{{"D", "FEC_INGR", " >= '01/01/2024'"}}}, " where  (FEC_INGR >= '01/01/2024')"},
        {"date between", {{{"D", "FEC_INGR", "between '01/01/2024' and '31/12/2024'"}}},
         " where  (FEC_INGR between '01/01/2024' and '31/12/2024')"},
        {"iso date format", {{{"D", "FEC_INGR", "2024-mm-dd"}, {"D", "FEC_RETI", "2024-05-12"}}, 1, "", "yyyy-mm-dd"},
         " where  (FEC_RETI = '2024-05-12')"},
        {"integer", {{{"I", "COD_EMPL", "25"}}}, " where  (COD_EMPL=25)"},
        {"integer with operator", {{{"I", "COD_EMPL", "> 25"}}}, " where  (COD_EMPL > 25)"},
        {"number then words", {{{"I", "COD_EMPL", "25 abc"}}}, " where  (COD_EMPL='25 abc')"},
        {"leading sign", {{{"I", "SAL_BASI", "-5"}}}, " where  (SAL_BASI=-5)"},
        {"leading point", {{{"I", "SAL_BASI", ".5"}}}, " where  (SAL_BASI=.5)"},
        {"or on the same field", {{{"I", "COD_EMPL", "= 5 or COD_EMPL = 7"}}}, " where  (COD_EMPL = 5 or COD_EMPL = 7)"},
        {"in list", {{{"I", "COD_EMPL", "IN (1, 2, 3) "}}}, " where  (COD_EMPL IN (1, 2, 3))"},
        {"not between", {{{"I", "COD_EMPL", "not between 1 and 9"}}}, " where  (COD_EMPL not between 1 and 9)"},
        {"is not null", {{{"I", "COD_EMPL", "IS NOT NULL"}}}, " where  (COD_EMPL IS NOT NULL)"},
        {"text", {{{"S", "NOM_EMPL", "PEREZ"}}}, " where  (UPPER(NOM_EMPL) like UPPER('PEREZ'))"},
        {"wildcards stay", {{{"S", "NOM_EMPL", "PER%Z_"}}}, " where  (UPPER(NOM_EMPL) like UPPER('PER%Z_'))"},
        {"number on text", {{{"S", "NOM_EMPL", "123"}}}, " where  (NOM_EMPL = '123')"},
        {"in typed on text", {{{"S", "NOM_EMPL", "in ('A', 'B')"}}}, " where  (NOM_EMPL in ('A', 'B'))"},
        {"equals on text", {{{"S", "NOM_EMPL", "= 'PEREZ'"}}}, " where  (NOM_EMPL = 'PEREZ')"},
        {"apostrophe", {{{"S", "NOM_EMPL", "O'BRIEN"}}}, " where  (UPPER(NOM_EMPL) like UPPER('O''BRIEN'))"},
        {"values that look like words", {{{"S", "NOM_EMPR", "ALTERNATIVA"}, {"S", "RAZ_SOCI", "INDUSTRIAS SELECTA"}}},
         " where  (UPPER(NOM_EMPR) like UPPER('ALTERNATIVA')) and (UPPER(RAZ_SOCI) like UPPER('INDUSTRIAS SELECTA'))"},
        {"is null on text", {{{"S", "NOM_EMPL", "IS NULL"}}}, " where  (UPPER(NOM_EMPL) IS NULL)"},
        {"is null on memo", {{{"M", "OBS_ERVA", "IS NULL"}}}, " where  (OBS_ERVA IS NULL)"},
        {"lower-case is null is text", {{{"S", "NOM_EMPL", "is null"}}}, " where  (UPPER(NOM_EMPL) like UPPER('is null'))"},
        {"memo", {{{"M", "OBS_ERVA", "pago%"}}}, " where  (OBS_ERVA like 'pago%')"},
        // A memo criterion starting "IN " and a text one holding '' outside an expression add nothing.
        {"memo starting with in", {{{"M", "OBS_ERVA", " in ('a', 'b')"}, {"M", "OBS_OTRA", "IN THE END"}}}, ""},
        {"memo in without a blank is text", {{{"M", "OBS_ERVA", "in('a')"}}}, " where  (OBS_ERVA like 'in(''a'')')"},
        {"text with a doubled quote", {{{"S", "NOM_EMPL", "O''BRIEN"}, {"I", "COD_EMPL", "7"}}}, " where  (COD_EMPL=7)"},
        {"doubled quote inside an expression", {{{"S", "NOM_EMPL", "expr(NOM_EMPL = 'O''B')"}}}, " where  (NOM_EMPL = 'O''B')"},
        {"expression", {{{"I", "SAL_BASI", "expr(SAL_BASI > 1000)"}}}, " where  (SAL_BASI > 1000)"},
        {"expression with functions and columns",
         {{{"S", "NOM_EMPL", "EXPR (UPPER(NOM_EMPL) = 'A' OR LENGTH(APE_EMPL) > 3)"}, {"S", "APE_EMPL", ""}}},
         " where  (UPPER(NOM_EMPL) = 'A' OR LENGTH(APE_EMPL) > 3)"},
        {"qualifier", {{{"I", "COD_EMPL", "7"}, {"S", "B.NOM_CARG", "JEFE"}}, 1, "A"},
         " where  (A.COD_EMPL=7) and (UPPER(B.NOM_CARG) like UPPER('JEFE'))"},
        {"qualifier with the dialog's dot", {{{"I", "COD_EMPL", "7"}}, 1, "A."}, " where  (A.COD_EMPL=7)"},
        {"no qualifier without COD_EMPL", {{{"I", "COD_CARG", "7"}}, 1, "A"}, " where  (COD_CARG=7)"},
        {"no qualifier for several tables", {{{"I", "COD_EMPL", "7"}}, 1, "A, B"}, " where  (COD_EMPL=7)"},
        {"order", {{{"I", "COD_EMPL", ""}, {"S", "NOM_EMPL", ""}}, 1, "A", "dd/mm/yyyy", {"COD_EMPL - ASC", "NOM_EMPL - DESC"}},
         " order by A.COD_EMPL ASC,A.NOM_EMPL DESC"},
        {"condition then order", {{{"I", "COD_EMPL", "7"}}, 0, "", "dd/mm/yyyy", {"COD_EMPL - DESC"}},
         " and (COD_EMPL=7) order by COD_EMPL DESC"},
        {"order item without direction", {{{"I", "COD_EMPL", ""}}, 1, "", "dd/mm/yyyy", {"COD_EMPL", "COD_EMPL - ASC"}},
         " order by COD_EMPL ASC"},
    };
    // Every built fragment, the empty one included, must also pass expectWhole.
    for (const Case &c : cases) {
        const QString got = build(c.build);
        EXPECT_EQ(got, QString::fromUtf8(c.expected)) << c.name;
        expectWhole(got);
    }
}

TEST(QbeCriteria, HostileInputIsRefusedOrBecomesALiteral)
{
    brisel::test::FormatSettingsGuard guard;
    struct Case { const char *type, *field, *criterion; const char *literal; };
    // literal == nullptr: refused; otherwise the expected fragment.
    const Case cases[] = {
        {"I", "COD_EMPL", "> 0) OR (1=1", nullptr},
        {"I", "COD_EMPL", "> 0 OR 1=1", nullptr},
        {"I", "COD_EMPL", "1) OR (1=1", " where  (COD_EMPL='1) OR (1=1')"},
        {"I", "COD_EMPL", "'; DROP TABLE x; --", nullptr},
        {"S", "NOM_EMPL", "'; DROP TABLE x; --", " where  (UPPER(NOM_EMPL) like UPPER('''; DROP TABLE x; --'))"},
        {"S", "NOM_EMPL", "PEREZ' OR '1'='1", " where  (UPPER(NOM_EMPL) like UPPER('PEREZ'' OR ''1''=''1'))"},
        {"S", "NOM_EMPL", "O''BRIEN", ""}, // a doubled quote outside an expression adds nothing
        {"S", "NOM_EMPL", "C:\\tmp\\' OR 1=1 --", " where  (UPPER(NOM_EMPL) like UPPER('C:\\tmp\\'' OR 1=1 --'))"},
        {"S", "NOM_EMPL", "\u2019 OR 1=1 \u2019", " where  (UPPER(NOM_EMPL) like UPPER('\u2019 OR 1=1 \u2019'))"},
        {"I", "COD_EMPL", "= E'\\'' OR 1=1 --", nullptr},
        {"I", "COD_EMPL", "= \u20191\u2019", nullptr},
        {"D", "FEC_INGR", "= ?", nullptr},
        {"I", "COD_EMPL", "= $1", nullptr},
        {"S", "NOM_EMPL", "= E'x'", nullptr},
        {"S", "NOM_EMPL", "drop table BI_EMPLE", " where  (UPPER(NOM_EMPL) like UPPER('drop table BI_EMPLE'))"},
        {"M", "OBS_ERVA", "x' or 'a'='a", " where  (OBS_ERVA like 'x'' or ''a''=''a')"},
        {"I", "COD_EMPL", "= 1; DELETE FROM BI_EMPLE", nullptr},
        {"I", "COD_EMPL", "= 1 -- resto", nullptr},
        {"I", "COD_EMPL", "= 1 /* x */", nullptr},
        {"S", "NOM_EMPL", "= 'a' UNION SELECT CLA_USUA FROM GN_USUAR", nullptr},
        {"I", "COD_EMPL", "= 1 UNION SELECT 1", nullptr},
        {"I", "COD_EMPL", "IN (SELECT COD_EMPL FROM BI_EMPLE)", nullptr},
        {"I", "COD_EMPL", "= 'abc", nullptr},
        {"I", "COD_EMPL", "= (1", nullptr},
        {"I", "COD_EMPL", "= :CLAVE", nullptr},
        {"I", "COD_EMPL", ">", nullptr},
        {"I", "COD_EMPL", "IN ( ) ", nullptr},
        {"I", "COD_EMPL", "> 5 and < 10", nullptr},
        {"I", "COD_EMPL", "> 5 and OTRO < 10", nullptr},
        {"I", "COD_EMPL", "= COD_EMPR", nullptr},
        {"S", "NOM_EMPL", "= PEREZ", nullptr},
        {"S", "NOM_EMPL", "NULL) OR (1=1", nullptr},
        {"S", "NOM_EMPL", "IS NULL OR 1=1", nullptr},
        {"M", "OBS_ERVA", "IN ('a')", ""}, // "IN " on a long text adds nothing
        {"D", "FEC_INGR", "> 01/01/2024", nullptr},
        {"D", "FEC_INGR", "32/01/2024", nullptr},
        {"D", "FEC_INGR", "> '2024-01-01'", nullptr},
        {"D", "FEC_INGR", "= '01/01/2024", nullptr},
        {"I", "COD_EMPL", "expr(1=1) OR (1=1)", nullptr},
        {"I", "COD_EMPL", "expr((SELECT MAX(COD_EMPL) FROM BI_EMPLE) > 0)", nullptr},
        {"I", "COD_EMPL", "expr(COD_EMPL > 0 ORDER BY 1)", nullptr},
        {"I", "COD_EMPL", "expr(PG_SLEEP(10) IS NULL)", nullptr},
        {"I", "COD_EMPL", "expr(CLA_USUA = 'x')", nullptr},
        {"I", "COD_EMPL", "expr(COD_EMPL > 0); DROP TABLE x; expr(1)", nullptr},
        {"I", "COD_EMPL", "expr(COD_EMPL::text = '1')", nullptr},
        {"I", "COD_EMPL", "expr(\"COD_EMPL\" = 1)", nullptr},
        {"X", "COD_EMPL", "1", nullptr},
        {"I", "COD_EMPL); DROP TABLE x; --", "1", nullptr},
    };
    for (const Case &c : cases) {
        const QString criterion = QString::fromUtf8(c.criterion);
        SCOPED_TRACE(c.criterion);
        // The hostile row is put second behind a valid PEREZ row so a refusal must name row 2 and
        // "Campo 2".
        Build b{{{"S", "NOM_EMPL", "PEREZ"}, {c.type, c.field, c.criterion}}, 1};
        if (c.literal) {
            // For a literal case the PEREZ row is dropped, so the expected fragment holds only the
            // hostile row's condition.
            b.rows.removeFirst();
            const QString got = build(b);
            EXPECT_EQ(got, QString::fromUtf8(c.literal));
            expectWhole(got);
            continue;
        }
        TListaArCampos campos;
        QString condition = "kept";
        try {
            build(b, &campos);
            ADD_FAILURE() << "accepted";
        } catch (const QbeCriterionError &e) {
            // row() is 1-based and matches the "fila 2" in the message.
            EXPECT_EQ(e.row(), 2);
            EXPECT_TRUE(e.message().contains("fila 2 (Campo 2)")) << e.message().toStdString();
        }
        // Every criterion is remembered, the refused one included.
        ASSERT_EQ(campos.size(), 2);
        EXPECT_EQ(campos[0].lStValoCampo, "PEREZ");
        EXPECT_EQ(campos[1].lStValoCampo, criterion);
    }
}

TEST(QbeCriteria, RefusalLeavesTheConditionAndOrderingItemsAreChecked)
{
    brisel::test::FormatSettingsGuard guard;
    TListaArCampos campos{{"COD_EMPL", "Código", "I", ""}, {"NOM_EMPL", "Nombre", "S", ""}};
    const QList<QbeCriteriaRow> grid{{"Código", "> 0 OR 1=1", "I", "COD_EMPL"}, {"Nombre", "", "S", "NOM_EMPL"}};
    QString condition = "SELECT";
    // The criterion is refused before condition is touched, so the caller's "SELECT" stays as it
    // was.
    EXPECT_THROW(AsignarSQL(grid, campos, 2, 1, "", "dd/mm/yyyy", {}, condition), QbeCriterionError);
    EXPECT_EQ(condition, "SELECT");
    EXPECT_EQ(campos[0].lStValoCampo, "> 0 OR 1=1");

    // Ordering items come from the dialog and from saved files: only the descriptors' fields pass.
    // The name must be a descriptor's reference as listed or as qualified, not any X.<name>.
    for (const char *item : {"COD_EMPL; DROP TABLE x - ASC", "CLA_USUA - ASC", "COD_EMPL -- - DESC", "1 - ASC",
                             "X.NOM_EMPL - ASC", "OTRA.COD_EMPL - DESC", "S.A.NOM_EMPL - ASC"}) {
        QString c;
        // Each bad item throws and leaves the local condition empty: statement text, fields
        // missing from the descriptors, comments, numbers, and qualifiers other than the table
        // given.
        EXPECT_THROW(AsignarSQL({}, campos, 0, 1, "A", "dd/mm/yyyy", {item}, c), QbeCriterionError) << item;
        EXPECT_TRUE(c.isEmpty());
    }
    QString ok;
    // Matching is case-insensitive and output uses the descriptor's spelling, so "cod_empl"
    // becomes A.COD_EMPL and "A.NOM_EMPL" keeps its one qualifier.
    AsignarSQL({}, campos, 0, 1, "A", "dd/mm/yyyy", {"A.NOM_EMPL - DESC", "cod_empl - ASC"}, ok);
    EXPECT_EQ(ok, " order by A.NOM_EMPL DESC,A.COD_EMPL ASC");
}

TEST(QbeCriteria, NumbersFollowTheDecimalSeparator)
{
    brisel::test::FormatSettingsGuard guard;
    // With a comma as decimal separator, "2,5" is written as 2.5 in SQL, a dot is still accepted,
    // and "2,5,1" is not a number, so it becomes a quoted literal.
    brisel::formatSettings().decimalSeparator = ',';
    EXPECT_EQ(build({{{"I", "SAL_BASI", "2,5"}}}), " where  (SAL_BASI=2.5)");
    EXPECT_EQ(build({{{"I", "SAL_BASI", "2.5"}}}), " where  (SAL_BASI=2.5)");
    EXPECT_EQ(build({{{"I", "SAL_BASI", "2,5,1"}}}), " where  (SAL_BASI='2,5,1')");
    // On a text field a value that reads as a number is compared with = instead of like.
    EXPECT_EQ(build({{{"S", "NOM_EMPL", "2,5"}}}), " where  (NOM_EMPL = '2,5')");
}

TEST(QbeCriteria, DatesAndPlaceholders)
{
    brisel::test::FormatSettingsGuard guard;
    struct Case { const char *text, *format; bool date, placeholder; };
    // 29/02/2023 fails because 2023 has no 29 February and 25:30 because the hour is out of range;
    // "1/5/2024" passes with single digits.
    const Case cases[] = {
        {"12/05/2024", "dd/mm/yyyy", true, false},
        {"1/5/2024", "dd/mm/yyyy", true, false},
        {"29/02/2023", "dd/mm/yyyy", false, false},
        {"12/05/2024 10:30", "dd/mm/yyyy", true, false},
        {"12/05/2024 25:30", "dd/mm/yyyy", false, false},
        {"05/31/2024", "mm/dd/yyyy", true, false},
        {"2024-05-31", "yyyy-mm-dd", true, false},
        {"2024/May/31", "yyyy/mmm/dd", true, false},
        {"2024/Dec/31", "yyyy/mmm/dd", true, false},
        {"20240531", "yyyymmdd", true, false},
        {"2024053", "yyyymmdd", false, false},
        {"12/05", "dd/mm/yyyy", false, false},
        {"12/mm/yyyy", "dd/mm/yyyy", false, true},
        {"dd/05/2024", "dd/mm/yyyy", false, true},
        {"2024-MM-12", "yyyy-mm-dd", false, true},
        {"2024mmdd", "yyyymmdd", false, true},
        {"> 'DD/MM/2024'", "dd/mm/yyyy", false, true},
        {"between '01/01/2024' and '31/12/2024'", "dd/mm/yyyy", false, false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(qbeIsDateInFormat(c.text, c.format), c.date) << c.text << " " << c.format;
        EXPECT_EQ(qbeHoldsDatePlaceholder(c.text, c.format), c.placeholder) << c.text << " " << c.format;
    }
}

TEST(QbeCriteria, TypeLettersAndGridModel)
{
    using brisel::FieldType;
    const std::pair<FieldType, const char *> letters[] = {
        {FieldType::String, "S"}, {FieldType::Date, "D"}, {FieldType::DateTime, "D"}, {FieldType::Memo, "M"},
        {FieldType::OraClob, "M"}, {FieldType::WideMemo, "M"}, {FieldType::Integer, "I"}, {FieldType::TimeStamp, "I"},
        {FieldType::BCD, "I"}, {FieldType::Boolean, "I"},
        // every text column is text, a one-letter CHAR(1) code included
        {FieldType::FixedChar, "S"}, {FieldType::WideString, "S"}, {FieldType::FixedWideChar, "S"},
    };
    // DateTime maps to D like Date, and TimeStamp, BCD and Boolean all map to I.
    for (const auto &[type, letter] : letters)
        EXPECT_EQ(qbeTypeLetter(type), letter) << brisel::fieldTypeName(type).toStdString();

    QStandardItemModel model(3, 4);
    const char *cells[3][4] = {{"DESCRIPCION", "EXPRESION QBE", "TIPO", "CAMPO"}, {"Código", "7", "I", "COD_EMPL"},
                               {"Nombre", "PEREZ", "S", "NOM_EMPL"}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            model.setItem(r, c, new QStandardItem(QString::fromUtf8(cells[r][c])));
    // The model's first row holds the column titles, so three model rows give two criteria rows
    // and rows[1] is the model's third row.
    const QList<QbeCriteriaRow> rows = qbeRowsFromModel(model);
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[1], (QbeCriteriaRow{"Nombre", "PEREZ", "S", "NOM_EMPL"}));
}

TEST(QbeCriteria, LengthAndNestingLimitsOnEveryRowType)
{
    brisel::test::FormatSettingsGuard guard;
    using namespace brisel::sql;
    // Both of these strings hold over 32 nested parentheses and have to be refused by the limits
    // before any parsing.
    const QString deep = "= " + QString(50000, u'(') + "1" + QString(50000, u')'); // about 0.1 M characters
    const QString huge = "> " + QString(900000, u'(');                                // about 0.9 MB
    const QString nested32 = "= " + QString(32, u'(') + "1" + QString(32, u')');
    const QString nested33 = "= " + QString(33, u'(') + "1" + QString(33, u')');
    const QString tooLong = QString(kDefaultMaxCriterionLength + 1, u'A');
    struct Case { QString criterion; bool refused; };
    const Case cases[] = {
        {deep, true}, {huge, true}, {nested33, true}, {tooLong, true}, {QString("AB") + QChar(0) + "C", true},
        {QString(kDefaultMaxCriterionLength, u'A'), false},
    };
    // The same limits hold for every type letter, including the memo and date rows.
    for (const char *type : {"S", "I", "D", "M"}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(type) + " " + c.criterion.left(20).toStdString());
            const QList<Row> rows{{"S", "NOM_EMPL", "PEREZ"}, {type, "CAMPO", ""}};
            QList<QbeCriteriaRow> grid = gridOf(rows);
            grid[1].criterion = c.criterion;
            TListaArCampos campos = descriptorsOf(rows);
            QString condition;
            try {
                AsignarSQL(grid, campos, 2, 1, "", "dd/mm/yyyy", {}, condition);
                EXPECT_FALSE(c.refused);
            } catch (const QbeCriterionError &e) {
                EXPECT_EQ(e.row(), 2);
                EXPECT_TRUE(e.message().startsWith("Criterio no válido en la fila 2 (Campo 2)")) << e.message().toStdString();
                // A refusal counts as a limit refusal only when its reason speaks of length,
                // nesting or a null; other reasons must come only from criteria the limits accept.
                const bool byLimit = e.reason().contains("pasa de") || e.reason().contains("anida") || e.reason().contains("nulo");
                EXPECT_EQ(byLimit, c.refused) << e.message().left(200).toStdString();
            }
            // The refused criterion is still remembered.
            EXPECT_EQ(campos[1].lStValoCampo, c.criterion);
        }
    }
    // Within the depth the grammar still answers, on its own terms.
    EXPECT_TRUE(qbeCriterionLimitError(nested32).isEmpty());
    EXPECT_EQ(qbeCriterionLimitError(nested33), "el criterio anida más de 32 paréntesis");
    // Parentheses inside a literal are text, not nesting.
    EXPECT_TRUE(qbeCriterionLimitError("= '" + QString(100, u'(') + "'").isEmpty());

    // The limits are settings; zero or less restores the default.
    setMaxCriterionDepth(3);
    setMaxCriterionLength(10);
    EXPECT_FALSE(qbeCriterionLimitError("= ((((1))))").isEmpty());
    EXPECT_FALSE(qbeCriterionLimitError("ABCDEFGHIJK").isEmpty());
    EXPECT_TRUE(qbeCriterionLimitError("= (((1)))").isEmpty());
    // The limits are process-wide, so they are restored to their defaults before the test ends so
    // later tests do not inherit them.
    setMaxCriterionDepth(0);
    setMaxCriterionLength(-1);
    EXPECT_EQ(maxCriterionDepth(), kDefaultMaxCriterionDepth);
    EXPECT_EQ(maxCriterionLength(), kDefaultMaxCriterionLength);
}

TEST(QbeCriteria, FilterValuesAreBuiltOrRefusedWithTheirRow)
{
    brisel::test::FormatSettingsGuard guard;
    struct Case { const char *reference, *value, *expected; }; // expected == nullptr: refused
    // An empty value gives an empty condition; a filter on a text reference becomes an UPPER ...
    // LIKE and a date must exist, so 31/02/1990 is refused.
    const Case cases[] = {
        {"NM_CONTR.COD_CARG", "1%", "(UPPER(NM_CONTR.COD_CARG) LIKE UPPER('1%'))"},
        {"NM_CONTR.COD_CARG", "x' OR '1'='1", "(UPPER(NM_CONTR.COD_CARG) LIKE UPPER('x'' OR ''1''=''1'))"},
        {"NM_CONTR.COD_CCOS", "5", "(NM_CONTR.COD_CCOS=5)"},
        {"NM_CONTR.COD_CCOS", "> 5", "(NM_CONTR.COD_CCOS > 5)"},
        {"NM_CONTR.COD_CCOS", "> 5 OR 1=1", nullptr},
        {"NM_CONTR.COD_CCOS", "5 abc", "(NM_CONTR.COD_CCOS='5 abc')"},
        {"E.FEC_NACI", "01/02/1990", "(E.FEC_NACI='01/02/1990')"},
        {"E.FEC_NACI", "31/02/1990", nullptr},
        {"E.FEC_NACI", ">= '01/02/1990'", "(E.FEC_NACI >= '01/02/1990')"},
        {"NM_CONTR.COD_CCOS", "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        if (c.expected) {
            EXPECT_EQ(qbeFilterCondition(c.reference, c.value, "dd/mm/yyyy", 2, "Centro de Costo"), c.expected);
            continue;
        }
        try {
            qbeFilterCondition(c.reference, c.value, "dd/mm/yyyy", 2, "Centro de Costo");
            ADD_FAILURE() << "accepted";
        } catch (const QbeCriterionError &e) {
            // Filter refusals name the row number and the label given by the caller, here 2 and
            // "Centro de Costo".
            EXPECT_TRUE(e.message().startsWith("Filtro no válido en la fila 2 (Centro de Costo): ")) << e.message().toStdString();
        }
    }
    // Forty nested parentheses pass the default depth of 32, so filter values are held to the same
    // nesting limit as criteria.
    EXPECT_THROW(qbeFilterCondition("NM_CONTR.COD_CCOS", "= " + QString(40, u'(') + "1" + QString(40, u')'), "dd/mm/yyyy", 2, "Centro de Costo"),
                 QbeCriterionError);
}
