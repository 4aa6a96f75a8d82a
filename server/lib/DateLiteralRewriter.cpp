/*
 * Rewrites string literals written in the session's date format into ISO text wherever they are
 * compared with a DATE or TIMESTAMP column. rewriteDateLiterals gets the statement's literal
 * comparisons from literalComparisons and tries each value with parseSessionDate. tableNames then
 * walks the tokens to map table names and aliases to tables, and each column's type comes from the
 * caller's lookup, read once per table. All changes go through one replaceSpans call. A SET value
 * of an UPDATE that is no date in any accepted form raises DatabaseError when its column is a
 * date, and postgresDateStyle derives PostgreSQL's DateStyle from the same format letters.
 */
#include "lib/DateLiteralRewriter.h"

#include "platform/core/Exceptions.h"
#include "platform/sql/SqlText.h"
#include "platform/sql/SqlTokenizer.h"

#include <QHash>
#include <QLocale>
#include <QRegularExpression>
#include <QSet>

namespace brisel::server {

namespace {

using namespace brisel::sql;

// Strips one pair of surrounding double quotes and turns each doubled quote into one, so "a""b"
// gives a"b; text without both quotes comes back unchanged.
QString unquoteName(QStringView text)
{
    if (text.size() >= 2 && text.front() == u'"' && text.back() == u'"')
        return text.mid(1, text.size() - 2).toString().replace(QLatin1String("\"\""), QLatin1String("\""));
    return text.toString();
}

bool isName(const Token &t)
{
    return t.kind == TokenKind::Word || t.kind == TokenKind::QuotedIdentifier;
}

// Only Word tokens can match, so a quoted identifier spelled like a keyword never counts as one.
bool isKeywordIn(const QString &sql, const Token &t, std::initializer_list<const char *> words)
{
    if (t.kind != TokenKind::Word)
        return false;
    for (const char *w : words) {
        if (t.isKeyword(sql, QLatin1String(w)))
            return true;
    }
    return false;
}

// Words that end a FROM list (at their own depth).
bool endsFromList(const QString &sql, const Token &t)
{
    return isKeywordIn(sql, t, {"WHERE", "GROUP", "HAVING", "ORDER", "UNION", "INTERSECT", "EXCEPT", "LIMIT", "OFFSET",
                                "ON", "USING", "SET", "WINDOW", "RETURNING", "VALUES", "SELECT", "FETCH", "FOR"});
}

// Words that follow a table and are never its alias.
bool notAnAlias(const QString &sql, const Token &t)
{
    return endsFromList(sql, t)
        || isKeywordIn(sql, t, {"AS", "JOIN", "INNER", "LEFT", "RIGHT", "FULL", "CROSS", "NATURAL", "OUTER", "LATERAL",
                                "DEFAULT", "AND", "OR", "NOT", "IN", "IS"});
}

// The tables a statement names (at any depth), by name and by alias.
struct TableNames {
    QSet<QString> all;                        ///< upper case
    QHash<QString, QSet<QString>> byQualifier; ///< name or alias (upper case) -> tables
};

// Scans every token once and notes the name after FROM, JOIN, UPDATE and INTO, and after a comma
// inside an open FROM list.
TableNames tableNames(const QString &sql, const Tokens &tokens)
{
    TableNames out;
    const QList<Token> &t = tokens.tokens;
    const int n = int(t.size());
    // Maps a token depth to whether a comma at that depth still separates FROM items.
    QHash<int, bool> inFrom;
    for (int i = 0; i < n; ++i) {
        const Token &tok = t.at(i);
        if (tok.kind == TokenKind::OpenParen || tok.kind == TokenKind::CloseParen) {
            // A parenthesis clears the FROM state one depth above its own, so commas there are not
            // read as FROM separators until a FROM at that depth opens the list again.
            inFrom[tok.depth + 1] = false;
            continue;
        }
        bool tableFollows = false;
        if (tok.kind == TokenKind::Word) {
            if (tok.isKeyword(sql, u"FROM")) {
                inFrom[tok.depth] = true;
                tableFollows = true;
            } else if (isKeywordIn(sql, tok, {"JOIN", "UPDATE", "INTO"})) {
                tableFollows = true;
            } else if (endsFromList(sql, tok)) {
                inFrom[tok.depth] = false;
            }
        } else if (tok.kind == TokenKind::Comma) {
            tableFollows = inFrom.value(tok.depth);
        }
        if (!tableFollows)
            continue;
        int j = i + 1;
        // Skips the ONLY and LATERAL modifiers between the keyword and the table.
        while (j < n && isKeywordIn(sql, t.at(j), {"ONLY", "LATERAL"}))
            ++j;
        if (j >= n || !isName(t.at(j)))
            continue;
        int last = j;
        // Follows dotted names and keeps the last part, so public.bi_emple is recorded as
        // BI_EMPLE.
        while (last + 2 < n && t.at(last + 1).kind == TokenKind::Dot && isName(t.at(last + 2)))
            last += 2;
        // A name followed by a parenthesis, as in FROM generate_series(...), is a call, and
        // nothing is recorded for it.
        if (last + 1 < n && t.at(last + 1).kind == TokenKind::OpenParen)
            continue; // a function, not a table
        const QString name = unquoteName(t.at(last).text(sql)).toUpper();
        out.all.insert(name);
        // A table qualifies its own columns, so BI_EMPLE.FEC_NACI resolves without an alias.
        out.byQualifier[name].insert(name);
        int k = last + 1;
        if (k < n && t.at(k).isKeyword(sql, u"AS"))
            ++k;
        // An alias may follow an optional AS unless the word is a keyword such as WHERE or JOIN.
        // In "FROM nm_contr c WHERE", C maps to NM_CONTR. One alias used in several subqueries
        // collects all of their tables.
        if (k < n && isName(t.at(k)) && !notAnAlias(sql, t.at(k)))
            out.byQualifier[unquoteName(t.at(k).text(sql)).toUpper()].insert(name);
    }
    return out;
}

bool isDateColumn(FieldType type)
{
    return type == FieldType::Date || type == FieldType::DateTime || type == FieldType::TimeStamp;
}

// Compares with the C locale's English short and long month names, ignoring case. The 0 returned
// for no match later makes the QDate invalid.
int monthFromName(const QString &name)
{
    const QLocale c = QLocale::c();
    for (int m = 1; m <= 12; ++m) {
        if (name.compare(c.monthName(m, QLocale::ShortFormat), Qt::CaseInsensitive) == 0
            || name.compare(c.monthName(m, QLocale::LongFormat), Qt::CaseInsensitive) == 0)
            return m;
    }
    return 0;
}

/// The SET list of an UPDATE statement (from after SET to its WHERE, FROM or RETURNING); invalid
/// for any other statement.
Span updateSetList(const QString &sql)
{
    // Only words at depth 0 count, so a WHERE inside a subquery of the SET list does not end it.
    // Without a closing word, the list runs to the end of the text.
    const Tokens tokens = tokenize(sql);
    const QList<Token> &t = tokens.tokens;
    if (t.isEmpty() || !t.first().isKeyword(sql, QLatin1String("UPDATE")))
        return {};
    Span list;
    for (const Token &tok : t) {
        if (tok.depth != 0 || tok.kind != TokenKind::Word)
            continue;
        if (!list.isValid() && tok.isKeyword(sql, QLatin1String("SET"))) {
            list = {tok.end, int(sql.size())};
        } else if (list.isValid() && isKeywordIn(sql, tok, {"WHERE", "FROM", "RETURNING"})) {
            list.end = tok.begin;
            break;
        }
    }
    return list;
}

/// A text a date column takes besides the session format: ISO dates and times, and the special
/// words PostgreSQL reads.
bool isStoredDateText(const QString &value)
{
    static const QRegularExpression iso(QStringLiteral(R"(^\d{4}-\d{2}-\d{2}([ T]\d{2}:\d{2}(:\d{2}(\.\d{1,6})?)?)?$)"));
    static const QSet<QString> words = {QStringLiteral("now"), QStringLiteral("today"), QStringLiteral("tomorrow"), QStringLiteral("yesterday"),
                                        QStringLiteral("epoch"), QStringLiteral("infinity"), QStringLiteral("-infinity"), QStringLiteral("allballs")};
    const QString v = value.trimmed();
    // The special words are matched after trimming and lowering case.
    if (words.contains(v.toLower()))
        return true;
    const QRegularExpressionMatch m = iso.match(v);
    if (!m.hasMatch())
        return false;
    // Only the date part is checked for validity, so 2024-02-30 is refused, while the time part is
    // accepted by its shape alone.
    const QString t = v.left(10);
    return QDate::fromString(t, Qt::ISODate).isValid();
}

} // namespace

std::optional<QDateTime> parseSessionDate(const QString &text, const QString &dateFormat, bool *hasTime)
{
    const QString format = dateFormat.trimmed();
    if (format.isEmpty())
        return std::nullopt;
    // With any separator in the format, day and month may have one or two digits. A format without
    // separators, such as ddmmyyyy, needs two digits each so that the field edges stay fixed.
    const bool separated = std::any_of(format.begin(), format.end(), [](QChar c) { return !c.isLetter(); });
    QString pattern = QStringLiteral("^");
    QList<QChar> order; // D day, M month, N month name, Y four-digit year, y two-digit year
    // Groups each run of one letter, ignoring case: in dd/mm/yyyy the runs are dd, /, mm, /, yyyy.
    for (int k = 0; k < format.size();) {
        const QChar c = format.at(k).toUpper();
        int j = k;
        while (j < format.size() && format.at(j).toUpper() == c)
            ++j;
        const int run = j - k;
        // A run of three or more d letters is refused. Three or more m letters mean a month name
        // with an optional trailing dot.
        if (c == u'D' || (c == u'M' && run <= 2)) {
            if (run > 2)
                return std::nullopt;
            pattern += separated ? QStringLiteral("(\\d{1,2})") : QStringLiteral("(\\d{2})");
            order.append(c);
        } else if (c == u'M') {
            pattern += QStringLiteral("([A-Za-z]+)\\.?");
            order.append(u'N');
        } else if (c == u'Y') {
            pattern += run <= 2 ? QStringLiteral("(\\d{2})") : QStringLiteral("(\\d{4})");
            order.append(run <= 2 ? u'y' : u'Y');
        } else if (c.isLetter()) {
            // Any other letter makes the format unreadable, so no date is returned.
            return std::nullopt;
        } else {
            // Separators add no capture groups, so capture i+1 below belongs to order[i].
            pattern += QRegularExpression::escape(format.mid(k, run));
        }
        k = j;
    }
    // An optional time after whitespace: hours, minutes, optional seconds and a fraction of one to
    // three digits.
    pattern += QStringLiteral("(?:\\s+(\\d{1,2}):(\\d{2})(?::(\\d{2})(?:\\.(\\d{1,3}))?)?)?$");
    const QRegularExpression re(pattern);
    const QRegularExpressionMatch m = re.match(text.trimmed());
    if (!m.hasMatch())
        return std::nullopt;
    int day = 0, month = 0, year = 0;
    for (int i = 0; i < order.size(); ++i) {
        const QString part = m.captured(i + 1);
        switch (order.at(i).unicode()) {
        case 'D': day = part.toInt(); break;
        case 'M': month = part.toInt(); break;
        case 'N': month = monthFromName(part); break;
        case 'Y': year = part.toInt(); break;
        // Two-digit years below 70 fall in the 2000s and the rest in the 1900s: 69 gives 2069 and
        // 70 gives 1970.
        default: year = part.toInt() + (part.toInt() < 70 ? 2000 : 1900); break;
        }
    }
    // An impossible date such as 31/02/2024, or an unknown month name (month 0), gives no result.
    const QDate date(year, month, day);
    if (!date.isValid())
        return std::nullopt;
    // The four time groups follow the date groups. For "5/3/2024 14:07" in dd/mm/yyyy, the time
    // starts at group 4 and gives 14:07:00.
    const int timeAt = int(order.size()) + 1;
    QTime time(0, 0);
    const bool withTime = m.capturedLength(timeAt) > 0;
    if (withTime) {
        // The fraction is padded on the right, so ".5" gives 500 ms.
        QString ms = m.captured(timeAt + 3);
        while (!ms.isEmpty() && ms.size() < 3)
            ms += u'0';
        time = QTime(m.captured(timeAt).toInt(), m.captured(timeAt + 1).toInt(), m.captured(timeAt + 2).toInt(), ms.toInt());
        if (!time.isValid())
            return std::nullopt;
    }
    if (hasTime)
        *hasTime = withTime;
    return QDateTime(date, time);
}

// The first d, m or y letter decides the order: mm/dd/yyyy gives "ISO, MDY". A format with none of
// the three letters gets DMY.
QString postgresDateStyle(const QString &dateFormat)
{
    for (const QChar c : dateFormat) {
        const QChar l = c.toLower();
        if (l == u'd')
            return QStringLiteral("ISO, DMY");
        if (l == u'm')
            return QStringLiteral("ISO, MDY");
        if (l == u'y')
            return QStringLiteral("ISO, YMD");
    }
    return QStringLiteral("ISO, DMY");
}

QString rewriteDateLiterals(const QString &sql, const QString &dateFormat, const TableLookup &lookup)
{
    if (dateFormat.trimmed().isEmpty())
        return sql;
    struct Candidate {
        LiteralComparison comparison;
        QDateTime value;
    };
    QList<Candidate> candidates;
    QList<LiteralComparison> assigned; // SET values that are no date in the session format
    const QList<LiteralComparison> comparisons = literalComparisons(sql);
    const Span setList = updateSetList(sql);
    for (const LiteralComparison &c : comparisons) {
        // Every parsable value becomes a candidate whatever its column. A value that does not
        // parse is kept for the check below only inside an UPDATE's SET list, and only when it is
        // neither ISO nor a special word.
        if (auto v = parseSessionDate(c.value, dateFormat))
            candidates.append({c, *v});
        else if (setList.isValid() && c.literal.begin >= setList.begin && c.literal.end <= setList.end && !isStoredDateText(c.value))
            assigned.append(c);
    }
    // Returns before tokenizing when there is nothing to rewrite or check.
    if (candidates.isEmpty() && assigned.isEmpty())
        return sql;

    const Tokens tokens = tokenize(sql);
    const QList<Token> &t = tokens.tokens;
    const TableNames names = tableNames(sql, tokens);
    QHash<QString, TableInfo> catalogue;
    // Caches each table's lookup. Without a lookup, every table is empty, no column is found and
    // the statement stays as it is.
    auto tableInfo = [&](const QString &name) -> const TableInfo & {
        auto it = catalogue.find(name);
        if (it == catalogue.end())
            it = catalogue.insert(name, lookup ? lookup(name) : TableInfo{});
        return *it;
    };
    // The column's type when every table it may belong to agrees that it is a date; else Unknown.
    auto columnType = [&](const LiteralComparison &c) {
        const QStringList parts = c.column.split(u'.');
        // The part before the column name picks the tables, so c.FEC_INGR looks only at the tables
        // aliased C. An unknown qualifier yields no tables and therefore Unknown. An unqualified
        // column is looked up in every table named.
        const QSet<QString> tables = parts.size() >= 2 ? names.byQualifier.value(unquoteName(parts.at(parts.size() - 2)).toUpper()) : names.all;
        std::optional<FieldType> type;
        for (const QString &table : tables) {
            const ColumnInfo *col = tableInfo(table).column(c.columnName);
            if (!col)
                continue;
            // Tables without the column are skipped. A non-date column, or DATE in one table and
            // TIMESTAMP in another, makes the type Unknown.
            if (!isDateColumn(col->type) || (type && *type != col->type))
                return FieldType::Unknown;
            type = col->type;
        }
        return type.value_or(FieldType::Unknown);
    };

    // PostgreSQL refuses to store such a text in a date column; SQLite would keep it as it stands.
    for (const LiteralComparison &c : std::as_const(assigned)) {
        // The first refused SET value whose column is a date aborts the statement before any
        // rewrite.
        if (columnType(c) != FieldType::Unknown)
            throw DatabaseError(QStringLiteral("El valor '%1' no es una fecha válida para %2.").arg(c.value, c.columnName));
    }

    QList<std::pair<Span, QString>> edits;
    for (const Candidate &cand : std::as_const(candidates)) {
        const Span &lit = cand.comparison.literal;
        int at = -1;
        // Finds the literal's token by its start offset and skips the literal when no token starts
        // there.
        for (int i = 0; i < t.size(); ++i) {
            if (t.at(i).begin == lit.begin) {
                at = i;
                break;
            }
        }
        if (at < 0)
            continue;
        // Patterns keep their text.
        const bool pattern = (at > 0 && isKeywordIn(sql, t.at(at - 1), {"LIKE", "ILIKE"}))
            || (at + 1 < t.size() && isKeywordIn(sql, t.at(at + 1), {"LIKE", "ILIKE", "NOT"}));
        if (pattern)
            continue;
        const FieldType type = columnType(cand.comparison);
        // A DATE column gets the date alone, and any time is dropped. The other date types get
        // milliseconds: '12/05/2024' in dd/mm/yyyy becomes '2024-05-12' or '2024-05-12
        // 00:00:00.000'.
        if (type == FieldType::Date)
            edits.append({lit, quoteLiteral(cand.value.date().toString(Qt::ISODate))});
        else if (type != FieldType::Unknown)
            edits.append({lit, quoteLiteral(cand.value.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")))});
    }
    return edits.isEmpty() ? sql : replaceSpans(sql, edits);
}

} // namespace brisel::server
