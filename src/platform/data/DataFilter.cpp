/*
 * Turns a filter expression into a tree of nested closures, built once and run per record with a
 * callback that yields a field's value. The lexer keeps one token of lookahead, and the
 * recursive-descent parser reads it with OR binding loosest, then AND, then NOT, then comparisons
 * and parenthesised groups. Field names are looked up in the dataset at parse time, so each
 * closure holds the Field pointer and asks the callback only for its value. Any syntax error or
 * unknown field throws DatabaseError.
 */
#include "platform/data/DataFilter.h"

#include "platform/core/Exceptions.h"
#include "platform/data/DataSet.h"
#include "platform/data/DataValues.h"

namespace brisel {

namespace {

enum class Tok { End, Name, Number, Text, LParen, RParen, Op, And, Or, Not, Is, Null };

struct Token {
    Tok kind = Tok::End;
    QString text;
};

class Lexer {
public:
    // Reading the first token here means peek is valid as soon as the lexer is built; an exhausted
    // input shows as the default End token.
    explicit Lexer(const QString &s) : m_s(s) { advance(); }
    const Token &peek() const { return m_tok; }
    Token take()
    {
        Token t = m_tok;
        advance();
        return t;
    }

private:
    // Skips whitespace and replaces m_tok with the next token; at the end of the text m_tok is
    // left as End.
    void advance()
    {
        while (m_i < m_s.size() && m_s.at(m_i).isSpace())
            ++m_i;
        m_tok = Token{};
        if (m_i >= m_s.size())
            return;
        const QChar c = m_s.at(m_i);
        if (c == u'(') { m_tok = {Tok::LParen, QStringLiteral("(")}; ++m_i; return; }
        if (c == u')') { m_tok = {Tok::RParen, QStringLiteral(")")}; ++m_i; return; }
        if (c == u'=' ) { m_tok = {Tok::Op, QStringLiteral("=")}; ++m_i; return; }
        // Two-character operators are "<=", ">=", "<>" and "!=". A lone "!" is refused, and "!="
        // is stored as "<>" so the evaluator has only one spelling of inequality.
        if (c == u'<' || c == u'>' || c == u'!') {
            QString op(c);
            ++m_i;
            if (m_i < m_s.size() && (m_s.at(m_i) == u'=' || (c == u'<' && m_s.at(m_i) == u'>'))) {
                op += m_s.at(m_i);
                ++m_i;
            }
            if (op == QLatin1String("!"))
                throw DatabaseError(QStringLiteral("Filter expression incorrectly terminated"));
            m_tok = {Tok::Op, op == QLatin1String("!=") ? QStringLiteral("<>") : op};
            return;
        }
        // Either quote may delimit a string, and a doubled quote inside stands for one: 'O''Brien'
        // yields O'Brien. Reaching the end of the text before the closing quote throws.
        if (c == u'\'' || c == u'"') {
            QString text;
            ++m_i;
            for (;;) {
                if (m_i >= m_s.size())
                    throw DatabaseError(QStringLiteral("Unterminated string constant"));
                if (m_s.at(m_i) == c) {
                    if (m_i + 1 < m_s.size() && m_s.at(m_i + 1) == c) {
                        text += c;
                        m_i += 2;
                        continue;
                    }
                    ++m_i;
                    break;
                }
                text += m_s.at(m_i++);
            }
            m_tok = {Tok::Text, text};
            return;
        }
        // Bracketed names allow spaces or keywords in a field name: [Order Date] gives the Name
        // token "Order Date". Everything up to the first ']' is taken as the name.
        if (c == u'[') {
            const qsizetype end = m_s.indexOf(u']', m_i + 1);
            if (end < 0)
                throw DatabaseError(QStringLiteral("Filter expression incorrectly terminated"));
            m_tok = {Tok::Name, m_s.mid(m_i + 1, end - m_i - 1)};
            m_i = end + 1;
            return;
        }
        // A number starts with a digit, or with '-' or '.' followed directly by a digit, so "-5"
        // is one token while "- 5" throws because a lone '-' matches no rule.
        if (c.isDigit() || ((c == u'-' || c == u'.') && m_i + 1 < m_s.size() && m_s.at(m_i + 1).isDigit())) {
            const qsizetype start = m_i++;
            while (m_i < m_s.size() && (m_s.at(m_i).isDigit() || m_s.at(m_i) == u'.'))
                ++m_i;
            m_tok = {Tok::Number, m_s.mid(start, m_i - start)};
            return;
        }
        // Words may contain dots. AND, OR, NOT, IS and NULL are matched case-insensitively; TRUE
        // and FALSE stay Name tokens and parseOperand handles them.
        if (c.isLetter() || c == u'_') {
            const qsizetype start = m_i;
            while (m_i < m_s.size() && (m_s.at(m_i).isLetterOrNumber() || m_s.at(m_i) == u'_' || m_s.at(m_i) == u'.'))
                ++m_i;
            const QString word = m_s.mid(start, m_i - start);
            const QString up = word.toUpper();
            if (up == QLatin1String("AND")) m_tok = {Tok::And, word};
            else if (up == QLatin1String("OR")) m_tok = {Tok::Or, word};
            else if (up == QLatin1String("NOT")) m_tok = {Tok::Not, word};
            else if (up == QLatin1String("IS")) m_tok = {Tok::Is, word};
            else if (up == QLatin1String("NULL")) m_tok = {Tok::Null, word};
            else m_tok = {Tok::Name, word};
            return;
        }
        throw DatabaseError(QStringLiteral("Filter expression incorrectly terminated"));
    }

    QString m_s;
    qsizetype m_i = 0;
    Token m_tok;
};

using Operand = std::function<QVariant(const DataFilter::ValueOf &)>;

class Parser {
public:
    Parser(const QString &text, const DataSet &ds) : m_lex(text), m_ds(ds) {}

    // The whole text must be consumed, so "A = 1 B" throws on the leftover B.
    DataFilter::Predicate parseAll()
    {
        auto p = parseOr();
        if (m_lex.peek().kind != Tok::End)
            throw DatabaseError(QStringLiteral("Filter expression incorrectly terminated"));
        return p;
    }

private:
    // Chains are left-associative: a OR b OR c becomes (a||b)||c, and evaluation short-circuits on
    // the first true operand.
    DataFilter::Predicate parseOr()
    {
        auto left = parseAnd();
        while (m_lex.peek().kind == Tok::Or) {
            m_lex.take();
            auto right = parseAnd();
            left = [left, right](const DataFilter::ValueOf &v) { return left(v) || right(v); };
        }
        return left;
    }
    DataFilter::Predicate parseAnd()
    {
        auto left = parseNot();
        while (m_lex.peek().kind == Tok::And) {
            m_lex.take();
            auto right = parseNot();
            left = [left, right](const DataFilter::ValueOf &v) { return left(v) && right(v); };
        }
        return left;
    }
    DataFilter::Predicate parseNot()
    {
        // NOT recurses into itself, so NOT NOT x is allowed. It binds tighter than AND, so NOT a
        // AND b means (NOT a) AND b.
        if (m_lex.peek().kind == Tok::Not) {
            m_lex.take();
            auto inner = parseNot();
            return [inner](const DataFilter::ValueOf &v) { return !inner(v); };
        }
        return parseComparison();
    }
    DataFilter::Predicate parseComparison()
    {
        // A parenthesised group is a whole predicate, not an operand, so "(A) = 1" leaves "= 1"
        // unread and parseAll throws.
        if (m_lex.peek().kind == Tok::LParen) {
            m_lex.take();
            auto inner = parseOr();
            if (m_lex.take().kind != Tok::RParen)
                throw DatabaseError(QStringLiteral("Filter expression incorrectly terminated"));
            return inner;
        }
        // The left field is kept so that a text literal on the right can be converted to that
        // field's type in parseOperand.
        const Field *leftField = nullptr;
        Operand left = parseOperand(&leftField);
        const Token t = m_lex.peek();
        if (t.kind == Tok::Is) {
            m_lex.take();
            bool negate = false;
            if (m_lex.peek().kind == Tok::Not) {
                m_lex.take();
                negate = true;
            }
            if (m_lex.take().kind != Tok::Null)
                throw DatabaseError(QStringLiteral("Filter expression incorrectly terminated"));
            return [left, negate](const DataFilter::ValueOf &v) { return isNullValue(left(v)) != negate; };
        }
        if (t.kind != Tok::Op)
            throw DatabaseError(QStringLiteral("Filter expression incorrectly terminated"));
        m_lex.take();
        const QString op = t.text;
        const Field *rightField = nullptr;
        bool rightWildcard = false;
        Operand right = parseOperand(&rightField, leftField, &rightWildcard);
        // When either side is null, only "<>" can be true, and only when exactly one side is null.
        // So A = NULL is always false, while A <> NULL is true for every non-null A.
        return [left, right, op, rightWildcard](const DataFilter::ValueOf &v) {
            const QVariant a = left(v), b = right(v);
            if (isNullValue(a) || isNullValue(b))
                return op == QLatin1String("<>") ? isNullValue(a) != isNullValue(b) : false;
            // A trailing '*' turns "=" into a prefix test: A = 'ab*' accepts "abc" and "ab". With
            // other operators the star is still stripped, and the remaining text is compared
            // normally.
            if (rightWildcard && (op == QLatin1String("=") || op == QLatin1String("<>"))) {
                const bool m = a.toString().startsWith(b.toString());
                return op == QLatin1String("=") ? m : !m;
            }
            const int c = compareValues(a, b);
            if (op == QLatin1String("=")) return c == 0;
            if (op == QLatin1String("<>")) return c != 0;
            if (op == QLatin1String("<")) return c < 0;
            if (op == QLatin1String(">")) return c > 0;
            if (op == QLatin1String("<=")) return c <= 0;
            return c >= 0;
        };
    }

    // fieldOut is set only when a Name resolves to a field. `other` is the field on the opposite
    // side. `wildcard` is passed only for the right operand, so a '*' in left-hand text stays
    // literal.
    Operand parseOperand(const Field **fieldOut, const Field *other = nullptr, bool *wildcard = nullptr)
    {
        const Token t = m_lex.take();
        switch (t.kind) {
        case Tok::Name: {
            const QString up = t.text.toUpper();
            // TRUE and FALSE are checked before the field lookup, so even [True] gives a boolean
            // constant rather than a field.
            if (up == QLatin1String("TRUE") || up == QLatin1String("FALSE")) {
                const QVariant b(up == QLatin1String("TRUE"));
                return [b](const DataFilter::ValueOf &) { return b; };
            }
            const Field *f = m_ds.findField(t.text);
            if (!f)
                throw DatabaseError(QStringLiteral("Field '%1' not found").arg(t.text));
            *fieldOut = f;
            return [f](const DataFilter::ValueOf &v) { return v(f); };
        }
        // The literal becomes an integer when the whole token parses as qlonglong, otherwise a
        // double: "42" becomes 42 and "1.5" becomes 1.5.
        case Tok::Number: {
            bool ok = false;
            QVariant n;
            const qlonglong i = t.text.toLongLong(&ok);
            if (ok)
                n = i;
            else
                n = t.text.toDouble();
            return [n](const DataFilter::ValueOf &) { return n; };
        }
        case Tok::Text: {
            QString text = t.text;
            if (wildcard && text.endsWith(u'*')) {
                text.chop(1);
                *wildcard = true;
                const QVariant s(text);
                return [s](const DataFilter::ValueOf &) { return s; };
            }
            QVariant value(text);
            // Text compared with a non-blob field is converted through that field's
            // canonicalValue, so a numeric field compared with '12' gets the number 12. If the
            // conversion throws, the literal stays text.
            if (other && !other->isBlob()) {
                try {
                    value = other->canonicalValue(QVariant(text));
                } catch (const Exception &) {
                    // compared as text
                }
            }
            return [value](const DataFilter::ValueOf &) { return value; };
        }
        // NULL as an operand is an invalid QVariant, so any comparison with it follows the null
        // rule in the evaluator, not compareValues.
        case Tok::Null:
            return [](const DataFilter::ValueOf &) { return QVariant(); };
        default:
            throw DatabaseError(QStringLiteral("Filter expression incorrectly terminated"));
        }
    }

    Lexer m_lex;
    const DataSet &m_ds;
};

} // namespace

// A blank or whitespace-only text leaves the predicate empty, and accepts then returns true for
// every record.
DataFilter DataFilter::parse(const QString &text, const DataSet &dataSet)
{
    DataFilter f;
    if (text.trimmed().isEmpty())
        return f;
    Parser p(text, dataSet);
    f.m_predicate = p.parseAll();
    return f;
}

} // namespace brisel
