/*
 * Evaluates report expressions with a recursive-descent Parser that computes values as it reads,
 * building no tree. expr handles + and −, term handles * and /, unary handles signs, and primary
 * handles literals, parentheses, field references, function calls and names resolved through the
 * ExpressionContext. Integer arithmetic stays in qint64 until it overflows and then falls back to
 * double, while division always yields a double. valueToText renders values for display.
 * expandText replaces each bracketed part of a text with the result of a callback, and
 * expressionsIn reuses it to collect those parts instead.
 */
#include "platform/report/ReportExpression.h"

#include "platform/core/FormatSettings.h"
#include "platform/report/ReportLimits.h"

#include <cmath>
#include <limits>

namespace brisel::report {

namespace {

// Being [[noreturn]] lets non-void parsing functions end on a call to fail.
[[noreturn]] void fail(const QString &reason) { throw ReportError(reason); }

// Bool is not a number here; numeric converts it separately.
bool isNumber(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Int: case QMetaType::UInt: case QMetaType::LongLong: case QMetaType::ULongLong:
    case QMetaType::Double: case QMetaType::Float: case QMetaType::Short: case QMetaType::UShort:
    case QMetaType::Long: case QMetaType::ULong: case QMetaType::Char: case QMetaType::SChar: case QMetaType::UChar:
        return true;
    default:
        return false;
    }
}

// Every numeric type except Double and Float counts as integral, including the char types.
bool isIntegral(const QVariant &v)
{
    return isNumber(v) && v.typeId() != QMetaType::Double && v.typeId() != QMetaType::Float;
}

bool isText(const QVariant &v)
{
    return v.typeId() == QMetaType::QString || v.typeId() == QMetaType::QChar;
}

class Parser {
public:
    // m_s is a reference to the caller's text, so the Parser must not outlive that string;
    // evaluateExpression uses it within a single call.
    Parser(const QString &text, ExpressionContext &ctx) : m_s(text), m_ctx(ctx) {}

    QVariant run()
    {
        // The length limit is checked before any character is read.
        if (m_s.size() > kMaxExpressionLength)
            fail(QStringLiteral("expresión demasiado larga"));
        skipSpace();
        if (atEnd())
            fail(QStringLiteral("expresión vacía"));
        QVariant v = expr();
        skipSpace();
        if (!atEnd())
            fail(QStringLiteral("texto inesperado en la posición %1: \"%2\"").arg(m_i + 1).arg(m_s.mid(m_i, 20)));
        return v;
    }

private:
    // Counts nesting levels through expr, unary and call, releasing each level on return or on a
    // throw. Nesting stops with an error past kMaxExpressionDepth levels.
    struct DepthGuard {
        Parser &p;
        explicit DepthGuard(Parser &parser) : p(parser)
        {
            if (++p.m_depth > kMaxExpressionDepth)
                fail(QStringLiteral("expresión anidada demasiado profunda"));
        }
        ~DepthGuard() { --p.m_depth; }
    };

    bool atEnd() const { return m_i >= m_s.size(); }
    // At the end, peek returns a null QChar, which matches none of the characters the parser looks
    // for.
    QChar peek() const { return atEnd() ? QChar() : m_s.at(m_i); }
    void skipSpace()
    {
        while (!atEnd() && m_s.at(m_i).isSpace())
            ++m_i;
    }
    bool accept(QChar c)
    {
        skipSpace();
        if (peek() == c) {
            ++m_i;
            return true;
        }
        return false;
    }
    void expect(QChar c)
    {
        if (!accept(c))
            fail(atEnd() ? QStringLiteral("se esperaba \"%1\" al final").arg(c)
                         : QStringLiteral("se esperaba \"%1\" en la posición %2").arg(c).arg(m_i + 1));
    }

    static bool identStart(QChar c) { return c.isLetter() || c == QLatin1Char('_'); }
    // '#' may appear inside a name but cannot start one.
    static bool identPart(QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('#'); }

    QString identifier()
    {
        skipSpace();
        if (!identStart(peek()))
            fail(atEnd() ? QStringLiteral("falta un nombre al final") : QStringLiteral("se esperaba un nombre en la posición %1").arg(m_i + 1));
        const int start = m_i;
        while (!atEnd() && identPart(m_s.at(m_i)))
            ++m_i;
        return m_s.mid(start, m_i - start);
    }

    // For example, 'it''s' yields it's, with the cursor left just after the closing quote.
    QString quoted(QChar quote)
    {
        // at the opening quote; a doubled quote stands for one
        ++m_i;
        QString out;
        while (true) {
            if (atEnd())
                fail(QStringLiteral("texto sin cerrar"));
            const QChar c = m_s.at(m_i++);
            if (c == quote) {
                if (peek() == quote) {
                    out += quote;
                    ++m_i;
                    continue;
                }
                return out;
            }
            out += c;
        }
    }

    /// After "DS." : "FIELD" or FIELD.
    QString fieldName()
    {
        skipSpace();
        if (peek() == QLatin1Char('"')) {
            const QString f = quoted(QLatin1Char('"'));
            if (f.isEmpty())
                fail(QStringLiteral("nombre de campo vacío"));
            return f;
        }
        return identifier();
    }

    // The loop makes these operators left-associative: 10 - 3 - 2 is (10 - 3) - 2 = 5.
    QVariant expr()
    {
        DepthGuard g(*this);
        QVariant left = term();
        while (true) {
            skipSpace();
            const QChar c = peek();
            if (c != QLatin1Char('+') && c != QLatin1Char('-'))
                return left;
            ++m_i;
            const QVariant right = term();
            left = binary(c, left, right);
        }
    }

    // Because term reads unary operands, * and / bind tighter than + and −: 2 + 3 * 4 is 14.
    QVariant term()
    {
        QVariant left = unary();
        while (true) {
            skipSpace();
            const QChar c = peek();
            if (c != QLatin1Char('*') && c != QLatin1Char('/'))
                return left;
            ++m_i;
            const QVariant right = unary();
            left = binary(c, left, right);
        }
    }

    // Signs nest, so --5 is 5. A unary sign applies numeric coercion, so -'a' fails and +NULL
    // gives 0.
    QVariant unary()
    {
        DepthGuard g(*this);
        skipSpace();
        if (peek() == QLatin1Char('-') || peek() == QLatin1Char('+')) {
            const QChar sign = m_s.at(m_i++);
            const QVariant v = unary();
            if (sign == QLatin1Char('+'))
                return numeric(v, QStringLiteral("+"));
            const QVariant n = numeric(v, QStringLiteral("-"));
            // The smallest qint64 has no positive counterpart in qint64, so negating it goes
            // through double.
            if (isIntegral(n) && n.toLongLong() != std::numeric_limits<qint64>::min())
                return -n.toLongLong();
            return -n.toDouble();
        }
        return primary();
    }

    QVariant primary()
    {
        skipSpace();
        if (atEnd())
            fail(QStringLiteral("expresión incompleta"));
        const QChar c = peek();
        if (c == QLatin1Char('(')) {
            ++m_i;
            QVariant v = expr();
            expect(QLatin1Char(')'));
            return v;
        }
        if (c == QLatin1Char('\''))
            return quoted(QLatin1Char('\''));
        // A leading dot followed by a digit, as in .5, also starts a number.
        if (c.isDigit() || (c == QLatin1Char('.') && m_i + 1 < m_s.size() && m_s.at(m_i + 1).isDigit()))
            return number();
        // A field reference in angle brackets: <DS.FIELD> or <DS."FIELD">.
        if (c == QLatin1Char('<')) {
            ++m_i;
            const QString ds = identifier();
            expect(QLatin1Char('.'));
            const QString f = fieldName();
            expect(QLatin1Char('>'));
            return m_ctx.fieldValue(ds, f);
        }
        if (identStart(c)) {
            const QString name = identifier();
            skipSpace();
            // NAME.FIELD, without brackets, is also a field reference.
            if (peek() == QLatin1Char('.')) {
                ++m_i;
                return m_ctx.fieldValue(name, fieldName());
            }
            // A name followed by '(' is a function call; call consumes the parenthesis itself.
            if (peek() == QLatin1Char('('))
                return call(name);
            QVariant v;
            if (!m_ctx.nameValue(name, v))
                fail(QStringLiteral("nombre desconocido: %1").arg(name));
            return v;
        }
        fail(QStringLiteral("carácter inesperado \"%1\" en la posición %2").arg(c).arg(m_i + 1));
    }

    // Scans digits with at most one dot, placed before any exponent, plus one exponent whose
    // optional sign must be followed by a digit. 1.5e-3 is taken whole, while 1.2.3 stops at the
    // second dot and the rest then fails as unexpected text.
    QVariant number()
    {
        const int start = m_i;
        bool dot = false, exp = false;
        while (!atEnd()) {
            const QChar c = m_s.at(m_i);
            if (c.isDigit()) {
                ++m_i;
            } else if (c == QLatin1Char('.') && !dot && !exp) {
                dot = true;
                ++m_i;
            } else if ((c == QLatin1Char('e') || c == QLatin1Char('E')) && !exp) {
                exp = true;
                ++m_i;
                if (peek() == QLatin1Char('+') || peek() == QLatin1Char('-'))
                    ++m_i;
                if (!peek().isDigit())
                    fail(QStringLiteral("número no válido"));
            } else {
                break;
            }
        }
        const QString t = m_s.mid(start, m_i - start);
        bool ok = false;
        // A plain digit string becomes a qint64. One too large for that type, such as
        // 99999999999999999999, falls through to double.
        if (!dot && !exp) {
            const qint64 n = t.toLongLong(&ok);
            if (ok)
                return n;
        }
        const double d = t.toDouble(&ok);
        // A literal such as 1e999 parses to infinity and is rejected.
        if (!ok || !std::isfinite(d))
            fail(QStringLiteral("número no válido: %1").arg(t));
        return d;
    }

    // The function is looked up before its arguments are parsed, so an unknown name fails at once.
    // At most kMaxCallArguments arguments are accepted, and the count is checked against
    // argumentCount only after all of them are parsed.
    QVariant call(const QString &name)
    {
        DepthGuard g(*this);
        const ReportFunction *fn = m_ctx.function(name);
        if (!fn)
            fail(QStringLiteral("función desconocida: %1").arg(name));
        expect(QLatin1Char('('));
        QVariantList args;
        if (!accept(QLatin1Char(')'))) {
            do {
                if (args.size() >= kMaxCallArguments)
                    fail(QStringLiteral("demasiados argumentos en %1").arg(name));
                args << expr();
            } while (accept(QLatin1Char(',')));
            expect(QLatin1Char(')'));
        }
        if (args.size() != fn->argumentCount)
            fail(QStringLiteral("%1 espera %2 argumento(s) y recibió %3").arg(fn->name).arg(fn->argumentCount).arg(args.size()));
        if (!fn->call)
            fail(QStringLiteral("la función %1 no tiene implementación").arg(fn->name));
        // Exceptions thrown by the function are rethrown as ReportError, with the function's name
        // in front of their message.
        try {
            return fn->call(args);
        } catch (const brisel::Exception &e) {
            fail(QStringLiteral("%1: %2").arg(fn->name, e.message()));
        } catch (const std::exception &e) {
            fail(QStringLiteral("%1: %2").arg(fn->name, QString::fromLocal8Bit(e.what())));
        }
    }

    // NULL becomes 0 and a Bool becomes 0 or 1, while numbers keep integral or double form. Text,
    // dates and any other type fail, naming the operator.
    static QVariant numeric(const QVariant &v, const QString &op)
    {
        if (v.isNull())
            return qint64(0);
        if (isNumber(v))
            return isIntegral(v) ? QVariant(v.toLongLong()) : QVariant(v.toDouble());
        if (v.typeId() == QMetaType::Bool)
            return qint64(v.toBool() ? 1 : 0);
        fail(QStringLiteral("el operador %1 no se aplica a \"%2\"").arg(op, valueToText(v)));
    }

    static QVariant binary(QChar op, const QVariant &a, const QVariant &b)
    {
        // A + with a text operand on either side joins the display texts: 'N' + 5 gives N5. Every
        // other case coerces both sides to numbers.
        if (op == QLatin1Char('+') && (isText(a) || isText(b)))
            return valueToText(a) + valueToText(b);
        const QVariant x = numeric(a, QString(op));
        const QVariant y = numeric(b, QString(op));
        // Division always works in double and fails on a zero divisor: 7 / 2 gives 3.5.
        if (op == QLatin1Char('/')) {
            if (y.toDouble() == 0.0)
                fail(QStringLiteral("división por cero"));
            return x.toDouble() / y.toDouble();
        }
        if (isIntegral(x) && isIntegral(y)) {
            const qint64 p = x.toLongLong(), q = y.toLongLong();
            qint64 r = 0;
            bool overflow = false;
            switch (op.unicode()) {
            case '+': overflow = __builtin_add_overflow(p, q, &r); break;
            case '-': overflow = __builtin_sub_overflow(p, q, &r); break;
            default: overflow = __builtin_mul_overflow(p, q, &r); break;
            }
            // On overflow, as in 9223372036854775807 + 1, the operation is redone in double below.
            if (!overflow)
                return r;
        }
        const double p = x.toDouble(), q = y.toDouble();
        double r = 0;
        switch (op.unicode()) {
        case '+': r = p + q; break;
        case '-': r = p - q; break;
        default: r = p * q; break;
        }
        // A double result that is infinite or NaN fails instead of being returned.
        if (!std::isfinite(r))
            fail(QStringLiteral("resultado fuera de rango"));
        return r;
    }

    const QString &m_s;
    ExpressionContext &m_ctx;
    int m_i = 0;
    int m_depth = 0;
};

/// Index of the "]" that closes the "[" at `open`, skipping quoted parts; -1 when there is none.
int closingBracket(const QString &text, int open)
{
    QChar quote;
    // A quote opens a quoted stretch and only the same quote closes it, so in [a + ']'] the first
    // ] is skipped.
    for (int i = open + 1; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            quote = c;
        } else if (c == QLatin1Char(']')) {
            return i;
        }
    }
    return -1;
}

} // namespace

QVariant evaluateExpression(const QString &expression, ExpressionContext &context)
{
    return Parser(expression, context).run();
}

// Null, invalid and byte-array values all give empty text.
QString valueToText(const QVariant &value, const QString &displayFormat)
{
    if (value.isNull() || !value.isValid())
        return {};
    switch (value.typeId()) {
    case QMetaType::QDate:
        return displayFormat.isEmpty() ? DateToStr(value.toDate()) : FormatDateTime(displayFormat, value.toDate());
    case QMetaType::QDateTime:
        return displayFormat.isEmpty() ? DateTimeToStr(value.toDateTime()) : FormatDateTime(displayFormat, value.toDateTime());
    case QMetaType::QTime:
        return displayFormat.isEmpty() ? TimeToStr(value.toTime())
                                       : FormatDateTime(displayFormat, QDateTime(QDate(1899, 12, 30), value.toTime()));
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case QMetaType::QByteArray:
        return {};
    default:
        break;
    }
    if (isNumber(value)) {
        // With a format, every number, integral or not, is passed to FormatFloat as a double.
        if (!displayFormat.isEmpty())
            return FormatFloat(displayFormat, value.toDouble());
        if (isIntegral(value))
            return QString::number(value.toLongLong());
        return FloatToStr(value.toDouble());
    }
    return value.toString();
}

// Copies the text outside brackets and replaces each bracketed part with evaluate's result. An
// unmatched [ stops expansion, and the rest is copied as it is: 'A [x] B [y', with x giving 1,
// becomes 'A 1 B [y'.
QString expandText(const QString &text, const std::function<QString(const QString &)> &evaluate)
{
    QString out;
    int i = 0;
    while (i < text.size()) {
        const int open = text.indexOf(QLatin1Char('['), i);
        if (open < 0)
            break;
        const int close = closingBracket(text, open);
        if (close < 0)
            break;
        out += QStringView(text).mid(i, open - i);
        out += evaluate(text.mid(open + 1, close - open - 1));
        i = close + 1;
    }
    out += QStringView(text).mid(i);
    return out;
}

// Runs the expansion with a callback that records each bracketed part in order and returns empty
// text; the expanded string is discarded.
QStringList expressionsIn(const QString &text)
{
    QStringList out;
    expandText(text, [&](const QString &e) {
        out << e;
        return QString();
    });
    return out;
}

} // namespace brisel::report
