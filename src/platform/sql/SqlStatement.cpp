/*
 * Splits one SELECT statement into clause spans by scanning parenthesis-depth-0 tokens from the
 * tokenizer, then reads the select list and the FROM clause into items, tables and joins. The
 * constructor tokenizes the text and runs analyse once. analyse first rejects text that is not a
 * single SELECT, optionally opened by WITH. It then records a ClauseMark per clause keyword in the
 * required order, turns consecutive marks into spans, computes the two insertion positions, and
 * finally parses select items and table references inside those spans. Any rejection sets m_error
 * and returns at once, so every field set later keeps its default.
 */
#include "platform/sql/SqlStatement.h"

#include <optional>

namespace brisel::sql {

namespace {

// The enumerators are declared in the order the clauses must appear; analyse compares them with <
// and <= to decide which keywords are still allowed and which are out of place.
enum class Clause { Select, From, Where, GroupBy, Having, Window, SetOperation, OrderBy, Tail };

// keyword and content differ by the words skipped: GROUP BY has content two tokens after keyword,
// while UNION and LIMIT use the same index so that their keyword stays part of the stored span.
struct ClauseMark {
    Clause clause;
    int keyword;      // index of the clause's first keyword token
    int content;      // index of the first token of its content
};

// Used only for error messages; SetOperation and Tail are reported by one representative keyword,
// whichever word actually opened them.
QString clauseName(Clause c)
{
    switch (c) {
    case Clause::Select: return QStringLiteral("SELECT");
    case Clause::From: return QStringLiteral("FROM");
    case Clause::Where: return QStringLiteral("WHERE");
    case Clause::GroupBy: return QStringLiteral("GROUP BY");
    case Clause::Having: return QStringLiteral("HAVING");
    case Clause::Window: return QStringLiteral("WINDOW");
    case Clause::SetOperation: return QStringLiteral("UNION");
    case Clause::OrderBy: return QStringLiteral("ORDER BY");
    case Clause::Tail: return QStringLiteral("LIMIT");
    }
    return {};
}

// Removes one pair of surrounding double quotes and collapses each doubled quote inside, so "a""b"
// becomes a"b; text not wrapped in double quotes is returned as it is.
QString unquoteIdentifier(QStringView text)
{
    if (text.size() >= 2 && text.front() == u'"' && text.back() == u'"')
        return text.mid(1, text.size() - 2).toString().replace(QLatin1String("\"\""), QLatin1String("\""));
    return text.toString();
}

// Case-insensitive, so "and" and "And" both match AND.
bool inList(QStringView word, std::initializer_list<const char *> list)
{
    for (const char *w : list) {
        if (word.compare(QLatin1String(w), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// Words that end or continue an expression and so are never an implicit alias.
bool isReservedForAlias(QStringView word)
{
    return inList(word, {"AND", "OR", "NOT", "IS", "NULL", "TRUE", "FALSE", "LIKE", "ILIKE", "IN", "BETWEEN",
                         "CASE", "WHEN", "THEN", "ELSE", "END", "AS", "DISTINCT", "ALL", "ESCAPE", "FROM",
                         "WHERE", "ON", "USING", "JOIN", "INNER", "LEFT", "RIGHT", "FULL", "CROSS",
                         "NATURAL", "OUTER", "LATERAL", "GROUP", "HAVING", "ORDER", "UNION", "INTERSECT",
                         "EXCEPT", "MINUS", "LIMIT", "OFFSET", "FETCH", "FOR", "WINDOW", "SELECT"});
}

} // namespace

SqlStatement::SqlStatement(const QString &sql)
    : m_text(sql), m_tokens(tokenize(sql))
{
    analyse();
}

// Walks all tokens and keeps those lying inside the WHERE span at depth 0, so an OR inside
// parentheses or a subquery is not counted; without a WHERE the answer is false.
bool SqlStatement::whereHasTopLevelOr() const
{
    if (!m_where.isValid())
        return false;
    for (const Token &t : m_tokens.tokens) {
        if (t.begin >= m_where.begin && t.end <= m_where.end && t.depth == 0 && t.isKeyword(m_text, u"OR"))
            return true;
    }
    return false;
}

void SqlStatement::analyse()
{
    const QList<Token> &t = m_tokens.tokens;
    const QString &s = m_text;
    const int count = int(t.size());
    // A failed tokenization leaves no token list to trust, so the error is reported before
    // anything else is read.
    if (!m_tokens.ok()) {
        m_error = tokenizeErrorText(m_tokens.error);
        return;
    }
    // A word after a dot is part of a qualified name such as T.FROM, so keywordAt never treats it
    // as a keyword.
    auto afterDot = [&](int k) { return k > 0 && t.at(k - 1).kind == TokenKind::Dot; };
    auto keywordAt = [&](int k, const char *kw) {
        return k >= 0 && k < count && t.at(k).isKeyword(s, QLatin1String(kw)) && !afterDot(k);
    };
    // Index of the parenthesis closing the one at `open`.
    auto matching = [&](int open) {
        for (int k = open + 1; k < count; ++k) {
            if (t.at(k).kind == TokenKind::CloseParen && t.at(k).depth == t.at(open).depth)
                return k;
        }
        // When no closing parenthesis at the opening one's depth follows, the last token index is
        // returned, which sends callers to the end of the text.
        return count - 1;
    };

    // Only a depth-0 SELECT counts, so the SELECT inside a WITH query's parentheses is skipped and
    // the main one is found.
    int select = -1;
    for (int k = 0; k < count; ++k) {
        if (t.at(k).depth == 0 && keywordAt(k, "SELECT")) {
            select = k;
            break;
        }
    }
    // SELECT must be the first token unless WITH opens the text: "WITH x AS (...) SELECT ..."
    // passes, while "INSERT INTO t SELECT ..." is rejected.
    if (select < 0 || (select > 0 && !keywordAt(0, "WITH"))) {
        m_error = QStringLiteral("La sentencia no es una consulta SELECT");
        return;
    }
    // A semicolon is allowed only as the very last token; "SELECT 1;;" fails because its first
    // semicolon is not last.
    for (int k = 0; k < count; ++k) {
        if (t.at(k).kind == TokenKind::Semicolon && k != count - 1) {
            m_error = QStringLiteral("El texto contiene más de una sentencia");
            return;
        }
    }

    // listBegin skips DISTINCT or ALL, and for DISTINCT ON (a, b) it jumps past the closing
    // parenthesis so that list is not read as part of the select list.
    int listBegin = select + 1;
    if (keywordAt(listBegin, "DISTINCT")) {
        m_distinct = true;
        ++listBegin;
        if (keywordAt(listBegin, "ON") && listBegin + 1 < count && t.at(listBegin + 1).kind == TokenKind::OpenParen)
            listBegin = matching(listBegin + 1) + 1;
    } else if (keywordAt(listBegin, "ALL")) {
        ++listBegin;
    }

    QList<ClauseMark> marks{{Clause::Select, select, listBegin}};
    Clause last = Clause::Select;
    // Scanning stops once a Tail is found, because nothing after LIMIT, OFFSET, FETCH or FOR
    // UPDATE is treated as a clause.
    for (int k = listBegin; k < count && last != Clause::Tail; ++k) {
        const Token &tok = t.at(k);
        if (tok.depth != 0)
            continue;
        // By the check above, this semicolon is the last token; it becomes a Tail of its own so
        // the preceding clause ends before it.
        if (tok.kind == TokenKind::Semicolon) {
            marks.append({Clause::Tail, k, k});
            break;
        }
        // Only bare words can open a clause; quoted identifiers, literals and dotted name parts
        // are skipped.
        if (tok.kind != TokenKind::Word || afterDot(k))
            continue;
        std::optional<Clause> c;
        int skip = 1;
        if (last == Clause::Select && keywordAt(k, "FROM")) {
            c = Clause::From;
        } else if (last < Clause::SetOperation && keywordAt(k, "WHERE")) {
            c = Clause::Where;
        } else if (last < Clause::SetOperation && keywordAt(k, "GROUP") && keywordAt(k + 1, "BY")) {
            c = Clause::GroupBy;
            skip = 2;
        } else if (last < Clause::SetOperation && keywordAt(k, "HAVING")) {
            c = Clause::Having;
        } else if (last < Clause::SetOperation && keywordAt(k, "WINDOW")) {
            c = Clause::Window;
        } else if (last < Clause::SetOperation
                   && (keywordAt(k, "UNION") || keywordAt(k, "INTERSECT") || keywordAt(k, "EXCEPT") || keywordAt(k, "MINUS"))) {
            // skip 0 keeps UNION, INTERSECT, EXCEPT or MINUS inside the set operation's span.
            c = Clause::SetOperation;
            skip = 0;
        } else if (last < Clause::OrderBy && keywordAt(k, "ORDER") && keywordAt(k + 1, "BY")) {
            c = Clause::OrderBy;
            skip = 2;
        } else if (keywordAt(k, "LIMIT") || keywordAt(k, "OFFSET") || keywordAt(k, "FETCH")
                   || (keywordAt(k, "FOR") && (keywordAt(k + 1, "UPDATE") || keywordAt(k + 1, "SHARE")
                                              || keywordAt(k + 1, "NO") || keywordAt(k + 1, "KEY")))) {
            c = Clause::Tail;
            skip = 0;
        }
        // After ORDER BY no later branch can hold these keywords, so they are reported as out of
        // place with the word as written, upper-cased.
        if (!c && last == Clause::OrderBy
            && (keywordAt(k, "WHERE") || keywordAt(k, "HAVING") || keywordAt(k, "FROM") || keywordAt(k, "UNION")
                || (keywordAt(k, "GROUP") && keywordAt(k + 1, "BY")))) {
            m_error = QStringLiteral("Cláusula %1 fuera de lugar").arg(t.at(k).text(s).toString().toUpper());
            return;
        }
        if (!c)
            continue;
        // A clause not later than the previous one is out of order. For example, WHERE (2) after
        // GROUP BY (3) fails, and so does a second HAVING.
        if (*c <= last) {
            m_error = QStringLiteral("Cláusula %1 fuera de lugar").arg(clauseName(*c));
            return;
        }
        marks.append({*c, k, k + skip});
        last = *c;
    }

    // Spans: each clause runs to the token before the next clause's keyword.
    for (int m = 0; m < marks.size(); ++m) {
        const ClauseMark &mark = marks.at(m);
        // Each clause ends at the token before the next mark's keyword, and the last clause ends
        // at the final token. In "SELECT a FROM t WHERE x = 1" (tokens 0 to 7), the spans are
        // select list 1..1, FROM 3..3 and WHERE 5..7.
        const int lastToken = (m + 1 < marks.size() ? marks.at(m + 1).keyword : count) - 1;
        // For example, "SELECT FROM t" gives select content 1 and last token 0, which is reported
        // as an empty select list.
        if (mark.content > lastToken) {
            m_error = mark.clause == Clause::Select ? QStringLiteral("La lista de selección está vacía")
                                                    : QStringLiteral("Cláusula %1 vacía").arg(clauseName(mark.clause));
            return;
        }
        const Span content{t.at(mark.content).begin, t.at(lastToken).end};
        const Span whole{t.at(mark.keyword).begin, t.at(lastToken).end};
        switch (mark.clause) {
        case Clause::Select: m_selectList = content; break;
        case Clause::From: m_from = content; break;
        case Clause::Where: m_where = content; m_whereClause = whole; break;
        case Clause::GroupBy: m_groupBy = content; m_groupByClause = whole; break;
        case Clause::Having: m_having = content; m_havingClause = whole; break;
        // WINDOW takes part in the order checks and ends the previous span, but no span of its own
        // is stored.
        case Clause::Window: break;
        case Clause::SetOperation: m_setOperation = whole; break;
        case Clause::OrderBy: m_orderBy = content; m_orderByClause = whole; break;
        case Clause::Tail: m_tail = whole; break;
        }
    }
    // With neither WHERE nor FROM there is nowhere to put a condition, and the value is -1.
    m_conditionInsert = m_where.isValid() ? m_where.end : (m_from.isValid() ? m_from.end : -1);
    // The insert point is the end of the last token that ends before the tail, so the new ORDER BY
    // goes right after that token and not after the blanks or comments before LIMIT.
    if (m_tail.isValid()) {
        m_orderByInsert = m_tail.begin;
        for (int k = count - 1; k >= 0; --k) {
            if (t.at(k).end <= m_tail.begin) {
                m_orderByInsert = t.at(k).end;
                break;
            }
        }
    } else {
        m_orderByInsert = t.at(count - 1).end;
    }

    // Tokens [first, last] of a span.
    auto tokenRange = [&](const Span &span, int &first, int &lastTok) {
        first = -1;
        lastTok = -2;
        for (int k = 0; k < count; ++k) {
            if (t.at(k).begin >= span.begin && t.at(k).end <= span.end) {
                if (first < 0)
                    first = k;
                lastTok = k;
            }
        }
    };
    // Splits [first, lastTok] at depth-0 commas.
    auto splitAtCommas = [&](int first, int lastTok) {
        QList<std::pair<int, int>> parts;
        int start = first;
        for (int k = first; k <= lastTok; ++k) {
            if (t.at(k).kind == TokenKind::Comma && t.at(k).depth == 0) {
                // Adjacent commas give an empty part such as (5, 4), which callers skip.
                parts.append({start, k - 1});
                start = k + 1;
            }
        }
        parts.append({start, lastTok});
        return parts;
    };
    auto isName = [&](int k) { return t.at(k).kind == TokenKind::Word || t.at(k).kind == TokenKind::QuotedIdentifier; };
    // A token after which an expression may end (so a following name is an alias).
    auto endsValue = [&](int k) {
        const Token &tok = t.at(k);
        switch (tok.kind) {
        case TokenKind::QuotedIdentifier: case TokenKind::Number: case TokenKind::String:
        case TokenKind::CloseParen: case TokenKind::Parameter:
            return true;
        case TokenKind::Word:
            return !isReservedForAlias(tok.text(s)) || tok.isKeyword(s, u"END") || tok.isKeyword(s, u"NULL")
                || tok.isKeyword(s, u"TRUE") || tok.isKeyword(s, u"FALSE");
        default:
            return false;
        }
    };

    // Select list.
    {
        int first, lastTok;
        tokenRange(m_selectList, first, lastTok);
        for (const auto &[a, b] : splitAtCommas(first, lastTok)) {
            if (a > b)
                continue;
            SelectItem item;
            item.span = {t.at(a).begin, t.at(b).end};
            int exprEnd = b;
            // An explicit alias needs at least three tokens: expression, AS and a name.
            if (b - a >= 2 && keywordAt(b - 1, "AS") && isName(b)) {
                item.alias = unquoteIdentifier(t.at(b).text(s));
                exprEnd = b - 2;
            } else if (b > a && isName(b) && !afterDot(b) && !isReservedForAlias(t.at(b).text(s)) && endsValue(b - 1)) {
                item.alias = unquoteIdentifier(t.at(b).text(s));
                exprEnd = b - 1;
            }
            item.expression = {t.at(a).begin, t.at(exprEnd).end};
            if (!item.alias.isEmpty()) {
                item.name = item.alias;
            } else {
                // A plain or qualified column names the item.
                bool column = isName(exprEnd);
                for (int k = exprEnd - 1; column && k >= a; k -= 2)
                    column = t.at(k).kind == TokenKind::Dot && k - 1 >= a && isName(k - 1);
                if (column)
                    item.name = unquoteIdentifier(t.at(exprEnd).text(s));
            }
            m_selectItems.append(item);
        }
    }

    // Without FROM there are no tables or joins to read.
    if (!m_from.isValid())
        return;

    // FROM: tables separated by commas, each followed by its joins.
    auto isJoinKeyword = [&](int k) {
        // LEFT or RIGHT before an opening parenthesis is the string function, as in LEFT(name, 3),
        // not a join.
        if (keywordAt(k, "LEFT") || keywordAt(k, "RIGHT"))
            return !(k + 1 < count && t.at(k + 1).kind == TokenKind::OpenParen);
        return keywordAt(k, "JOIN") || keywordAt(k, "INNER") || keywordAt(k, "FULL") || keywordAt(k, "CROSS")
            || keywordAt(k, "NATURAL") || keywordAt(k, "OUTER");
    };
    // Advances p past one table reference within [p, end]. It returns false, leaving p unchanged,
    // when the token at p is neither an opening parenthesis nor a name.
    auto parseTableRef = [&](int &p, int end, TableRef &ref) {
        if (p > end)
            return false;
        const int begin = p;
        if (t.at(p).kind == TokenKind::OpenParen) {
            ref.subquery = true;
            p = matching(p) + 1;
        } else if (isName(p)) {
            int q = p;
            // Dotted parts are joined, and the name is copied from the original text, so
            // "public.BI_EMPLE" keeps its spacing.
            while (q + 2 <= end && t.at(q + 1).kind == TokenKind::Dot && isName(q + 2))
                q += 2;
            ref.name = s.mid(t.at(p).begin, t.at(q).end - t.at(p).begin);
            p = q + 1;
            if (p <= end && t.at(p).kind == TokenKind::OpenParen) // a table function
                p = matching(p) + 1;
        } else {
            return false;
        }
        // An alias is either AS followed by a name, or a bare name that is not a join keyword, ON,
        // USING or a reserved word.
        if (p <= end && keywordAt(p, "AS") && p + 1 <= end && isName(p + 1)) {
            ref.alias = unquoteIdentifier(t.at(p + 1).text(s));
            p += 2;
        } else if (p <= end && isName(p) && !isJoinKeyword(p) && !keywordAt(p, "ON") && !keywordAt(p, "USING")
                   && !isReservedForAlias(t.at(p).text(s))) {
            ref.alias = unquoteIdentifier(t.at(p).text(s));
            ++p;
        }
        // Skips a column alias list such as "AS x (a, b)".
        if (p <= end && t.at(p).kind == TokenKind::OpenParen) // column aliases of a subquery
            p = matching(p) + 1;
        // matching may run past the part's end, so the last token is clamped to end.
        ref.span = {t.at(begin).begin, t.at(std::min(p, end + 1) - 1).end};
        return true;
    };

    int first, lastTok;
    tokenRange(m_from, first, lastTok);
    for (const auto &[a, b] : splitAtCommas(first, lastTok)) {
        int p = a;
        TableRef table;
        // A comma part that does not start with a table, for example an empty one, is skipped
        // together with any joins in it.
        if (!parseTableRef(p, b, table))
            continue;
        m_tables.append(table);
        while (p <= b) {
            // Tokens that are not join keywords are stepped over one by one, for example a
            // condition left unparsed after an unrecognized table.
            if (!isJoinKeyword(p)) {
                ++p;
                continue;
            }
            JoinRef join;
            const int joinBegin = p;
            QStringList words;
            // Collects words up to and including JOIN, so "LEFT OUTER JOIN" becomes the kind;
            // without a JOIN the collection stops at the first other word.
            while (p <= b && isJoinKeyword(p)) {
                words.append(t.at(p).text(s).toString().toUpper());
                const bool isJoin = keywordAt(p, "JOIN");
                ++p;
                if (isJoin)
                    break;
            }
            join.kind = words.join(u' ');
            // The result is ignored: a join with no readable table keeps an empty TableRef.
            parseTableRef(p, b, join.table);
            if (keywordAt(p, "ON") && p + 1 <= b) {
                const int condBegin = p + 1;
                int q = condBegin;
                // The ON condition runs to the next depth-0 join keyword or the part's end; "ON
                // a.x = b.x LEFT JOIN c" stops before LEFT.
                while (q <= b && !(t.at(q).depth == 0 && isJoinKeyword(q)))
                    ++q;
                if (q > condBegin)
                    join.condition = {t.at(condBegin).begin, t.at(q - 1).end};
                p = q;
            } else if (keywordAt(p, "USING") && p + 1 <= b && t.at(p + 1).kind == TokenKind::OpenParen) {
                // The USING list span includes its parentheses and is clamped to the part's end.
                const int close = std::min(matching(p + 1), b);
                join.condition = {t.at(p + 1).begin, t.at(close).end};
                p = close + 1;
            }
            join.span = {t.at(joinBegin).begin, t.at(std::min(p, b + 1) - 1).end};
            m_joins.append(join);
        }
    }
}

} // namespace brisel::sql
