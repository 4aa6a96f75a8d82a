/*
 * Helpers over the tokenizer and SqlStatement: quoting and unquoting string literals, identifier
 * checks, counting statements and parameters, finding comparisons between columns and literals,
 * and rewriting a SELECT by adding a WHERE condition or replacing ORDER BY. The rewriting
 * functions validate the statement with checkedStatement and the added text with checkedFragment,
 * both of which throw Exception. They then build a list of span edits from SqlStatement's spans
 * and insertion positions, and apply them at once to the original text with replaceSpans, so no
 * position needs recomputing between edits.
 */
#include "platform/sql/SqlText.h"

#include "platform/core/Exceptions.h"

#include <algorithm>

namespace brisel::sql {

namespace {

QString unquoteIdentifier(QStringView text)
{
    // Strips surrounding double quotes and collapses doubled ones: "a""b" becomes a"b.
    if (text.size() >= 2 && text.front() == u'"' && text.back() == u'"')
        return text.mid(1, text.size() - 2).toString().replace(QLatin1String("\"\""), QLatin1String("\""));
    return text.toString();
}

SqlStatement checkedStatement(const QString &sql)
{
    SqlStatement st(sql);
    // The thrown message carries the statement's own error text.
    if (!st.isValid())
        throw Exception(QStringLiteral("Sentencia SQL no válida: %1").arg(st.errorText()));
    return st;
}

// Tokens of a fragment the program adds to a statement; it must be whole and harmless where it goes.
Tokens checkedFragment(const QString &fragment, const QString &what)
{
    // Rejected when tokenizing fails, when it holds any comment, or when it holds a semicolon
    // anywhere; the message names what, the problem and the fragment.
    Tokens tokens = tokenize(fragment);
    QString problem;
    if (!tokens.ok())
        problem = tokenizeErrorText(tokens.error);
    else if (!tokens.comments.isEmpty())
        problem = QStringLiteral("contiene un comentario");
    else if (std::any_of(tokens.tokens.cbegin(), tokens.tokens.cend(),
                         [](const Token &t) { return t.kind == TokenKind::Semicolon; }))
        problem = QStringLiteral("contiene ';'");
    if (!problem.isEmpty())
        throw Exception(QStringLiteral("%1 no válido (%2): %3").arg(what, problem, fragment));
    return tokens;
}

// Starts at `from` so a leading WHERE or AND is skipped; only depth-0 ORs count.
bool hasTopLevelOr(const QString &text, const QList<Token> &tokens, int from)
{
    for (int k = from; k < tokens.size(); ++k) {
        if (tokens.at(k).depth == 0 && tokens.at(k).isKeyword(text, u"OR"))
            return true;
    }
    return false;
}

} // namespace

// Doubles every single quote and wraps the result, so O'Brien becomes 'O''Brien' and empty text
// becomes ''.
QString quoteLiteral(const QString &text)
{
    QString out;
    out.reserve(text.size() + 2);
    out += u'\'';
    for (QChar c : text) {
        if (c == u'\'')
            out += u'\'';
        out += c;
    }
    out += u'\'';
    return out;
}

QString unquoteLiteral(const QString &text)
{
    const Tokens tokens = tokenize(text);
    // The whole text must be exactly one string token with no comments; surrounding blanks make
    // begin or end differ, and every failure returns a null QString.
    if (!tokens.ok() || tokens.tokens.size() != 1 || !tokens.comments.isEmpty())
        return {};
    const Token &t = tokens.tokens.first();
    if (t.kind != TokenKind::String || t.begin != 0 || t.end != text.size())
        return {};
    QString value = text.mid(1, text.size() - 2).replace(QLatin1String("''"), QLatin1String("'"));
    // Turning null into empty keeps the literal '' apart from the null returned on failure.
    if (value.isNull())
        value = QLatin1String("");
    return value;
}

// Requires 1 to 128 characters, a first character that is a letter or underscore, and then only
// letters, digits, _, $ or #: COD_EMPL passes, while 1A and A-B fail.
bool isValidIdentifier(QStringView name)
{
    if (name.isEmpty() || name.size() > 128)
        return false;
    if (!(name.front().isLetter() || name.front() == u'_'))
        return false;
    return std::all_of(name.begin(), name.end(), [](QChar c) {
        return c.isLetterOrNumber() || c == u'_' || c == u'$' || c == u'#';
    });
}

bool isValidQualifiedIdentifier(QStringView name)
{
    // Needs one to three dot-separated parts, each a valid identifier, so "a..b" (which has an
    // empty part) and "a.b.c.d" fail.
    const auto parts = name.split(u'.');
    if (parts.isEmpty() || parts.size() > 3)
        return false;
    return std::all_of(parts.begin(), parts.end(), [](QStringView p) { return isValidIdentifier(p); });
}

bool isKnownIdentifier(QStringView name, const QStringList &knownNames)
{
    if (!isValidQualifiedIdentifier(name))
        return false;
    // Only the last part is compared, without case: "e.cod_empl" is known when the list holds
    // COD_EMPL.
    const QStringView last = name.mid(name.lastIndexOf(u'.') + 1);
    return std::any_of(knownNames.cbegin(), knownNames.cend(),
                       [&](const QString &k) { return last.compare(k, Qt::CaseInsensitive) == 0; });
}

QString addCondition(const QString &sql, const QString &condition)
{
    const SqlStatement st = checkedStatement(sql);
    if (!st.from().isValid())
        throw Exception(QStringLiteral("Sentencia SQL no válida: no tiene cláusula FROM"));
    const QString cond = condition.trimmed();
    const Tokens ct = checkedFragment(cond, QStringLiteral("Condición"));
    // A leading WHERE or AND (as the selection builder writes it) is the joining word, not the condition.
    int first = 0;
    if (!ct.tokens.isEmpty() && (ct.tokens.first().isKeyword(cond, u"WHERE") || ct.tokens.first().isKeyword(cond, u"AND")))
        first = 1;
    // A condition that is empty or only WHERE or AND throws.
    if (first >= ct.tokens.size())
        throw Exception(QStringLiteral("Condición vacía"));
    QString body = cond.mid(ct.tokens.at(first).begin);

    QList<std::pair<Span, QString>> edits;
    // Parentheses keep AND from binding tighter than OR: WHERE "a = 1 OR b = 2" plus "c = 3"
    // becomes "(a = 1 OR b = 2) AND c = 3", and a new "x OR y" is added as "(x OR y)".
    if (st.where().isValid()) {
        const Span where = st.where();
        if (st.whereHasTopLevelOr()) {
            edits.append({Span{where.begin, where.begin}, QStringLiteral("(")});
        }
        if (hasTopLevelOr(cond, ct.tokens, first))
            body = u'(' + body + u')';
        edits.append({Span{where.end, where.end},
                      (st.whereHasTopLevelOr() ? QStringLiteral(")") : QString()) + QStringLiteral(" AND ") + body});
    } else {
        // With no WHERE, " WHERE body" goes at the insert position, which is the end of FROM's
        // last token.
        edits.append({Span{st.conditionInsertPosition(), st.conditionInsertPosition()}, QStringLiteral(" WHERE ") + body});
    }
    return replaceSpans(sql, edits);
}

QString replaceOrderBy(const QString &sql, const QString &orderBy)
{
    const SqlStatement st = checkedStatement(sql);
    const QString items = orderBy.trimmed();
    const Tokens it = checkedFragment(items, QStringLiteral("Ordenamiento"));
    QString body = items;
    // A leading ORDER BY is optional; "ORDER BY" alone, like empty text, means the clause is
    // removed.
    if (it.tokens.size() >= 2 && it.tokens.at(0).isKeyword(items, u"ORDER") && it.tokens.at(1).isKeyword(items, u"BY")) {
        if (it.tokens.size() == 2)
            body.clear();
        else
            body = items.mid(it.tokens.at(2).begin);
    }

    if (st.orderByClause().isValid()) {
        if (body.isEmpty()) {
            // Drop the clause and the blanks in front of it.
            int begin = st.orderByClause().begin;
            // For example, "SELECT a FROM t ORDER BY a" becomes "SELECT a FROM t", with no
            // trailing blank.
            while (begin > 0 && sql.at(begin - 1).isSpace())
                --begin;
            return replaceSpans(sql, {{Span{begin, st.orderByClause().end}, QString()}});
        }
        // Only the content is replaced, keeping the existing ORDER BY keywords.
        return replaceSpans(sql, {{st.orderBy(), body}});
    }
    // With no clause and nothing to add, the text is returned unchanged.
    if (body.isEmpty())
        return sql;
    const int at = st.orderByInsertPosition();
    return replaceSpans(sql, {{Span{at, at}, QStringLiteral(" ORDER BY ") + body}});
}

QStringList parameterNames(const QString &sql)
{
    QStringList names;
    // Each Parameter token yields its name after ':' or, for a parameter not written with a colon,
    // an empty string. Repeats are kept in order, so countParameters counts ":a = :a" as 2.
    for (const Token &t : tokenize(sql).tokens) {
        if (t.kind == TokenKind::Parameter)
            names.append(t.text(sql).startsWith(u':') ? t.text(sql).mid(1).toString() : QString(QLatin1String("")));
    }
    return names;
}

int countParameters(const QString &sql)
{
    return int(parameterNames(sql).size());
}

int statementCount(const QString &sql)
{
    // Returns -1 on tokenizer failure; otherwise it counts runs of tokens between semicolons, so
    // "a; ;b" gives 2 and text with only semicolons gives 0.
    const Tokens tokens = tokenize(sql);
    if (!tokens.ok())
        return -1;
    int statements = 0;
    bool pending = false;
    for (const Token &t : tokens.tokens) {
        if (t.kind == TokenKind::Semicolon) {
            if (pending)
                ++statements;
            pending = false;
        } else {
            pending = true;
        }
    }
    return statements + (pending ? 1 : 0);
}

QList<LiteralComparison> literalComparisons(const QString &sql)
{
    // Each string literal is matched against the patterns in turn, and each match continues to the
    // next literal, so a literal is recorded at most once, with the column as written and its last
    // part unquoted.
    const Tokens tokens = tokenize(sql);
    const QList<Token> &t = tokens.tokens;
    const int count = int(t.size());
    QList<LiteralComparison> out;

    auto isName = [&](int k) {
        return k >= 0 && k < count && (t.at(k).kind == TokenKind::Word || t.at(k).kind == TokenKind::QuotedIdentifier);
    };
    auto isComparison = [&](int k) {
        if (k < 0 || k >= count)
            return false;
        const Token &tok = t.at(k);
        if (tok.kind == TokenKind::Operator) {
            const QStringView op = tok.text(sql);
            return op == u"=" || op == u"<>" || op == u"!=" || op == u"<" || op == u">" || op == u"<=" || op == u">=";
        }
        return tok.isKeyword(sql, u"LIKE") || tok.isKeyword(sql, u"ILIKE");
    };
    // A column ending at token `k` (read backwards over A.B.C); its first token index, or -1.
    auto columnEndingAt = [&](int k) {
        // A name followed by an opening parenthesis is a function call, and the listed keywords
        // end or open expressions, so neither counts as a column.
        if (!isName(k) || (k + 1 < count && t.at(k + 1).kind == TokenKind::OpenParen))
            return -1;
        if (t.at(k).kind == TokenKind::Word) {
            static const char *const notColumns[] = {"AND", "OR", "NOT", "WHEN", "THEN", "ELSE", "WHERE", "ON",
                                                      "SELECT", "CASE", "NULL", "IN", "BETWEEN", "IS", "SET", "END"};
            for (const char *w : notColumns) {
                if (t.at(k).isKeyword(sql, QLatin1String(w)))
                    return -1;
            }
        }
        int first = k;
        while (first - 2 >= 0 && t.at(first - 1).kind == TokenKind::Dot && isName(first - 2))
            first -= 2;
        // A dot before the chain's first part, as in ").B", means it is not a plain column.
        if (first > 0 && t.at(first - 1).kind == TokenKind::Dot)
            return -1;
        return first;
    };
    // A column starting at token `k`; its last token index, or -1.
    auto columnStartingAt = [&](int k) {
        if (!isName(k) || (k > 0 && t.at(k - 1).kind == TokenKind::Dot))
            return -1;
        int last = k;
        while (last + 2 < count && t.at(last + 1).kind == TokenKind::Dot && isName(last + 2))
            last += 2;
        // A chain followed by an opening parenthesis or a trailing dot is not a plain column.
        if (last + 1 < count && (t.at(last + 1).kind == TokenKind::OpenParen || t.at(last + 1).kind == TokenKind::Dot))
            return -1;
        if (t.at(k).kind == TokenKind::Word && last == k) {
            static const char *const notColumns[] = {"NULL", "CASE", "SELECT", "NOT", "EXISTS"};
            for (const char *w : notColumns) {
                if (t.at(k).isKeyword(sql, QLatin1String(w)))
                    return -1;
            }
        }
        return last;
    };
    auto add = [&](int first, int last, int literal) {
        LiteralComparison c;
        c.column = sql.mid(t.at(first).begin, t.at(last).end - t.at(first).begin);
        c.columnName = unquoteIdentifier(t.at(last).text(sql));
        c.literal = t.at(literal).span();
        c.value = unquoteLiteral(t.at(literal).text(sql).toString());
        out.append(c);
    };
    // The column before a keyword at `k` (BETWEEN, IN), skipping a NOT.
    auto columnBeforeKeyword = [&](int k, int &first) {
        int end = k - 1;
        if (end >= 0 && t.at(end).isKeyword(sql, u"NOT"))
            --end;
        first = columnEndingAt(end);
        return first >= 0 ? end : -1;
    };

    for (int i = 0; i < count; ++i) {
        if (t.at(i).kind != TokenKind::String)
            continue;
        // COL op 'x' (also COL NOT LIKE 'x')
        if (isComparison(i - 1)) {
            int end = i - 2;
            // NOT is skipped only before LIKE or ILIKE, so "COL NOT LIKE 'x'" finds COL.
            if (end >= 0 && t.at(end).isKeyword(sql, u"NOT") && t.at(i - 1).kind != TokenKind::Operator)
                --end;
            const int first = columnEndingAt(end);
            if (first >= 0) {
                add(first, end, i);
                continue;
            }
        }
        // 'x' op COL
        if (isComparison(i + 1) && t.at(i + 1).kind == TokenKind::Operator) {
            const int last = columnStartingAt(i + 2);
            if (last >= 0) {
                add(i + 2, last, i);
                continue;
            }
        }
        // COL [NOT] BETWEEN 'x' AND 'y'
        if (i >= 1 && t.at(i - 1).isKeyword(sql, u"BETWEEN")) {
            int first;
            const int end = columnBeforeKeyword(i - 1, first);
            if (end >= 0) {
                add(first, end, i);
                continue;
            }
        }
        // The upper bound: 'y' at i, AND at i-1, 'x' at i-2 and BETWEEN at i-3, so both bounds are
        // recorded against the same column.
        if (i >= 3 && t.at(i - 1).isKeyword(sql, u"AND") && t.at(i - 3).isKeyword(sql, u"BETWEEN")) {
            int first;
            const int end = columnBeforeKeyword(i - 3, first);
            if (end >= 0) {
                add(first, end, i);
                continue;
            }
        }
        // COL [NOT] IN ('x', 'y')
        {
            // Walks back over commas, strings and numbers at the literal's depth to the opening
            // parenthesis; in "COL IN ('a', 'b')", both 'a' and 'b' reach the parenthesis after
            // IN.
            int k = i - 1;
            while (k >= 0 && t.at(k).depth == t.at(i).depth
                   && (t.at(k).kind == TokenKind::Comma || t.at(k).kind == TokenKind::String || t.at(k).kind == TokenKind::Number))
                --k;
            if (k >= 1 && t.at(k).kind == TokenKind::OpenParen && t.at(k - 1).isKeyword(sql, u"IN")) {
                int first;
                const int end = columnBeforeKeyword(k - 1, first);
                if (end >= 0)
                    add(first, end, i);
            }
        }
    }
    return out;
}

QString replaceSpans(const QString &text, QList<std::pair<Span, QString>> replacements)
{
    // Right to left, so earlier positions stay true; inserts at one position keep their given order.
    QList<int> order(replacements.size());
    for (int k = 0; k < order.size(); ++k)
        order[k] = k;
    // Later indices sort first at equal begins. For inserts "(" (index 0) and ")" (index 1) at 10,
    // ")" is applied first and "(" then goes in front of it, giving "()".
    std::sort(order.begin(), order.end(), [&](int a, int b) {
        const int ba = replacements.at(a).first.begin, bb = replacements.at(b).first.begin;
        return ba != bb ? ba > bb : a > b;
    });
    QString out = text;
    for (int k : order) {
        const auto &[span, replacement] = replacements.at(k);
        // Invalid spans and spans reaching past the current text are skipped without error.
        if (!span.isValid() || span.end > out.size())
            continue;
        out.replace(span.begin, span.end - span.begin, replacement);
    }
    return out;
}

} // namespace brisel::sql
