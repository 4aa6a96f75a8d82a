// SQL text tools: tokenizer, statement analysis and the rewrites built on them.
#include "platform/core/Exceptions.h"
#include "platform/sql/SqlText.h"

#include <gtest/gtest.h>

using namespace brisel::sql;

namespace {

// One-character codes keep the expected token strings in the cases short.
QString kindName(TokenKind k)
{
    switch (k) {
    case TokenKind::Word: return "W";
    case TokenKind::QuotedIdentifier: return "Q";
    case TokenKind::String: return "S";
    case TokenKind::Number: return "N";
    case TokenKind::Parameter: return "P";
    case TokenKind::Operator: return "O";
    case TokenKind::OpenParen: return "(";
    case TokenKind::CloseParen: return ")";
    case TokenKind::Comma: return ",";
    case TokenKind::Dot: return ".";
    case TokenKind::Semicolon: return ";";
    case TokenKind::Other: return "?";
    }
    return {};
}

// "W:SELECT N:1" style rendering of the tokens, with the depth when not zero.
QString render(const QString &sql)
{
    QStringList parts;
    // Each token is rendered as its code, then its depth when it is non-zero, then its text sliced
    // from the source.
    for (const Token &t : tokenize(sql).tokens)
        parts << kindName(t.kind) + (t.depth ? QString::number(t.depth) : QString()) + ":" + t.text(sql).toString();
    return parts.join(' ');
}

} // namespace

// Comments are dropped and a doubled quote stays inside one string token. In "f(a, (b))", each
// parenthesis carries the depth outside it and the tokens inside carry one more. A colon before a
// name or digit, or a bare "?", makes a parameter, while "::" is an operator. A leading minus is
// an operator apart from its number. Dollar-quoted text, tagged or not, is one string, while "$1"
// is Other plus a number. Brackets are Other.
TEST(SqlTokenizer, SplitsTokensRespectingQuotesCommentsAndParentheses)
{
    struct Case { const char *sql; const char *tokens; };
    const Case cases[] = {
        {"SELECT a.b FROM t", "W:SELECT W:a .:. W:b W:FROM W:t"},
        {"'FROM x' \"FROM\"", "S:'FROM x' Q:\"FROM\""},
        {"'O''BRIEN'", "S:'O''BRIEN'"},
        {"\"a\"\"b\"", "Q:\"a\"\"b\""},
        {"x -- FROM y\nz", "W:x W:z"},
        {"x /* WHERE ( */ y", "W:x W:y"},
        {"f(a, (b))", "W:f (:( W1:a ,1:, (1:( W2:b )1:) ):)"},
        {"a<=b<>c!=d||e::date", "W:a O:<= W:b O:<> W:c O:!= W:d O:|| W:e O::: W:date"},
        {":COD_EMPR = ? AND :1", "P::COD_EMPR O:= P:? W:AND P::1"},
        {"12 12.5 .5 1e3 -4", "N:12 N:12.5 N:.5 N:1e3 O:- N:4"},
        {"AÑO_1 $x", "W:AÑO_1 ?:$ W:x"},
        {"SELECT $$;$$, $f$ it's $$ $f$ $1", "W:SELECT S:$$;$$ ,:, S:$f$ it's $$ $f$ ?:$ N:1"},
        {"a;b", "W:a ;:; W:b"},
        {"[x]", "?:[ W:x ?:]"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(render(QString::fromUtf8(c.sql)), QString::fromUtf8(c.tokens)) << c.sql;
}

// The position is where the offending construct starts. For "a) (b" it is the first unmatched
// close; for "((a)" it is the open that never closes. In "'x''" the final doubled quote is an
// escape, so the string stays open. A quote inside a line comment, or comment markers inside a
// string, cause no error. Tokens are returned even when there is an error.
TEST(SqlTokenizer, ReportsTheFirstErrorAndStillCoversTheText)
{
    struct Case { const char *sql; TokenizeError error; int position; };
    const Case cases[] = {
        {"a = 'x", TokenizeError::UnterminatedString, 4},
        {"a = 'x''", TokenizeError::UnterminatedString, 4},
        {"\"abc", TokenizeError::UnterminatedIdentifier, 0},
        {"a /* b", TokenizeError::UnterminatedComment, 2},
        {"a) (b", TokenizeError::UnbalancedParentheses, 1},
        {"((a)", TokenizeError::UnbalancedParentheses, 0},
        {"a = $$x; y", TokenizeError::UnterminatedString, 4},
        {"a -- 'x", TokenizeError::None, -1},
        {"'a /* b' /* ' */", TokenizeError::None, -1},
    };
    for (const Case &c : cases) {
        const Tokens t = tokenize(c.sql);
        EXPECT_EQ(t.error, c.error) << c.sql;
        EXPECT_EQ(t.errorPosition, c.position) << c.sql;
        EXPECT_FALSE(t.tokens.isEmpty()) << c.sql;
    }
}

// Only top-level keywords end a clause. FROM, WHERE or ORDER BY inside strings, quoted
// identifiers, subqueries or EXTRACT(... FROM ...) are skipped. A subquery in FROM gives an empty
// table name with its alias. For WITH, the first table is the one after the main SELECT.
// hasSeveralTables is true for a comma list or a join.
TEST(SqlStatement, SplitsClausesAtTheTopLevelOnly)
{
    struct Case {
        const char *sql;
        const char *firstTable, *firstAlias;
        const char *where, *groupBy, *having, *setOperation, *orderBy;
        bool several;
    };
    const Case cases[] = {
        {"SELECT * FROM BI_EMPLE", "BI_EMPLE", "", "", "", "", "", "", false},
        {"SELECT A.* FROM BI_EMPLE A WHERE A.COD_EMPR = 1 ORDER BY A.COD_EMPL",
         "BI_EMPLE", "A", "A.COD_EMPR = 1", "", "", "", "A.COD_EMPL", false},
        {"select *\nfrom\n  BI_EMPLE  E\r\nwhere X = 1", "BI_EMPLE", "E", "X = 1", "", "", "", "", false},
        {"SELECT A.COD_EMPL, B.NOM FROM NM_CONTR A, BI_EMPLE B WHERE A.COD_EMPL = B.COD_EMPL",
         "NM_CONTR", "A", "A.COD_EMPL = B.COD_EMPL", "", "", "", "", true},
        {"SELECT * FROM NM_CONTR AS C LEFT OUTER JOIN BI_EMPLE E ON E.COD_EMPL = C.COD_EMPL WHERE 1=1",
         "NM_CONTR", "C", "1=1", "", "", "", "", true},
        {"SELECT 'FROM X WHERE' AS T, \"FROM\" FROM GN_EMPRE WHERE NOM = 'ORDER BY'",
         "GN_EMPRE", "", "NOM = 'ORDER BY'", "", "", "", "", false},
        {"SELECT (SELECT MAX(X) FROM Y WHERE Y.A = T.A) M FROM T WHERE T.B IN (SELECT B FROM Z ORDER BY 1)",
         "T", "", "T.B IN (SELECT B FROM Z ORDER BY 1)", "", "", "", "", false},
        {"SELECT A, COUNT(*) FROM T GROUP BY A HAVING COUNT(*) > 1 ORDER BY 2 DESC",
         "T", "", "", "A", "COUNT(*) > 1", "", "2 DESC", false},
        {"SELECT A FROM T WHERE X = 1 UNION ALL SELECT A FROM U WHERE Y = 2 ORDER BY A",
         "T", "", "X = 1", "", "", "UNION ALL SELECT A FROM U WHERE Y = 2", "A", false},
        {"SELECT * FROM (SELECT * FROM T) S WHERE S.A = 1", "", "S", "S.A = 1", "", "", "", "", false},
        {"WITH W AS (SELECT A FROM T WHERE B = 1) SELECT * FROM W", "W", "", "", "", "", "", "", false},
        {"SELECT EXTRACT(YEAR FROM F) FROM T -- WHERE x\n", "T", "", "", "", "", "", "", false},
        {"SELECT * FROM T;", "T", "", "", "", "", "", "", false},
    };
    for (const Case &c : cases) {
        // Each case covers one of: lower case, line breaks, CRLF, a trailing comment, and a
        // trailing semicolon.
        const SqlStatement st(QString::fromUtf8(c.sql));
        ASSERT_TRUE(st.isValid()) << c.sql << " " << st.errorText().toStdString();
        const QString sql = st.text();
        EXPECT_EQ(st.firstTable().name, c.firstTable) << c.sql;
        EXPECT_EQ(st.firstTable().alias, c.firstAlias) << c.sql;
        // Clause spans exclude their keyword and are sliced from st.text().
        EXPECT_EQ(st.where().of(sql), c.where) << c.sql;
        EXPECT_EQ(st.groupBy().of(sql), c.groupBy) << c.sql;
        EXPECT_EQ(st.having().of(sql), c.having) << c.sql;
        EXPECT_EQ(st.setOperation().of(sql), c.setOperation) << c.sql;
        EXPECT_EQ(st.orderBy().of(sql), c.orderBy) << c.sql;
        EXPECT_EQ(st.hasSeveralTables(), c.several) << c.sql;
    }
}

// name is the alias when there is one, otherwise the last part of a dotted column. It stays empty
// for expressions and for B.*. The quoted alias "Sub q" comes back without its quotes. DISTINCT is
// taken off the first item. "IS NULL" after X is not taken as an alias.
TEST(SqlStatement, SelectItemsKeepExpressionAliasAndName)
{
    const QString sql = "SELECT DISTINCT A.COD_EMPL, A.NOM_EMPL AS NOMBRE, UPPER(B.APE) APELLIDO, "
                        "CASE WHEN X IS NULL THEN 0 ELSE 1 END, (SELECT 1 FROM Z) \"Sub q\", B.*, X IS NULL "
                        "FROM BI_EMPLE A, NM_CONTR B";
    const SqlStatement st(sql);
    ASSERT_TRUE(st.isValid());
    EXPECT_TRUE(st.distinct());
    struct Expect { const char *expression, *alias, *name; };
    const Expect expected[] = {
        {"A.COD_EMPL", "", "COD_EMPL"},
        {"A.NOM_EMPL", "NOMBRE", "NOMBRE"},
        {"UPPER(B.APE)", "APELLIDO", "APELLIDO"},
        {"CASE WHEN X IS NULL THEN 0 ELSE 1 END", "", ""},
        {"(SELECT 1 FROM Z)", "Sub q", "Sub q"},
        {"B.*", "", ""},
        {"X IS NULL", "", ""},
    };
    ASSERT_EQ(st.selectItems().size(), std::size(expected));
    for (size_t k = 0; k < std::size(expected); ++k) {
        const SelectItem &item = st.selectItems().at(int(k));
        EXPECT_EQ(item.expression.of(sql), expected[k].expression) << k;
        EXPECT_EQ(item.alias, expected[k].alias) << k;
        EXPECT_EQ(item.name, expected[k].name) << k;
    }
    ASSERT_EQ(st.tables().size(), 2);
    // aliasOrName prefers the alias, so NM_CONTR B yields "B".
    EXPECT_EQ(st.tables().at(1).aliasOrName(), "B");
}

// An ON condition runs up to the next join keyword, and LEFT(...) used as a function does not
// start a join. For USING, the condition span is the parenthesised column list. CROSS JOIN has an
// empty condition.
TEST(SqlStatement, JoinsCarryKindTableAndCondition)
{
    const QString sql = "SELECT * FROM T1 A INNER JOIN T2 B ON B.K = A.K AND LEFT(B.X, 2) = 'AB' "
                        "LEFT JOIN T3 USING (K) CROSS JOIN T4 WHERE A.Z = 0";
    const SqlStatement st(sql);
    ASSERT_TRUE(st.isValid());
    ASSERT_EQ(st.joins().size(), 3);
    EXPECT_EQ(st.joins().at(0).kind, "INNER JOIN");
    EXPECT_EQ(st.joins().at(0).table.aliasOrName(), "B");
    EXPECT_EQ(st.joins().at(0).condition.of(sql), "B.K = A.K AND LEFT(B.X, 2) = 'AB'");
    EXPECT_EQ(st.joins().at(1).kind, "LEFT JOIN");
    EXPECT_EQ(st.joins().at(1).table.name, "T3");
    EXPECT_EQ(st.joins().at(1).condition.of(sql), "(K)");
    EXPECT_EQ(st.joins().at(2).kind, "CROSS JOIN");
    EXPECT_TRUE(st.joins().at(2).condition.isEmpty());
}

// Refused in turn: empty text, a statement that is not a SELECT, a second statement, an open
// string, an open parenthesis, an empty WHERE, an empty select list, clauses out of order, and a
// DELETE that only contains a SELECT.
TEST(SqlStatement, RefusesWhatIsNotOneSelect)
{
    const char *cases[] = {
        "", "UPDATE T SET A = 1", "SELECT * FROM T; DROP TABLE T", "SELECT * FROM T WHERE A = 'x",
        "SELECT * FROM T WHERE (A = 1", "SELECT * FROM T WHERE ORDER BY A", "SELECT FROM T",
        "SELECT * FROM T ORDER BY A WHERE B = 1", "DELETE FROM T WHERE A IN (SELECT 1)",
    };
    for (const char *sql : cases)
        EXPECT_FALSE(SqlStatement(sql).isValid()) << sql;
}

// The condition goes right after FROM's table list or the existing WHERE text. It lands before
// GROUP BY, a set operation, ORDER BY, LIMIT or a comment, so the comment cannot swallow it. An
// existing WHERE with a top-level OR is wrapped in parentheses, and so is an added condition with
// OR. OR inside a string or subquery does not count. A leading "where" or "and" in the condition
// is dropped, and upper-case WHERE/AND is written. With UNION, only the first branch gets the
// condition.
TEST(SqlText, AddConditionGoesBeforeTheFollowingClauses)
{
    struct Case { const char *sql, *condition, *expected; };
    const Case cases[] = {
        {"SELECT * FROM T", "A = 1", "SELECT * FROM T WHERE A = 1"},
        {"SELECT * FROM T A\nORDER BY A.X", "A.Y = 'b'", "SELECT * FROM T A WHERE A.Y = 'b'\nORDER BY A.X"},
        {"SELECT * FROM T WHERE B = 2", "A = 1", "SELECT * FROM T WHERE B = 2 AND A = 1"},
        {"SELECT * FROM T WHERE B = 2 OR C = 3 ORDER BY 1", "A = 1",
         "SELECT * FROM T WHERE (B = 2 OR C = 3) AND A = 1 ORDER BY 1"},
        {"SELECT * FROM T WHERE (B = 2 OR C = 3)", "A = 1", "SELECT * FROM T WHERE (B = 2 OR C = 3) AND A = 1"},
        {"SELECT * FROM T WHERE B = 2", "A = 1 OR A = 2", "SELECT * FROM T WHERE B = 2 AND (A = 1 OR A = 2)"},
        {"SELECT A, COUNT(*) FROM T GROUP BY A HAVING COUNT(*) > 1", "B = 1",
         "SELECT A, COUNT(*) FROM T WHERE B = 1 GROUP BY A HAVING COUNT(*) > 1"},
        {"SELECT A FROM T UNION SELECT A FROM U WHERE Z = 1", "B = 1",
         "SELECT A FROM T WHERE B = 1 UNION SELECT A FROM U WHERE Z = 1"},
        {"SELECT * FROM T -- all rows\nORDER BY X", "A = 1", "SELECT * FROM T WHERE A = 1 -- all rows\nORDER BY X"},
        {"SELECT * FROM T WHERE N = 'a OR b' ", " where (A = 1)", "SELECT * FROM T WHERE N = 'a OR b' AND (A = 1) "},
        {"select * from t where x in (select y from u where p or q)", " and (A like 'x')",
         "select * from t where x in (select y from u where p or q) AND (A like 'x')"},
        {"SELECT * FROM T LIMIT 5;", "A = 1", "SELECT * FROM T WHERE A = 1 LIMIT 5;"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(addCondition(c.sql, c.condition), QString::fromUtf8(c.expected)) << c.sql;
}

// Throws when the condition has an open string, closes a parenthesis it did not open, adds a
// statement or ends in a line comment. It also throws for an empty condition, a bare "where", a
// statement with no FROM, or a statement that is already broken.
TEST(SqlText, AddConditionRefusesBrokenInput)
{
    struct Case { const char *sql, *condition; };
    const Case cases[] = {
        {"SELECT * FROM T", "A = 'x"},
        {"SELECT * FROM T", "A = 1) OR (1 = 1"},
        {"SELECT * FROM T", "A = 1; DROP TABLE T"},
        {"SELECT * FROM T", "A = 1 --"},
        {"SELECT * FROM T", ""},
        {"SELECT * FROM T", " where "},
        {"SELECT 1", "A = 1"},
        {"SELECT * FROM T WHERE 'x", "A = 1"},
    };
    for (const Case &c : cases)
        EXPECT_THROW(addCondition(c.sql, c.condition), brisel::Exception) << c.sql << " / " << c.condition;
}

// Only the top-level ORDER BY is replaced; one inside a subquery or a string stays. A missing
// clause is added before LIMIT. An empty argument removes the clause together with the line break
// before it. A leading "order by" in the argument is dropped. With UNION, the final ORDER BY is
// the one replaced.
TEST(SqlText, ReplaceOrderBy)
{
    struct Case { const char *sql, *orderBy, *expected; };
    const Case cases[] = {
        {"SELECT * FROM T", "A ASC", "SELECT * FROM T ORDER BY A ASC"},
        {"SELECT * FROM T ORDER BY B", " order by A.X ASC,A.Y DESC", "SELECT * FROM T ORDER BY A.X ASC,A.Y DESC"},
        {"SELECT * FROM T WHERE N = 'ORDER BY' ORDER BY B\n", "C", "SELECT * FROM T WHERE N = 'ORDER BY' ORDER BY C\n"},
        {"SELECT * FROM T\nORDER BY B", "", "SELECT * FROM T"},
        {"SELECT * FROM T", "", "SELECT * FROM T"},
        {"SELECT * FROM T ORDER BY B LIMIT 3;", "C", "SELECT * FROM T ORDER BY C LIMIT 3;"},
        {"SELECT * FROM T LIMIT 3", "C", "SELECT * FROM T ORDER BY C LIMIT 3"},
        {"SELECT * FROM T WHERE X IN (SELECT Y FROM U ORDER BY Y)", "C",
         "SELECT * FROM T WHERE X IN (SELECT Y FROM U ORDER BY Y) ORDER BY C"},
        {"SELECT A FROM T UNION SELECT A FROM U ORDER BY 1", "A DESC", "SELECT A FROM T UNION SELECT A FROM U ORDER BY A DESC"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(replaceOrderBy(c.sql, c.orderBy), QString::fromUtf8(c.expected)) << c.sql;
    // An order list that adds a statement is refused with an exception.
    EXPECT_THROW(replaceOrderBy("SELECT * FROM T", "A; DROP TABLE T"), brisel::Exception);
}

TEST(SqlText, QuotingAndIdentifiers)
{
    // Single quotes are doubled and the whole value is wrapped in quotes; unquoteLiteral reverses
    // this for every sample in the loop.
    EXPECT_EQ(quoteLiteral("O'BRIEN"), "'O''BRIEN'");
    EXPECT_EQ(quoteLiteral(""), "''");
    EXPECT_EQ(quoteLiteral("'; DROP TABLE x; --"), "'''; DROP TABLE x; --'");
    for (const QString &v : {QString("O'BRIEN"), QString(""), QString("''"), QString("a\nb"), QString("--/*")})
        EXPECT_EQ(unquoteLiteral(quoteLiteral(v)), v);
    // unquoteLiteral gives a null string unless the text is exactly one complete literal.
    EXPECT_TRUE(unquoteLiteral("'x' || 'y'").isNull());
    EXPECT_TRUE(unquoteLiteral("x").isNull());
    EXPECT_TRUE(unquoteLiteral("'x").isNull());

    struct Case { const char *name; bool plain, qualified; };
    // A plain name starts with a letter or underscore and may hold digits, $ and #. A qualified
    // name allows up to three dotted parts. Quoted names, spaces, semicolons and quotes are
    // refused.
    const Case cases[] = {
        {"COD_EMPL", true, true}, {"_X1$#", true, true}, {"A.COD_EMPL", false, true}, {"S.T.C", false, true},
        {"1ABC", false, false}, {"", false, false}, {"A.", false, false}, {"A B", false, false},
        {"A;B", false, false}, {"A'B", false, false}, {"\"A\"", false, false}, {"A.B.C.D", false, false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(isValidIdentifier(QString(c.name)), c.plain) << c.name;
        EXPECT_EQ(isValidQualifiedIdentifier(QString(c.name)), c.qualified) << c.name;
    }
    EXPECT_FALSE(isValidIdentifier(QString(129, 'A')));
    const QStringList known{"COD_EMPL", "NOM_EMPL"};
    // The match ignores case and any qualifier; trailing "--" makes a name unknown.
    EXPECT_TRUE(isKnownIdentifier(u"a.cod_empl", known));
    EXPECT_FALSE(isKnownIdentifier(u"COD_EMPR", known));
    EXPECT_FALSE(isKnownIdentifier(u"COD_EMPL--", known));
}

TEST(SqlText, ParametersAndStatements)
{
    // A named parameter gives its name and "?" gives an empty entry. The same name listed twice
    // appears twice. Text in strings, a "::" cast and a comment yield nothing.
    EXPECT_EQ(parameterNames("SELECT * FROM T WHERE A = :COD AND B = ':X' AND C::date = ? -- :Y\n AND D = :COD"),
              QStringList({"COD", "", "COD"}));
    EXPECT_EQ(countParameters("SELECT /* :a */ 1"), 0);
    struct Case { const char *sql; int count; };
    // Empty statements between bare semicolons are not counted and a trailing semicolon adds none;
    // a tokenizer error gives -1.
    const Case cases[] = {
        {"SELECT 1", 1}, {"SELECT 1;", 1}, {"SELECT 1; SELECT 2", 2}, {"SELECT ';'", 1},
        {"SELECT 1 -- ; x", 1}, {"", 0}, {" ; ;", 0}, {"SELECT 'x", -1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(statementCount(c.sql), c.count) << c.sql;
}

TEST(SqlText, LiteralComparisonsFindTheColumnOnEitherSide)
{
    // The column may be on either side. BETWEEN yields two entries and IN yields one per literal.
    // A doubled quote is unescaped ("b'c"). A quoted column keeps its quotes in column but not in
    // columnName. A column wrapped in a function, and a literal with IS NOT NULL, produce nothing.
    const QString sql = "SELECT * FROM T A WHERE A.FEC_INGR >= '01/02/2024' AND '31/12/2024' > FEC_RETI "
                        "AND F BETWEEN '01/01/2020' AND '02/01/2020' AND G NOT IN ('a', 'b''c') "
                        "AND UPPER(N) LIKE 'X%' AND \"Q\" <> 'q' AND 'lone' IS NOT NULL AND H NOT LIKE 'h'";
    QStringList found;
    for (const LiteralComparison &c : literalComparisons(sql)) {
        found << c.column + "|" + c.columnName + "|" + c.value;
        // The literal span covers exactly the quoted text, so re-quoting the value must reproduce
        // it.
        EXPECT_EQ(c.literal.of(sql), quoteLiteral(c.value));
    }
    EXPECT_EQ(found, QStringList({"A.FEC_INGR|FEC_INGR|01/02/2024", "FEC_RETI|FEC_RETI|31/12/2024",
                                  "F|F|01/01/2020", "F|F|02/01/2020", "G|G|a", "G|G|b'c", "\"Q\"|Q|q", "H|H|h"}));
    // SET assignments in an UPDATE count as comparisons too, so replaceSpans can swap the literal
    // in place.
    const QString update = "UPDATE T SET FEC = '01/01/2020' WHERE K = 1";
    ASSERT_EQ(literalComparisons(update).size(), 1);
    EXPECT_EQ(replaceSpans(update, {{literalComparisons(update).first().literal, "DATE '2020-01-01'"}}),
              "UPDATE T SET FEC = DATE '2020-01-01' WHERE K = 1");
}
