/*
 * Reads a link filter into conditions and writes them back as SQL. parse tokenizes the text and
 * walks the tokens: an optional AND, an optional UPPER( around a known field, an allowed operator,
 * then a quoted, bare-word, numeric or date value. The value is kept both as written text and as a
 * typed QVariant. conditionText rebuilds each condition, re-quoting every non-numeric value.
 * filterCondition chains the two for the Comparison syntax and turns any refusal into an empty
 * result.
 */
#include "ancestors/framework/session/HyperlinkFilter.h"

#include "components/controls/QbeCriteria.h"
#include "platform/core/DateFormat.h"
#include "platform/core/Exceptions.h"
#include "platform/sql/SqlText.h"
#include "platform/sql/SqlTokenizer.h"

#include <QDate>
#include <QRegularExpression>

namespace brisel::hyperlink {

namespace {

using sql::Token;
using sql::TokenKind;

// Every refusal goes through here, so callers can catch a single brisel::Exception type with the
// fixed prefix.
[[noreturn]] void refuse(const QString &why)
{
    throw Exception(QStringLiteral("Filtro de hipervínculo no válido: %1").arg(why));
}

/// A date as the session writes it (digits and separators only) in `format`.
QDate dateIn(const QString &text, const QString &format)
{
    // A blank format accepts no dates at all, and text that qbeIsDateInFormat rejects never
    // reaches the Qt parser.
    if (format.trimmed().isEmpty() || !qbeIsDateInFormat(text, format))
        return {};
    const QString qt = DateFormat(format).toQt();
    QDate d = QDate::fromString(text, qt);
    if (!d.isValid()) {
        // one-digit days and months are taken where the format has separators
        QString loose = qt;
        // A day or month written with one digit, such as 5 instead of 05, fails the strict
        // "dd"/"MM" pattern but parses with "d"/"M".
        loose.replace(QLatin1String("dd"), QLatin1String("d")).replace(QLatin1String("MM"), QLatin1String("M"));
        d = QDate::fromString(text, loose);
    }
    return d;
}

bool isNumber(const QString &text)
{
    // Accepts "12", "-3.", ".5" and "+0.25"; rejects exponents, a second point, and blanks.
    static const QRegularExpression number(QStringLiteral(R"(^[+-]?(\d+\.?\d*|\.\d+)$)"));
    return number.match(text).hasMatch();
}

const QStringList &comparisons()
{
    static const QStringList ops{QStringLiteral("="), QStringLiteral("<>"), QStringLiteral("<"), QStringLiteral(">"),
                                 QStringLiteral("<="), QStringLiteral(">=")};
    return ops;
}

} // namespace

QList<Condition> parse(const QString &filter, const QStringList &knownFields, Syntax syntax, const QString &dateFormat)
{
    // Checked on the raw text so the tokenizer never runs over an oversized filter.
    if (filter.size() > kMaxFilterLength)
        refuse(QStringLiteral("demasiado largo."));
    const sql::Tokens tokens = sql::tokenize(filter);
    if (!tokens.ok())
        refuse(sql::tokenizeErrorText(tokens.error));
    if (!tokens.comments.isEmpty())
        refuse(QStringLiteral("contiene comentarios."));
    // `at` returns null past either end, so every lookahead below is bounds-checked without
    // indexing `t` directly.
    const QList<Token> &t = tokens.tokens;
    int i = 0;
    const auto at = [&](int k) -> const Token * { return k >= 0 && k < t.size() ? &t.at(k) : nullptr; };
    const auto isUpperOpen = [&](int k) {
        return at(k) && at(k)->isKeyword(filter, QLatin1String("UPPER")) && at(k + 1) && at(k + 1)->kind == TokenKind::OpenParen;
    };
    QList<Condition> out;
    while (i < t.size()) {
        // Only the very first condition under the Comparison syntax may omit AND. Equality
        // requires it everywhere, so "COD = 1" alone is refused there.
        if (t.at(i).isKeyword(filter, QLatin1String("AND")))
            ++i;
        else if (!(syntax == Syntax::Comparison && out.isEmpty()))
            refuse(QStringLiteral("se esperaba AND en la posición %1.").arg(t.at(i).begin + 1));
        Condition c;
        if (isUpperOpen(i)) {
            c.upperField = true;
            i += 2;
        }
        // the field, optionally qualified
        int fieldBegin = -1, fieldEnd = -1;
        // Consumes word(.word)* as one field. For "T.COD_EMPL" the span runs from T to COD_EMPL
        // and is sliced from the filter, keeping the original spelling.
        while (at(i) && at(i)->kind == TokenKind::Word) {
            if (fieldBegin < 0)
                fieldBegin = at(i)->begin;
            fieldEnd = at(i)->end;
            if (at(i + 1) && at(i + 1)->kind == TokenKind::Dot) {
                i += 2;
                continue;
            }
            ++i;
            break;
        }
        if (fieldBegin < 0)
            refuse(QStringLiteral("falta el campo."));
        c.field = filter.mid(fieldBegin, fieldEnd - fieldBegin);
        if (!sql::isKnownIdentifier(c.field, knownFields))
            refuse(QStringLiteral("el campo %1 no está en la consulta.").arg(c.field));
        if (c.upperField) {
            if (!at(i) || at(i)->kind != TokenKind::CloseParen)
                refuse(QStringLiteral("falta el paréntesis de UPPER."));
            ++i;
        }
        const QStringList allowed = syntax == Syntax::Comparison ? comparisons() : QStringList{QStringLiteral("=")};
        // The operator must be a single Operator token whose text is exactly one of the allowed
        // ones; anything else, such as LIKE, is refused.
        if (!at(i) || at(i)->kind != TokenKind::Operator || !allowed.contains(at(i)->text(filter).toString()))
            refuse(QStringLiteral("se esperaba %1 después de %2.").arg(syntax == Syntax::Comparison ? QStringLiteral("una comparación")
                                                                                                      : QStringLiteral("="),
                                                                         c.field));
        c.op = at(i)->text(filter).toString();
        ++i;
        if (!at(i))
            refuse(QStringLiteral("falta el valor de %1.").arg(c.field));
        if (isUpperOpen(i)) {
            c.upperValue = true;
            i += 2;
            if (at(i) && at(i)->kind == TokenKind::String) {
                c.text = sql::unquoteLiteral(at(i)->text(filter).toString());
                ++i;
            } else {
                // bare words (blanks kept as written) up to the closing parenthesis
                const int begin = at(i) ? at(i)->begin : -1;
                int end = begin;
                while (at(i) && (at(i)->kind == TokenKind::Word || at(i)->kind == TokenKind::Number)) {
                    end = at(i)->end;
                    ++i;
                }
                if (begin < 0 || end == begin)
                    refuse(QStringLiteral("valor no válido para %1.").arg(c.field));
                c.text = filter.mid(begin, end - begin);
            }
            if (!at(i) || at(i)->kind != TokenKind::CloseParen)
                refuse(QStringLiteral("falta el paréntesis de UPPER."));
            ++i;
        } else if (at(i)->kind == TokenKind::String) {
            c.text = sql::unquoteLiteral(at(i)->text(filter).toString());
            ++i;
        } else {
            // a number or a date: adjacent digits, signs, separators and points
            const int begin = at(i)->begin;
            int end = begin;
            // Only tokens touching the previous one are joined, so "-3.5" is read whole while "10
            // / 5" stops after 10. A value starting with any other token gives empty text and is
            // refused below.
            while (at(i) && at(i)->begin == end
                   && (at(i)->kind == TokenKind::Number || at(i)->kind == TokenKind::Dot || at(i)->isOperator(filter, u"/")
                       || at(i)->isOperator(filter, u"-") || at(i)->isOperator(filter, u"+"))) {
                end = at(i)->end;
                ++i;
            }
            c.text = filter.mid(begin, end - begin);
            // The number test comes first, so digits that would also pass as a date are read as a
            // number.
            if (isNumber(c.text))
                c.kind = Condition::Kind::Number;
            else if (dateIn(c.text, dateFormat).isValid())
                c.kind = Condition::Kind::Date;
            else
                refuse(QStringLiteral("valor no válido para %1.").arg(c.field));
        }
        // Text values, including those inside UPPER, keep Kind::Text and are stored as the string
        // itself.
        switch (c.kind) {
        case Condition::Kind::Number:
            c.value = c.text.toDouble();
            break;
        case Condition::Kind::Date:
            c.value = dateIn(c.text, dateFormat);
            break;
        case Condition::Kind::Text:
            c.value = c.text;
            break;
        }
        out.append(c);
    }
    // Reached when the filter has no tokens, for example blanks only.
    if (out.isEmpty())
        refuse(QStringLiteral("no tiene condiciones."));
    return out;
}

QString conditionText(const Condition &c, const QString &prefix)
{
    // The prefix applies only to unqualified fields: with "C.", COD_EMPL = 25 becomes "C.COD_EMPL
    // = 25", while "T.COD_EMPL" is kept as written.
    QString field = c.field.contains(QLatin1Char('.')) ? c.field : prefix + c.field;
    if (c.upperField)
        field = QStringLiteral("UPPER(") + field + QLatin1Char(')');
    // Numbers are written as their validated text without quotes; texts and dates are quoted again
    // through sql::quoteLiteral.
    QString value = c.kind == Condition::Kind::Number ? c.text : sql::quoteLiteral(c.text);
    if (c.upperValue)
        value = QStringLiteral("UPPER(") + value + QLatin1Char(')');
    return field + QLatin1Char(' ') + c.op + QLatin1Char(' ') + value;
}

QString filterCondition(const QString &filter, const QStringList &knownFields, const QString &dateFormat)
{
    if (filter.trimmed().isEmpty())
        return {};
    QList<Condition> conditions;
    try {
        conditions = parse(filter, knownFields, Syntax::Comparison, dateFormat);
    } catch (const Exception &) {
        return {};
    }
    QStringList parts;
    for (const Condition &c : std::as_const(conditions))
        parts << conditionText(c);
    // The result never starts with AND, even when the filter did.
    return parts.join(QStringLiteral(" AND "));
}

} // namespace brisel::hyperlink
