#include "components/controls/QbeCriteria.h"

#include "platform/core/FormatSettings.h"
#include "platform/sql/CriteriaLimits.h"
#include "platform/sql/SqlText.h"

#include <QAbstractItemModel>
#include <QDate>
#include <QRegularExpression>
#include <QSet>
#include <QTime>

using namespace brisel::sql;

QbeCriterionError::QbeCriterionError(int row, const QString &description, const QString &reason)
    : brisel::Exception(row > 0 ? QStringLiteral("Criterio no válido en la fila %1 (%2): %3").arg(row).arg(description, reason)
                                : QStringLiteral("Ordenamiento no válido (%1): %2").arg(description, reason)),
      m_row(row), m_reason(reason)
{
}

QbeCriterionError::QbeCriterionError(const QString &message, int row, const QString &reason)
    : brisel::Exception(message), m_row(row), m_reason(reason)
{
}

QbeCriterionError QbeCriterionError::filter(int row, const QString &caption, const QString &reason)
{
    return QbeCriterionError(QStringLiteral("Filtro no válido en la fila %1 (%2): %3").arg(row).arg(caption, reason), row, reason);
}

QList<QbeCriteriaRow> qbeRowsFromModel(const QAbstractItemModel &model, int firstRow)
{
    QList<QbeCriteriaRow> rows;
    for (int r = firstRow; r < model.rowCount(); ++r) {
        auto cell = [&](int c) { return c < model.columnCount() ? model.data(model.index(r, c)).toString() : QString(); };
        rows.append({cell(0), cell(1), cell(2), cell(3)});
    }
    return rows;
}

namespace {

// Words refused inside expr(...) even when everything else passes: the old screen, kept as a second
// line for the one form that carries free expressions.
const char *const kScreenedWords[] = {"SELECT", "INSERT", "DELETE", "UPDATE", "CREATE", "ALTER", "MODIFY", "DROP", "GRANT"};
// Functions an expression may call.
const char *const kExpressionFunctions[] = {"UPPER", "LOWER", "TRIM", "LTRIM", "RTRIM", "SUBSTR", "SUBSTRING",
                                             "LENGTH", "COALESCE", "ABS", "ROUND", "TO_CHAR", "TO_DATE"};
// Operator words an expression may use.
const char *const kExpressionWords[] = {"AND", "OR", "NOT", "IN", "IS", "NULL", "LIKE", "BETWEEN", "TRUE", "FALSE"};

bool inList(QStringView word, std::initializer_list<const char *> list)
{
    for (const char *w : list) {
        if (word.compare(QLatin1String(w), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

template <size_t N>
bool inArray(QStringView word, const char *const (&list)[N])
{
    for (const char *w : list) {
        if (word.compare(QLatin1String(w), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

bool isDigit(QChar c) { return c >= u'0' && c <= u'9'; }

// A number as the user may type it: SQL form, or with the locale's decimal separator. `sqlForm`
// receives it with a "." as decimal point.
bool parseNumber(const QString &text, QString *sqlForm = nullptr)
{
    static const QRegularExpression number(QStringLiteral("^[+-]?(\\d+(\\.\\d*)?|\\.\\d+)([eE][+-]?\\d+)?$"));
    if (number.match(text).hasMatch()) {
        if (sqlForm)
            *sqlForm = text;
        return true;
    }
    const QChar decimal = brisel::formatSettings().decimalSeparator;
    if (decimal.isNull() || decimal == u'.' || text.contains(u'.') || text.count(decimal) != 1)
        return false;
    QString converted = text;
    converted.replace(decimal, u'.');
    if (!number.match(converted).hasMatch())
        return false;
    if (sqlForm)
        *sqlForm = converted;
    return true;
}

struct RowContext {
    int row = 0;
    QString description;
    QString type;        // upper-cased type letter
    QString field;       // F: the field reference as written into the condition
    QString column3;     // the grid's field reference as it stands
    QString dateFormat;
};

[[noreturn]] void refuse(const RowContext &ctx, const QString &reason)
{
    throw QbeCriterionError(ctx.row, ctx.description, reason);
}

// Tokens of a criterion, refusing text that is not whole or could reach past its own condition.
Tokens criterionTokens(const RowContext &ctx, const QString &text)
{
    Tokens tokens = tokenize(text);
    if (!tokens.ok())
        refuse(ctx, tokenizeErrorText(tokens.error));
    if (!tokens.comments.isEmpty())
        refuse(ctx, QStringLiteral("no se permiten comentarios"));
    for (const Token &t : std::as_const(tokens.tokens)) {
        switch (t.kind) {
        case TokenKind::Semicolon:
            refuse(ctx, QStringLiteral("no se permite \";\""));
        case TokenKind::Parameter:
            refuse(ctx, QStringLiteral("no se permiten parámetros (%1)").arg(t.text(text)));
        case TokenKind::Other:
            refuse(ctx, QStringLiteral("carácter no permitido: %1").arg(t.text(text)));
        default:
            break;
        }
    }
    return tokens;
}

// The forms in which the user types the operator:
//   criterion := predicate { (AND | OR) term }
//   term      := field predicate | "(" field predicate { (AND | OR) term } ")"
//   predicate := compare value | IS [NOT] NULL | [NOT] IN "(" value {"," value} ")"
//              | [NOT] BETWEEN value AND value | [NOT] LIKE 'pattern'
// where field is the row's own field reference and a value is a literal.
class OperatorCriterion {
public:
    OperatorCriterion(const RowContext &ctx, const QString &text)
        : m_ctx(ctx), m_text(text), m_tokens(criterionTokens(ctx, text).tokens)
    {
    }

    void check()
    {
        predicate();
        while (!atEnd()) {
            if (!isKeyword("AND") && !isKeyword("OR"))
                refuse(m_ctx, QStringLiteral("se esperaba AND u OR en lugar de \"%1\"").arg(current()));
            ++m_pos;
            term();
        }
    }

private:
    bool atEnd() const { return m_pos >= m_tokens.size(); }
    const Token &tok() const { return m_tokens.at(m_pos); }
    QString current() const { return atEnd() ? QString() : tok().text(m_text).toString(); }
    bool isKeyword(const char *kw) const { return !atEnd() && tok().isKeyword(m_text, QLatin1String(kw)); }
    bool isKind(TokenKind k) const { return !atEnd() && tok().kind == k; }
    void expectKind(TokenKind k, const QString &what)
    {
        if (!isKind(k))
            refuse(m_ctx, QStringLiteral("se esperaba %1").arg(what));
        ++m_pos;
    }

    void term()
    {
        if (isKind(TokenKind::OpenParen)) {
            // The nesting was checked before parsing; this keeps the recursion bounded on its own.
            if (++m_depth > brisel::sql::maxCriterionDepth())
                refuse(m_ctx, QStringLiteral("el criterio anida más de %1 paréntesis").arg(brisel::sql::maxCriterionDepth()));
            ++m_pos;
            field();
            predicate();
            while (isKeyword("AND") || isKeyword("OR")) {
                ++m_pos;
                term();
            }
            expectKind(TokenKind::CloseParen, QStringLiteral("\")\""));
            --m_depth;
            return;
        }
        field();
        predicate();
    }

    // The row's own field reference, as the grid shows it, as qualified, or by its column name.
    void field()
    {
        const int begin = m_pos;
        if (!isKind(TokenKind::Word) && !isKind(TokenKind::QuotedIdentifier))
            refuse(m_ctx, QStringLiteral("después de AND / OR debe seguir el campo %1").arg(m_ctx.field));
        ++m_pos;
        while (isKind(TokenKind::Dot) && m_pos + 1 < m_tokens.size()) {
            m_pos += 2;
        }
        const QString name = m_text.mid(m_tokens.at(begin).begin, m_tokens.at(m_pos - 1).end - m_tokens.at(begin).begin);
        QStringList accepted{m_ctx.field, m_ctx.column3};
        if (isValidQualifiedIdentifier(m_ctx.column3))
            accepted << m_ctx.column3.mid(m_ctx.column3.lastIndexOf(u'.') + 1);
        for (const QString &a : std::as_const(accepted)) {
            if (name.compare(a, Qt::CaseInsensitive) == 0)
                return;
        }
        refuse(m_ctx, QStringLiteral("después de AND / OR debe seguir el campo %1, no \"%2\"").arg(m_ctx.field, name));
    }

    void predicate()
    {
        if (atEnd())
            refuse(m_ctx, QStringLiteral("falta el operador"));
        const Token &t = tok();
        if (t.kind == TokenKind::Operator) {
            const QStringView op = t.text(m_text);
            if (op == u"=" || op == u"<>" || op == u"!=" || op == u"<" || op == u">" || op == u"<=" || op == u">=") {
                ++m_pos;
                value(true);
                return;
            }
        }
        if (isKeyword("IS")) {
            ++m_pos;
            if (isKeyword("NOT"))
                ++m_pos;
            if (!isKeyword("NULL"))
                refuse(m_ctx, QStringLiteral("se esperaba NULL después de IS"));
            ++m_pos;
            return;
        }
        if (isKeyword("NOT"))
            ++m_pos;
        if (isKeyword("IN")) {
            ++m_pos;
            expectKind(TokenKind::OpenParen, QStringLiteral("\"(\" después de IN"));
            if (isKind(TokenKind::CloseParen))
                refuse(m_ctx, QStringLiteral("la lista de IN está vacía"));
            value(true);
            while (isKind(TokenKind::Comma)) {
                ++m_pos;
                value(true);
            }
            expectKind(TokenKind::CloseParen, QStringLiteral("\")\" al final de la lista de IN"));
            return;
        }
        if (isKeyword("BETWEEN")) {
            ++m_pos;
            value(true);
            if (!isKeyword("AND"))
                refuse(m_ctx, QStringLiteral("se esperaba AND en BETWEEN"));
            ++m_pos;
            value(true);
            return;
        }
        if (isKeyword("LIKE")) {
            ++m_pos;
            if (!isKind(TokenKind::String))
                refuse(m_ctx, QStringLiteral("LIKE espera un texto entre comillas"));
            value(false);
            return;
        }
        refuse(m_ctx, QStringLiteral("operador no reconocido: \"%1\"").arg(current()));
    }

    // A literal; on date rows a quoted date in the working format.
    void value(bool checkDate)
    {
        const bool dateRow = m_ctx.type == u"D";
        if (isKind(TokenKind::String)) {
            if (dateRow && checkDate) {
                const QString v = unquoteLiteral(current());
                if (!qbeIsDateInFormat(v, m_ctx.dateFormat))
                    refuse(m_ctx, QStringLiteral("\"%1\" no es una fecha válida en el formato %2").arg(v, m_ctx.dateFormat));
            }
            ++m_pos;
            return;
        }
        if (!dateRow) {
            if (isKind(TokenKind::Operator) && (current() == u"-" || current() == u"+") && m_pos + 1 < m_tokens.size()
                && m_tokens.at(m_pos + 1).kind == TokenKind::Number) {
                m_pos += 2;
                return;
            }
            if (isKind(TokenKind::Number)) {
                ++m_pos;
                return;
            }
            if (m_ctx.type == u"I" && (isKeyword("TRUE") || isKeyword("FALSE"))) {
                ++m_pos;
                return;
            }
        }
        if (atEnd())
            refuse(m_ctx, QStringLiteral("falta el valor"));
        refuse(m_ctx, dateRow ? QStringLiteral("la fecha debe ir entre comillas en el formato %1, no \"%2\"").arg(m_ctx.dateFormat, current())
                              : QStringLiteral("se esperaba un valor (un número o un texto entre comillas), no \"%1\"").arg(current()));
    }

    const RowContext &m_ctx;
    QString m_text;
    QList<Token> m_tokens;
    int m_pos = 0;
    int m_depth = 0;
};

// expr(...): the descriptors' columns, literals, operators, parentheses and a few functions, the
// whole enclosed in one pair of parentheses so that nothing in it reaches the other conditions.
void checkExpression(const RowContext &ctx, const QString &text, const QSet<QString> &knownColumns)
{
    const QList<Token> t = criterionTokens(ctx, text).tokens;
    if (t.isEmpty() || t.first().kind != TokenKind::OpenParen)
        refuse(ctx, QStringLiteral("la expresión debe ir entre paréntesis: expr( ... )"));
    for (int k = 1; k < t.size(); ++k) {
        if (t.at(k).kind == TokenKind::CloseParen && t.at(k).depth == 0 && k != t.size() - 1)
            refuse(ctx, QStringLiteral("la expresión debe ir completa entre los paréntesis de expr( ... )"));
    }
    if (t.size() < 3)
        refuse(ctx, QStringLiteral("la expresión está vacía"));
    for (int k = 0; k < t.size(); ++k) {
        const Token &tok = t.at(k);
        const QString word = tok.text(text).toString();
        switch (tok.kind) {
        case TokenKind::Word: {
            if (inArray(word, kScreenedWords) || (tok.isKeyword(text, u"ORDER") && k + 1 < t.size() && t.at(k + 1).isKeyword(text, u"BY")))
                refuse(ctx, QStringLiteral("palabra no permitida: %1").arg(word));
            const bool call = k + 1 < t.size() && t.at(k + 1).kind == TokenKind::OpenParen;
            if (call) {
                if (!inArray(word, kExpressionFunctions))
                    refuse(ctx, QStringLiteral("función no permitida: %1").arg(word));
                break;
            }
            if (inArray(word, kExpressionWords))
                break;
            int last = k;
            while (last + 2 < t.size() && t.at(last + 1).kind == TokenKind::Dot && t.at(last + 2).kind == TokenKind::Word)
                last += 2;
            const QString column = text.mid(tok.begin, t.at(last).end - tok.begin);
            if (!knownColumns.contains(column.toUpper()))
                refuse(ctx, QStringLiteral("\"%1\" no es un campo de la consulta").arg(column));
            k = last;
            break;
        }
        case TokenKind::QuotedIdentifier:
            refuse(ctx, QStringLiteral("nombre entre comillas dobles no permitido: %1").arg(word));
        case TokenKind::Dot:
            refuse(ctx, QStringLiteral("\".\" fuera de un nombre de campo"));
        case TokenKind::Operator:
            if (!inList(word, {"=", "<>", "!=", "<", ">", "<=", ">=", "+", "-", "*", "/", "%", "||"}))
                refuse(ctx, QStringLiteral("operador no permitido: %1").arg(word));
            break;
        default:
            break;
        }
    }
}

bool isOperatorFormOfText(const QString &trimmed)
{
    // "=", "<>" or IN with its parenthesis; IN alone starts an ordinary value ("INDUSTRIAS").
    static const QRegularExpression re(QStringLiteral("^(?:=|<>|in\\s*\\()"), QRegularExpression::CaseInsensitiveOption);
    return re.match(trimmed).hasMatch();
}

bool isExpressionRow(const QString &trimmed)
{
    static const QRegularExpression exprRow(QStringLiteral("\\bexpr\\b\\s*\\(.*\\)$"), QRegularExpression::CaseInsensitiveOption);
    return exprRow.match(trimmed).hasMatch();
}

// An "I" criterion that is a number (or starts like one) rather than an operator the user typed.
bool startsAsNumber(const QString &trimmed)
{
    const QChar first = trimmed.at(0);
    return isDigit(first) || ((first == u'-' || first == u'+' || first == u'.') && parseNumber(trimmed));
}

QString rowCondition(const RowContext &ctx, const QString &v, const QSet<QString> &knownColumns)
{
    const QString trimmed = v.trimmed();
    static const QRegularExpression exprWord(QStringLiteral("\\bexpr\\b\\s*"), QRegularExpression::CaseInsensitiveOption);
    const QString &F = ctx.field;
    if (isExpressionRow(trimmed)) {
        QString expression = trimmed;
        expression.replace(exprWord, QString());
        checkExpression(ctx, expression, knownColumns);
        return expression;
    }
    if (ctx.type == u"M") {
        if (v.contains(QLatin1String("NULL"))) {
            OperatorCriterion(ctx, v).check();
            return u'(' + F + u' ' + v + u')';
        }
        return u'(' + F + QStringLiteral(" like ") + quoteLiteral(v) + u')';
    }
    if (ctx.type == u"S") {
        if (v.contains(QLatin1String("NULL"))) {
            OperatorCriterion(ctx, v).check();
            return QStringLiteral("(UPPER(") + F + QStringLiteral(") ") + v + u')';
        }
        if (isOperatorFormOfText(trimmed)) {
            OperatorCriterion(ctx, v).check();
            return u'(' + F + u' ' + v + u')';
        }
        if (parseNumber(trimmed))
            return u'(' + F + QStringLiteral(" = ") + quoteLiteral(v) + u')';
        return QStringLiteral("(UPPER(") + F + QStringLiteral(") like UPPER(") + quoteLiteral(v) + QStringLiteral("))");
    }
    if (ctx.type == u"I" || ctx.type == u"D") {
        const QChar first = trimmed.at(0);
        QString number;
        if (ctx.type == u"I" && startsAsNumber(trimmed)) {
            // A number is written as one; anything else that starts like one becomes a literal.
            return u'(' + F + u'=' + (parseNumber(trimmed, &number) ? number : quoteLiteral(trimmed)) + u')';
        }
        if (ctx.type == u"D" && isDigit(first)) {
            if (!qbeIsDateInFormat(trimmed, ctx.dateFormat))
                refuse(ctx, QStringLiteral("\"%1\" no es una fecha válida en el formato %2").arg(trimmed, ctx.dateFormat));
            return u'(' + F + QStringLiteral(" = ") + quoteLiteral(trimmed) + u')';
        }
        OperatorCriterion(ctx, trimmed).check();
        return u'(' + F + u' ' + trimmed + u')';
    }
    refuse(ctx, QStringLiteral("tipo de campo desconocido \"%1\"").arg(ctx.type));
}

// A field reference from the grid: whole, without comments, ";" or parameters.
bool isSafeReference(const QString &reference)
{
    if (reference.trimmed().isEmpty())
        return false;
    const Tokens t = tokenize(reference);
    if (!t.ok() || !t.comments.isEmpty())
        return false;
    return std::none_of(t.tokens.cbegin(), t.tokens.cend(), [](const Token &k) {
        return k.kind == TokenKind::Semicolon || k.kind == TokenKind::Parameter || k.kind == TokenKind::Other;
    });
}

QString lastPart(const QString &name)
{
    return name.mid(name.lastIndexOf(u'.') + 1);
}

} // namespace

bool qbeIsPlainValue(const QString &typeLetter, const QString &criterion)
{
    const QString trimmed = criterion.trimmed();
    if (trimmed.isEmpty() || isExpressionRow(trimmed))
        return false;
    const QString type = typeLetter.trimmed().toUpper();
    // "NULL" is looked for as the builder does: in capitals, anywhere in the cell.
    if (type == u"M")
        return !criterion.contains(QLatin1String("NULL"));
    if (type == u"S")
        return !criterion.contains(QLatin1String("NULL")) && !isOperatorFormOfText(trimmed);
    if (type == u"I")
        return startsAsNumber(trimmed);
    if (type == u"D")
        return isDigit(trimmed.at(0));
    return false;
}

bool qbeHoldsDatePlaceholder(const QString &text, const QString &format)
{
    QSet<QChar> separators;
    for (QChar c : format) {
        if (!c.isLetter() && !c.isSpace())
            separators.insert(c);
    }
    const QString up = text.toUpper();
    const int n = int(up.size());
    auto boundary = [&](int k) { return k >= 0 && k < n && (separators.contains(up.at(k)) || isDigit(up.at(k))); };
    for (int a = 0; a < n;) {
        if (!up.at(a).isLetter()) {
            ++a;
            continue;
        }
        int b = a;
        bool placeholderLetters = true;
        while (b < n && up.at(b).isLetter()) {
            const QChar c = up.at(b);
            placeholderLetters = placeholderLetters && (c == u'Y' || c == u'M' || c == u'D');
            ++b;
        }
        if (placeholderLetters && (boundary(a - 1) || boundary(b)))
            return true;
        a = b;
    }
    return false;
}

bool qbeIsDateInFormat(const QString &text, const QString &format)
{
    struct Piece { QChar kind; int count; };
    QList<Piece> pieces;
    bool hasSeparators = false;
    for (int k = 0; k < format.size();) {
        const QChar c = format.at(k).toUpper();
        int j = k;
        while (j < format.size() && format.at(j).toUpper() == c)
            ++j;
        if (c.isLetter()) {
            if (c != u'D' && c != u'M' && c != u'Y')
                return false;
            if ((c == u'D' && j - k > 2) || j - k > 4)
                return false;
            pieces.append({c, j - k});
        } else {
            hasSeparators = true;
            for (int s = k; s < j; ++s)
                pieces.append({format.at(s), 0});
        }
        k = j;
    }
    if (pieces.isEmpty())
        return false;

    QString datePart = text;
    QString timePart;
    const int space = int(text.indexOf(u' '));
    if (space >= 0) {
        datePart = text.left(space);
        timePart = text.mid(space + 1).trimmed();
        static const QRegularExpression timeRe(QStringLiteral("^(\\d{1,2}):(\\d{2})(?::(\\d{2})(?:\\.(\\d{1,3}))?)?$"));
        const auto m = timeRe.match(timePart);
        if (!m.hasMatch() || !QTime(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt()).isValid())
            return false;
    }

    int day = -1, month = -1, year = -1;
    int pos = 0;
    const int n = int(datePart.size());
    for (int p = 0; p < pieces.size(); ++p) {
        const Piece &piece = pieces.at(p);
        if (piece.count == 0) {
            if (pos >= n || datePart.at(pos) != piece.kind)
                return false;
            ++pos;
            continue;
        }
        const bool variable = hasSeparators && (p + 1 == pieces.size() || pieces.at(p + 1).count == 0);
        int end = pos;
        if (piece.kind == u'M' && piece.count >= 3) {
            while (end < n && (datePart.at(end).isLetter() || datePart.at(end) == u'.'))
                ++end;
        } else if (variable) {
            while (end < n && isDigit(datePart.at(end)))
                ++end;
        } else {
            end = std::min(n, pos + piece.count);
        }
        const QString part = datePart.mid(pos, end - pos);
        pos = end;
        if (piece.kind == u'M' && piece.count >= 3) {
            QString name = part;
            if (name.endsWith(u'.'))
                name.chop(1);
            const QStringList &names = brisel::formatSettings().shortMonthNames;
            month = -1;
            for (int m = 0; m < names.size(); ++m) {
                QString candidate = names.at(m);
                if (candidate.endsWith(u'.'))
                    candidate.chop(1);
                if (!name.isEmpty() && name.compare(candidate, Qt::CaseInsensitive) == 0)
                    month = m + 1;
            }
            if (month < 0)
                return false;
            continue;
        }
        if (part.isEmpty() || !std::all_of(part.begin(), part.end(), isDigit))
            return false;
        const int value = part.toInt();
        if (piece.kind == u'Y') {
            if (variable ? (part.size() != 2 && part.size() != 4) : part.size() != piece.count)
                return false;
            year = part.size() == 2 ? 2000 + value : value;
        } else {
            if (part.size() > 2 || (!variable && part.size() != piece.count))
                return false;
            (piece.kind == u'D' ? day : month) = value;
        }
    }
    return pos == n && day > 0 && month > 0 && year > 0 && QDate(year, month, day).isValid();
}

QString qbeCriterionLimitError(const QString &criterion)
{
    const int maxLength = brisel::sql::maxCriterionLength();
    if (criterion.size() > maxLength)
        return QStringLiteral("el criterio pasa de %1 caracteres").arg(maxLength);
    if (criterion.contains(QChar(0)))
        return QStringLiteral("el criterio contiene un carácter nulo");
    const int maxDepth = brisel::sql::maxCriterionDepth();
    int depth = 0;
    for (const Token &t : tokenize(criterion).tokens) {
        if (t.kind == TokenKind::OpenParen && t.depth + 1 > depth)
            depth = t.depth + 1;
    }
    if (depth > maxDepth)
        return QStringLiteral("el criterio anida más de %1 paréntesis").arg(maxDepth);
    return {};
}

QString qbeFilterCondition(const QString &reference, const QString &value, const QString &dateFormat, int row,
                           const QString &caption)
{
    static const QStringList textColumns{"COD_CARG", "TIP_CONT", "TIP_SALA", "FOR_PAGO", "IDE_ARBO", "NOM_EMPL", "APE_EMPL",
                                         "TIP_DOCU", "COD_INTE", "SEX_EMPL", "NAC_IONA", "EST_CIVI", "REL_EMPL"};
    static const QStringList dateColumns{"FEC_INGR", "FEC_NACI"};
    if (value.trimmed().isEmpty())
        return {};
    if (const QString tooBig = qbeCriterionLimitError(value); !tooBig.isEmpty())
        throw QbeCriterionError::filter(row, caption, tooBig);
    const QString column = lastPart(reference).toUpper();
    if (textColumns.contains(column))
        return QStringLiteral("(UPPER(") + reference + QStringLiteral(") LIKE UPPER(") + quoteLiteral(value) + QStringLiteral("))");
    const bool date = dateColumns.contains(column);
    const QString v = value.trimmed();
    if (date && isDigit(v.at(0))) {
        if (!qbeIsDateInFormat(v, dateFormat))
            throw QbeCriterionError::filter(row, caption, QStringLiteral("\"%1\" no es una fecha válida en el formato %2").arg(v, dateFormat));
        return u'(' + reference + u'=' + quoteLiteral(v) + u')';
    }
    // The user typed the operator (or a number): the criteria grammar decides what may pass.
    TListaArCampos campos{{reference, caption, date ? QStringLiteral("D") : QStringLiteral("I"), QString()}};
    const QList<QbeCriteriaRow> grid{{caption, value, campos.first().lStTipoCampo, reference}};
    QString out;
    try {
        AsignarSQL(grid, campos, 1, 0, QString(), dateFormat, {}, out);
    } catch (const QbeCriterionError &e) {
        throw QbeCriterionError::filter(row, caption, e.reason());
    }
    out = out.trimmed();
    if (out.startsWith(QLatin1String("and "), Qt::CaseInsensitive))
        out = out.mid(4).trimmed();
    return out;
}

void AsignarSQL(const QList<QbeCriteriaRow> &grid, TListaArCampos &campos, qint16 cantCampos,
                qint16 clausulaWhere, const QString &tabla, const QString &formatoFecha,
                const QStringList &orden, QString &condicion)
{
    const int n = std::max(0, std::min(int(cantCampos), int(grid.size())));
    const int descriptors = std::min(n, int(campos.size()));

    // The criteria are remembered first, so a refused one is still there next time.
    for (int i = 0; i < descriptors; ++i)
        campos[i].lStValoCampo = grid.at(i).criterion;

    // Qualifier: the table text as a plain (or qualified) name; a trailing "." is the dialog's own.
    QString table = tabla.trimmed();
    if (table.endsWith(u'.'))
        table.chop(1);
    bool namesEmployee = false;
    QSet<QString> knownColumns;
    for (int i = 0; i < int(campos.size()); ++i) {
        const QString &name = campos.at(i).lStNombCampo;
        namesEmployee = namesEmployee || name.toUpper().contains(QLatin1String("COD_EMPL"));
    }
    const QString qualifier = (!table.isEmpty() && !table.contains(u',') && namesEmployee && isValidQualifiedIdentifier(table))
        ? table + u'.' : QString();
    for (const TArCampos &c : std::as_const(campos)) {
        const QString name = c.lStNombCampo.trimmed();
        if (!isValidQualifiedIdentifier(name))
            continue;
        knownColumns.insert(name.toUpper());
        knownColumns.insert(lastPart(name).toUpper());
        if (!name.contains(u'.') && !qualifier.isEmpty())
            knownColumns.insert((qualifier + name).toUpper());
    }

    QString out;
    bool written = false;
    for (int i = 0; i < n; ++i) {
        const QbeCriteriaRow &row = grid.at(i);
        const QString &v = row.criterion;
        if (v.trimmed().isEmpty())
            continue;
        RowContext ctx;
        ctx.row = i + 1;
        ctx.description = row.description;
        ctx.type = row.typeLetter.trimmed().toUpper();
        ctx.column3 = row.fieldReference;
        ctx.dateFormat = formatoFecha;
        // Size and nesting first: nothing past the limits is parsed or even compared.
        if (const QString tooBig = qbeCriterionLimitError(v); !tooBig.isEmpty())
            refuse(ctx, tooBig);
        // The untouched placeholder of a date row, in any row.
        if (v.toUpper() == formatoFecha.toUpper())
            continue;
        // A date row still holding part of the placeholder has not been filled in yet.
        if (ctx.type == u"D" && qbeHoldsDatePlaceholder(v, formatoFecha))
            continue;
        // A text criterion holding a doubled quote is only taken as part of an expression.
        if (ctx.type == u"S" && v.contains(QLatin1String("''")) && !v.toUpper().contains(QLatin1String("EXPR")))
            continue;
        // "IN " on a long-text column is not a condition that column can answer, unless it is part
        // of an expression.
        if (ctx.type == u"M" && v.trimmed().toUpper().startsWith(QLatin1String("IN ")) && !isExpressionRow(v.trimmed()))
            continue;
        if (!isSafeReference(row.fieldReference))
            refuse(ctx, QStringLiteral("referencia de campo no válida: %1").arg(row.fieldReference));
        ctx.field = row.fieldReference.contains(u'.') ? row.fieldReference : qualifier + row.fieldReference;

        const QString condition = rowCondition(ctx, v, knownColumns);
        QString joining = QStringLiteral(" and ");
        if (clausulaWhere == 1 && !written) {
            out += QStringLiteral(" where ");
            joining = QStringLiteral(" ");
        }
        written = true;
        out += joining + condition;
    }

    QStringList items;
    for (const QString &item : orden) {
        QString name;
        QString direction;
        if (item.contains(QLatin1String("- ASC"))) {
            name = item.left(item.size() - 6);
            direction = QStringLiteral(" ASC");
        } else if (item.contains(QLatin1String("- DESC"))) {
            name = item.left(item.size() - 7);
            direction = QStringLiteral(" DESC");
        } else {
            continue; // neither direction: not an ordering item
        }
        // The name must be exactly one descriptor's field reference, as the dialog lists it or as the
        // builder qualifies it (saved selections are files anyone can edit).
        const TArCampos *match = nullptr;
        for (const TArCampos &c : std::as_const(campos)) {
            const QString reference = c.lStNombCampo.trimmed();
            if (!isSafeReference(reference))
                continue;
            const QString written = reference.contains(u'.') ? reference : qualifier + reference;
            if (name.compare(reference, Qt::CaseInsensitive) == 0 || name.compare(written, Qt::CaseInsensitive) == 0) {
                match = &c;
                break;
            }
        }
        if (!match)
            throw QbeCriterionError(0, item, QStringLiteral("\"%1\" no es un campo de la consulta").arg(name));
        const QString reference = match->lStNombCampo.trimmed();
        items.append((reference.contains(u'.') ? reference : qualifier + reference) + direction);
    }
    if (!items.isEmpty())
        out += QStringLiteral(" order by ") + items.join(u',');

    // Whatever was accepted must leave the statement whole.
    const Tokens check = tokenize(out);
    if (!check.ok() || !check.comments.isEmpty()
        || std::any_of(check.tokens.cbegin(), check.tokens.cend(), [](const Token &t) { return t.kind == TokenKind::Semicolon; }))
        throw brisel::Exception(QStringLiteral("La condición construida no es válida: %1").arg(out));
    condicion += out;
}
