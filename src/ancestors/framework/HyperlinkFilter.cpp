/*
 * Turns a link filter into a condition in two passes. tokenize splits the text into names,
 * numbers, quoted literals and comparison operators, and fails on any other character.
 * filterCondition then reads the tokens as an optional leading AND followed by name–operator–value
 * triples joined by AND, checks each name against the known fields, and rebuilds the text from
 * those parts. Any failure in either pass gives a null string, so the caller gets the whole
 * condition or nothing.
 */
#include "ancestors/framework/HyperlinkFilter.h"

#include "platform/sql/SqlText.h"

#include <QRegularExpression>

namespace brisel::hyperlink {

namespace {

// A filter is a short text typed into a link definition; a longer one is not a filter.
constexpr qsizetype kMaxFilterLength = 4000;

// The word AND is also a Name token; filterCondition tells it apart.
struct Token {
    enum Kind { Name, Number, Literal, Operator } kind;
    QString text;
};

bool tokenize(const QString &text, QList<Token> &out)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        const QChar c = text.at(i);
        if (c.isSpace()) {
            ++i;
        } else if (c.isLetter() || c == QLatin1Char('_')) {
            qsizetype j = i + 1;
            // Dots are accepted after the first character, so a qualified name such as T.COD_EMPL
            // stays one token.
            while (j < n && (text.at(j).isLetterOrNumber() || text.at(j) == QLatin1Char('_') || text.at(j) == QLatin1Char('.')))
                ++j;
            out.append({Token::Name, text.mid(i, j - i)});
            i = j;
        } else if (c.isDigit() || ((c == QLatin1Char('-')) && i + 1 < n && text.at(i + 1).isDigit())) {
            // The match is anchored at i, so "-12.5" is read whole. "12." is read as 12, and the
            // '.' then reaches the operator branch and fails.
            static const QRegularExpression number(QStringLiteral("-?\\d+(\\.\\d+)?"));
            const QRegularExpressionMatch m = number.match(text, i, QRegularExpression::NormalMatch,
                                                           QRegularExpression::AnchorAtOffsetMatchOption);
            if (!m.hasMatch())
                return false;
            const qsizetype end = i + m.capturedLength();
            // A number followed directly by a letter or '_', such as "25A", is refused instead of
            // being split into a number and a name.
            if (end < n && (text.at(end).isLetterOrNumber() || text.at(end) == QLatin1Char('_')))
                return false;
            out.append({Token::Number, m.captured()});
            i = end;
        } else if (c == QLatin1Char('\'')) {
            QString value;
            qsizetype j = i + 1;
            bool closed = false;
            while (j < n) {
                if (text.at(j) == QLatin1Char('\'')) {
                    // A doubled quote inside a literal stands for one quote: 'IT''S' gives IT'S.
                    if (j + 1 < n && text.at(j + 1) == QLatin1Char('\'')) {
                        value += QLatin1Char('\'');
                        j += 2;
                        continue;
                    }
                    closed = true;
                    ++j;
                    break;
                }
                value += text.at(j++);
            }
            // An unterminated literal refuses the whole filter.
            if (!closed)
                return false;
            out.append({Token::Literal, value});
            i = j;
        } else {
            // The two-character operators come first, so "<=" is not read as "<" followed by "=".
            static const QStringList ops{QStringLiteral("<>"), QStringLiteral("<="), QStringLiteral(">="), QStringLiteral("="),
                                         QStringLiteral("<"), QStringLiteral(">")};
            bool found = false;
            for (const QString &op : ops) {
                if (text.mid(i, op.size()) == op) {
                    out.append({Token::Operator, op});
                    i += op.size();
                    found = true;
                    break;
                }
            }
            if (!found)
                return false;
        }
    }
    return true;
}

} // namespace

QString filterCondition(const QString &filter, const QStringList &knownFields)
{
    // Blank text, or text over 4000 characters, is refused before tokenizing.
    if (filter.trimmed().isEmpty() || filter.size() > kMaxFilterLength)
        return {};
    QList<Token> tokens;
    if (!tokenize(filter, tokens))
        return {};
    const auto isAnd = [](const Token &t) { return t.kind == Token::Name && t.text.compare(QLatin1String("AND"), Qt::CaseInsensitive) == 0; };
    QStringList parts;
    qsizetype i = 0;
    // One leading AND is allowed, as in "AND COD_EMPL = 25".
    if (i < tokens.size() && isAnd(tokens.at(i)))
        ++i;
    while (i < tokens.size()) {
        // Every comparison needs three tokens; a shorter tail refuses.
        if (i + 2 >= tokens.size())
            return {};
        const Token &name = tokens.at(i), &op = tokens.at(i + 1), &value = tokens.at(i + 2);
        if (name.kind != Token::Name || isAnd(name) || !sql::isKnownIdentifier(name.text, knownFields) || op.kind != Token::Operator)
            return {};
        QString rendered;
        // Numbers are copied as written. Literals are quoted again by sql::quoteLiteral from their
        // unquoted value. A name on the value side is refused.
        if (value.kind == Token::Number)
            rendered = value.text;
        else if (value.kind == Token::Literal)
            rendered = sql::quoteLiteral(value.text);
        else
            return {};
        parts << name.text + QLatin1Char(' ') + op.text + QLatin1Char(' ') + rendered;
        i += 3;
        if (i < tokens.size()) {
            // After a comparison only AND followed by more tokens may come, so a trailing AND
            // refuses.
            if (!isAnd(tokens.at(i)) || i + 1 >= tokens.size())
                return {};
            ++i;
        }
    }
    // "AND COD_EMPL = 25 AND NOM_EMPL = 'ANA'" gives COD_EMPL = 25 AND NOM_EMPL = followed by
    // 'ANA' as quoted by the helper. A filter holding only "AND" gives a null string.
    return parts.isEmpty() ? QString() : parts.join(QStringLiteral(" AND "));
}

} // namespace brisel::hyperlink
