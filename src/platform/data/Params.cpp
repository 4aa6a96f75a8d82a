/*
 * Finds ":NAME" parameter marks in SQL text with one scanner. The scanner skips quoted text, line
 * and block comments, "::" casts and colons inside words, and reports each mark's span and name to
 * a callback. ParamList uses it to list names, to rebuild its parameters from a command text while
 * keeping known values, and to rewrite the text with "?" placeholders plus the names in order.
 * Parameter lookup and merging ignore case throughout.
 */
#include "platform/data/Params.h"

#include "platform/core/Exceptions.h"

namespace brisel {

namespace {

bool isNameChar(QChar c)
{
    // Besides letters, digits and '_', the characters '$' and '#' also continue a name.
    return c.isLetterOrNumber() || c == u'_' || c == u'$' || c == u'#';
}

// Walks `sql`, calling `onMark(start, end, name)` for every ":NAME" outside quotes and comments.
// start..end covers the colon and the name (a quoted name includes its quotes).
template <class F>
void scanMarks(const QString &sql, F onMark)
{
    const qsizetype n = sql.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = sql.at(i);
        // A quote with no closing partner consumes the rest of the text, so no marks are found
        // after it.
        if (c == u'\'' || c == u'"' || c == u'`') {
            // quoted literal or identifier; a doubled quote stays inside
            const QChar q = c;
            ++i;
            while (i < n) {
                if (sql.at(i) == q) {
                    if (i + 1 < n && sql.at(i + 1) == q) {
                        i += 2;
                        continue;
                    }
                    break;
                }
                ++i;
            }
            // This steps past the closing quote; when the quote is unclosed, i passes n and the
            // outer loop ends.
            ++i;
        } else if (c == u'-' && i + 1 < n && sql.at(i + 1) == u'-') {
            // The newline itself is left for the next pass, which treats it as ordinary text.
            while (i < n && sql.at(i) != u'\n')
                ++i;
        } else if (c == u'/' && i + 1 < n && sql.at(i + 1) == u'*') {
            const qsizetype end = sql.indexOf(QLatin1String("*/"), i + 2);
            // An unclosed block comment runs to the end of the text.
            i = end < 0 ? n : end + 2;
        } else if (c == u':') {
            if (i + 1 < n && sql.at(i + 1) == u':') {
                // In "x::int" the type name after the cast is skipped too, so "int" is never read
                // as a mark.
                i += 2; // a type cast, not a mark
                while (i < n && isNameChar(sql.at(i)))
                    ++i;
                continue;
            }
            if (i > 0 && isNameChar(sql.at(i - 1)) && !sql.at(i - 1).isSpace()) {
                // "a:b" inside a word (time literals are quoted, so this is not a mark)
                ++i;
                continue;
            }
            qsizetype j = i + 1;
            // In ':"my name"' the name is my name and the span covers both quotes. ':""' or a
            // missing closing quote is no mark, so only the colon is skipped.
            if (j < n && sql.at(j) == u'"') {
                const qsizetype end = sql.indexOf(u'"', j + 1);
                if (end > j + 1) {
                    onMark(i, end + 1, sql.mid(j + 1, end - j - 1));
                    i = end + 1;
                    continue;
                }
                ++i;
                continue;
            }
            while (j < n && isNameChar(sql.at(j)))
                ++j;
            // A colon with no name characters after it, as in ": x", is not a mark.
            if (j > i + 1)
                onMark(i, j, sql.mid(i + 1, j - i - 1));
            i = j;
        } else {
            ++i;
        }
    }
}

} // namespace

Param *ParamList::findParam(const QString &name)
{
    for (Param &p : m_items)
        if (p.name.compare(name, Qt::CaseInsensitive) == 0)
            return &p;
    return nullptr;
}

const Param *ParamList::findParam(const QString &name) const
{
    // The non-const overload only searches, so calling it through const_cast changes nothing.
    return const_cast<ParamList *>(this)->findParam(name);
}

Param &ParamList::paramByName(const QString &name)
{
    if (Param *p = findParam(name))
        return *p;
    throw DatabaseError(QStringLiteral("Parameter '%1' not found").arg(name));
}

const Param &ParamList::paramByName(const QString &name) const
{
    return const_cast<ParamList *>(this)->paramByName(name);
}

Param &ParamList::add(const QString &name, FieldType type, const QVariant &value)
{
    // An existing name is merged, not duplicated: an Unknown type or an invalid value leaves the
    // stored one as it is.
    if (Param *p = findParam(name)) {
        if (type != FieldType::Unknown)
            p->type = type;
        if (value.isValid())
            p->value = value;
        return *p;
    }
    m_items.append(Param{name, type, value});
    return m_items.last();
}

void ParamList::parseSql(const QString &sql, bool keepValues)
{
    Params fresh;
    // For "WHERE a = :A OR b = :a OR c = :b" the names are A, a and b. The second is dropped as a
    // repeat, leaving [A, b] with the first spelling kept.
    for (const QString &name : namesInSql(sql)) {
        bool seen = false;
        for (const Param &p : fresh)
            if (p.name.compare(name, Qt::CaseInsensitive) == 0) {
                seen = true;
                break;
            }
        if (seen)
            continue;
        const Param *old = keepValues ? findParam(name) : nullptr;
        // A carried-over parameter keeps its old type and value but takes the spelling found in
        // this text.
        fresh.append(old ? Param{name, old->type, old->value} : Param{name, FieldType::Unknown, {}});
    }
    // Parameters whose names are no longer in the text are dropped, even with keepValues.
    m_items = fresh;
}

QStringList ParamList::namesInSql(const QString &sql)
{
    QStringList names;
    scanMarks(sql, [&](qsizetype, qsizetype, const QString &name) { names.append(name); });
    return names;
}

QString ParamList::toPositional(const QString &sql, QStringList *names)
{
    QString out;
    out.reserve(sql.size());
    qsizetype last = 0;
    scanMarks(sql, [&](qsizetype start, qsizetype end, const QString &name) {
        // The text between marks is copied unchanged, quotes and comments included.
        out += QStringView(sql).mid(last, start - last);
        out += u'?';
        last = end;
        if (names)
            names->append(name);
    });
    // Whatever follows the last mark, or the whole text when there is none.
    out += QStringView(sql).mid(last);
    return out;
}

} // namespace brisel
