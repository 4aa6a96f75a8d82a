/*
 * Parses and evaluates a boolean expression held in FExpresion. Analisis resets the scan state,
 * then calls SepararOperandos over and over; each call cuts one token, such as a number, a word, a
 * variable read through FSetupVariables, an operator or a parenthesis, and InsertaPila stacks it
 * in PilaToken. Analisis then checks the error flags and the parenthesis and quote balance.
 * ListEvaluator reduces the stacked list strictly left to right, with no precedence, and 0 stands
 * for true and 1 for false. The result lands in ExprValor; a failure sets ExprError, and
 * FMensajeErr gets the kMensajes entry chosen by the flags that were raised.
 */
#include "BsAnalExpr.h"

#include "platform/core/FormatSettings.h"

#include <charconv>
#include <string>

namespace {

using T = TipoToken;

// Indexed by error code. Code 0 has an empty message, and the code 9 message is followed by the
// variable's name.
const QString kMensajes[] = {
    QString(),
    QStringLiteral("NO EXISTE EXPRESION BOOLEANA PARA EVALUAR"),
    QStringLiteral("EXISTE UNA VARIABLE NO ASIGNADA EN LA EXPRESION BOOLEANA"),
    QStringLiteral("EXISTE UN CARACTER INVALIDO EN EXPRESION BOOLEANA"),
    QStringLiteral("EXISTE UN ERROR EN EXPRESION BOOLEANA"),
    QStringLiteral("SEPARADOR DE CIFRAS DECIMALES INVALIDO"),
    QStringLiteral("EXPRESION BOOLEANA ES INCOMPLETA\rVERIFIQUE PARENTESIS"),
    QStringLiteral("ERROR DE DIVISION POR CERO"),
    QStringLiteral("EXPRESION BOOLEANA ES INCOMPLETA\rVERIFIQUE COMILLAS"),
    QStringLiteral("NO SE ASIGNO VALOR A LA VARIABLE "),
};

bool isDigit(QChar c) { return c >= u'0' && c <= u'9'; }
bool isComparison(QChar c) { return c == u'<' || c == u'=' || c == u'>'; }

// The characters that may follow a number; anything else, as in "12a", makes EvaluaNumero fail.
bool endsNumber(QChar c)
{
    switch (c.unicode()) {
    case '(': case ')': case '*': case '+': case '-': case '/': case '<': case '=': case '>':
        return true;
    default:
        return c.isSpace();
    }
}

/// Digits with at most one '.' in C form; false for anything else.
bool toDouble(const QString &text, double &out)
{
    // Any non-ASCII character fails the conversion, so from_chars only ever sees single-byte
    // characters.
    std::string ascii;
    ascii.reserve(size_t(text.size()));
    for (QChar c : text) {
        if (c.unicode() > 127)
            return false;
        ascii.push_back(char(c.unicode()));
    }
    const char *end = ascii.data() + ascii.size();
    // The whole text must be consumed. For "1.2.3" parsing stops at the second '.', so this
    // returns false; an empty text fails too.
    const auto r = std::from_chars(ascii.data(), end, out);
    return r.ec == std::errc() && r.ptr == end;
}

// Values already numeric are converted directly instead of being parsed from their text.
bool isNumericVariant(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Double: case QMetaType::Float: case QMetaType::Int: case QMetaType::UInt:
    case QMetaType::LongLong: case QMetaType::ULongLong: case QMetaType::Short: case QMetaType::UShort:
    case QMetaType::Long: case QMetaType::ULong:
        return true;
    default:
        return false;
    }
}

/// An operand while the list is evaluated: a number or a word.
struct Operand {
    bool isText = false;
    double number = 0;
    QString text;
};

// Comparisons, AND, OR, XOR and arithmetic take two operands; NOT and the parentheses are handled
// in operand.
bool isBinary(T k)
{
    switch (k) {
    case T::MAQ: case T::MEQ: case T::DIF: case T::IGQ: case T::MAG: case T::MEG:
    case T::ALG: case T::OLG: case T::XLG: case T::MAS: case T::MEN: case T::POR: case T::DVI:
        return true;
    default:
        return false;
    }
}

// Inverted on purpose: a condition that holds gives 0.0, and ExprValor is true for 0.
double truth(bool holds) { return holds ? 0.0 : 1.0; }

// Strictly left to right: operand (operator operand)*, where an operand is a number, a word, a
// parenthesised list or NOT before an operand. The first fault ends the evaluation.
class ListEvaluator {
public:
    ListEvaluator(const RegToken *tokens, int count) : m_tokens(tokens), m_count(count) {}

    bool run(Operand &out)
    {
        // Every token must be used: "1 2" reads the 1, stops at the second operand and fails.
        return list(out) && m_next == m_count;
    }
    bool divisionByZero() const { return m_divZero; }

    /// Whether some "/" of the list divides by an operand worth 0, whether or not the evaluation got
    /// that far: a division by zero anywhere is the error reported, over any other.
    bool divisionByZeroAnywhere() const
    {
        for (int i = 0; i < m_count; ++i) {
            if (m_tokens[i].Tipo != T::DVI)
                continue;
            // Evaluates only the single operand after the "/": for "1 / (2 - 2)" it reduces the
            // parenthesised list to 0.
            ListEvaluator divisor(m_tokens + i + 1, m_count - i - 1);
            Operand value;
            const bool read = divisor.operand(value);
            // divisor.m_divZero means a division by zero occurred inside the divisor itself.
            if (divisor.m_divZero || (read && !value.isText && value.number == 0))
                return true;
        }
        return false;
    }

private:
    bool list(Operand &out)
    {
        if (!operand(out))
            return false;
        // With no precedence, "1 + 2 * 3" gives (1 + 2) * 3 = 9. For "2 > 1 AND 0 = 0": 2 > 1
        // gives 0, AND 0 gives 0, = 0 gives 0, so the result is true.
        while (m_next < m_count && isBinary(m_tokens[m_next].Tipo)) {
            const T op = m_tokens[m_next++].Tipo;
            Operand right;
            if (!operand(right) || !apply(op, out, right))
                return false;
        }
        return true;
    }

    bool operand(Operand &out)
    {
        if (m_next >= m_count)
            return false;
        const RegToken &t = m_tokens[m_next++];
        switch (t.Tipo) {
        case T::NUM:
            out = Operand{false, t.Valor.toDouble(), {}};
            return true;
        case T::STR:
            out = Operand{true, 0, t.Valor.toString()};
            return true;
        case T::APR:
            // The inner list must end exactly at a closing parenthesis.
            if (!list(out) || m_next >= m_count || m_tokens[m_next].Tipo != T::CPR)
                return false;
            ++m_next;
            return true;
        case T::NLG: {
            Operand inner;
            // NOT of a word fails. NOT 0 (true) gives 1 (false), and NOT 1 gives 0.
            if (!operand(inner) || inner.isText)
                return false;
            out = Operand{false, truth(inner.number != 0), {}};
            return true;
        }
        default:
            return false;
        }
    }

    bool apply(T op, Operand &left, const Operand &right)
    {
        // A word never combines with a number; mixing them fails the evaluation.
        if (left.isText != right.isText)
            return false;
        if (left.isText) {
            // Words compare only for equality; any other operator is false.
            const bool equal = left.text == right.text;
            // Only = and <> compare words; every other operator yields 1, which is false.
            left = Operand{false, op == T::IGQ ? truth(equal) : op == T::DIF ? truth(!equal) : 1.0, {}};
            return true;
        }
        const double a = left.number, b = right.number;
        double r = 0;
        switch (op) {
        case T::MAQ: r = truth(a > b); break;
        case T::MEQ: r = truth(a < b); break;
        case T::DIF: r = truth(a != b); break;
        case T::IGQ: r = truth(a == b); break;
        case T::MAG: r = truth(a >= b); break;
        case T::MEG: r = truth(a <= b); break;
        // Operands are truth values here, so both being 0 means both hold.
        case T::ALG: r = truth(a == 0 && b == 0); break;
        case T::OLG: r = truth(a == 0 || b == 0); break;
        case T::XLG: r = truth((a == 0) != (b == 0)); break;
        case T::MAS: r = a + b; break;
        case T::MEN: r = a - b; break;
        case T::POR: r = a * b; break;
        case T::DVI:
            // The flag marks why evaluation failed, so Analisis reports code 7 instead of 4.
            if (b == 0) {
                m_divZero = true;
                return false;
            }
            r = a / b;
            break;
        default:
            return false;
        }
        left = Operand{false, r, {}};
        return true;
    }

    const RegToken *m_tokens;
    int m_count;
    int m_next = 0;
    bool m_divZero = false;
};

} // namespace

TBsAnalExpr::TBsAnalExpr(QObject *owner) : QObject(owner) {}

TBsAnalExpr::~TBsAnalExpr() = default;

void TBsAnalExpr::setCode(quint16 code)
{
    ExprError = code;
    // The code must lie between 0 and 9, the bounds of kMensajes.
    FMensajeErr = kMensajes[code];
    if (code == 9)
        FMensajeErr += gStVarName;
}

void TBsAnalExpr::setError(bool &flag)
{
    flag = true;
    // The ERR token also ends the scan loop in Analisis, because Evaluable goes false.
    ActualToken = RegToken{T::ERR, {}};
    Evaluable = false;
}

void TBsAnalExpr::Analisis()
{
    if (FExpresion.isEmpty()) {
        setCode(1);
        return;
    }

    // Posicion is 1-based; character positions are Posicion - 1.
    Posicion = 1;
    Evaluable = true;
    TopePila = TamaPila = 0;
    gSwcVarI = gSwcCarI = gSwcCadE = gSwcParA = gSwcParC = gSwcDivZ = gSwcSepI = false;
    gBoValor = false;
    gConParA = gConParC = 0;
    gStVarName.clear();
    setCode(0);
    gSepDecimal = brisel::formatSettings().decimalSeparator;
    gBoString = false;

    // The loop ends on EOL or on any error. EOL is stacked like any other token, so the end of the
    // list must be dropped later.
    while (Evaluable) {
        SepararOperandos();
        if (ActualToken.Tipo != T::IGN)
            InsertaPila();
    }

    if (ActualToken.Tipo == T::ERR) {
        // Flags are checked in priority order. An empty variable beats an unknown one, which beats
        // an invalid character, then general errors, then a bad decimal separator.
        if (gBoValor)
            setCode(9);
        else if (gSwcVarI)
            setCode(2);
        else if (gSwcCarI)
            setCode(3);
        else if (gSwcCadE || !gSwcSepI)
            setCode(4);
        else
            setCode(5);
        return;
    }
    // Only the counts are compared: ")(" passes here and then fails the evaluation with code 4.
    if (gConParA != gConParC) {
        setCode(6);
        return;
    }
    // An odd number of quotes leaves gBoString on.
    if (gBoString) {
        setCode(8);
        return;
    }

    --TopePila; // the end token
    double value = 0;
    if (EvaluaLista(value)) {
        ExprValor = value == 0;
    } else {
        ExprValor = false;
        // Code 7 is chosen over the general code 4 whenever a division by zero was found.
        setCode(gSwcDivZ ? 7 : 4);
    }
}

bool TBsAnalExpr::EvaluaLista(double &result)
{
    ListEvaluator evaluator(PilaToken.data(), TopePila);
    Operand value;
    const bool ok = evaluator.run(value);
    // The whole-list scan runs only on failure. "1 2 / 0" fails before reaching the division, yet
    // still reports it.
    gSwcDivZ = evaluator.divisionByZero() || (!ok && evaluator.divisionByZeroAnywhere());
    if (!ok) {
        // Any other failure is reported as the general expression error.
        gSwcCadE = !gSwcDivZ;
        return false;
    }
    // A word left alone is not the number 0, so it is not true.
    result = value.isText ? 1.0 : value.number;
    return true;
}

void TBsAnalExpr::InsertaPila()
{
    // When the stack is full the scan stops with code 4.
    if (TopePila >= MaxTokens) {
        setError(gSwcCadE);
        return;
    }
    PilaToken[TopePila++] = ActualToken;
    TamaPila = TopePila;
}

void TBsAnalExpr::SepararOperandos()
{
    const QString &s = FExpresion;
    const int n = int(s.size());
    // Whitespace between tokens is skipped.
    while (Posicion <= n && s.at(Posicion - 1).isSpace())
        ++Posicion;
    if (Posicion > n) {
        ActualToken = RegToken{T::EOL, {}};
        Evaluable = false;
        return;
    }

    const int start = Posicion - 1;
    const QChar c = s.at(start).toUpper();
    auto single = [&](T kind) {
        ActualToken = RegToken{kind, {}};
        ++Posicion;
    };

    if (isDigit(c)) {
        // Inside quotes, when FValTipoDato is set, a digit starts a word instead of a number.
        if (gBoString && FValTipoDato)
            EvaluaCaracter(start);
        else
            EvaluaNumero(start);
        return;
    }
    if (c.isLetter() || c == u':') {
        int end = start;
        // Comparison characters join the run, so "AND=" is not the keyword AND and is read as a
        // variable instead.
        while (end < n && (s.at(end).isLetter() || isComparison(s.at(end))))
            ++end;
        const QStringView run = QStringView(s).mid(start, end - start);
        static const struct { const char16_t *word; T kind; } words[] = {
            {u"NOT", T::NLG}, {u"AND", T::ALG}, {u"OR", T::OLG}, {u"XOR", T::XLG}};
        for (const auto &w : words) {
            if (run.compare(QStringView(w.word), Qt::CaseInsensitive) == 0) {
                OperaLogico(start, int(run.size()), w.kind);
                return;
            }
        }
        // Letters inside quotes form a word literal, not a variable name.
        if (gBoString)
            EvaluaCaracter(start);
        else
            EvaluaVariable(start);
        return;
    }
    if (isComparison(c)) {
        int end = start;
        // The whole run of <, = and > must be a single operator. "==" or "=>" matches none of them
        // and raises code 4.
        while (end < n && isComparison(s.at(end)))
            ++end;
        const QStringView run = QStringView(s).mid(start, end - start);
        T kind = T::NULO;
        if (run == u">")
            kind = T::MAQ;
        else if (run == u"<")
            kind = T::MEQ;
        else if (run == u"<>")
            kind = T::DIF;
        else if (run == u"=")
            kind = T::IGQ;
        else if (run == u"<=")
            kind = T::MEG;
        else if (run == u">=")
            kind = T::MAG;
        if (kind == T::NULO) {
            setError(gSwcCadE);
            return;
        }
        ActualToken = RegToken{kind, {}};
        // Back to 1-based: continue after the run.
        Posicion = end + 1;
        return;
    }

    switch (c.unicode()) {
    case '$': case '{': case '}':
        // These characters are skipped; nothing is stacked for them.
        single(T::IGN);
        return;
    case '\'':
        // Each quote toggles word mode; an unbalanced count is caught by Analisis.
        gBoString = !gBoString;
        single(T::IGN);
        return;
    case '(':
        ++gConParA;
        single(T::APR);
        return;
    case ')':
        ++gConParC;
        single(T::CPR);
        return;
    case '*': single(T::POR); return;
    case '+': single(T::MAS); return;
    case '-': single(T::MEN); return;
    case '/': single(T::DVI); return;
    default:
        // ! " # % & [ ] @ and every character no rule takes.
        setError(gSwcCarI);
        return;
    }
}

void TBsAnalExpr::EvaluaNumero(int start)
{
    const QString &s = FExpresion;
    const int n = int(s.size());
    int end = start;
    while (end < n && (isDigit(s.at(end)) || s.at(end) == gSepDecimal))
        ++end;
    if (end < n && !endsNumber(s.at(end))) {
        const QChar next = s.at(end);
        // With '.' as the decimal separator, "1,5" stops at ',' and raises the separator flag,
        // which gives code 5.
        setError(next == u',' || next == u'.' ? gSwcSepI : gSwcCadE);
        return;
    }
    QString run = s.mid(start, end - start);
    // from_chars reads only '.' as the decimal point.
    if (gSepDecimal != u'.')
        run.replace(gSepDecimal, u'.');
    double value = 0;
    if (!toDouble(run, value)) { // two separators in one number
        setError(gSwcCadE);
        return;
    }
    ActualToken = RegToken{T::NUM, value};
    Posicion = end + 1;
}

void TBsAnalExpr::OperaLogico(int start, int runLength, TipoToken kind)
{
    ActualToken = RegToken{kind, {}};
    // Continues right after the keyword.
    Posicion = start + runLength + 1;
}

void TBsAnalExpr::EvaluaCaracter(int start)
{
    const QString &s = FExpresion;
    const int n = int(s.size());
    int end = start;
    // ':' belongs to the word so that reading always moves on.
    while (end < n && (s.at(end).isLetterOrNumber() || s.at(end) == u':'))
        ++end;
    ActualToken = RegToken{T::STR, s.mid(start, end - start)};
    Posicion = end + 1;
}

void TBsAnalExpr::EvaluaVariable(int start)
{
    const QString &s = FExpresion;
    const int n = int(s.size());
    int end = start;
    // Variable names may hold letters, digits, '_' and ':'.
    while (end < n && (s.at(end).isLetterOrNumber() || s.at(end) == u'_' || s.at(end) == u':'))
        ++end;
    const QString name = s.mid(start, end - start);
    Posicion = end + 1;

    QVariant value;
    bool known = false;
    // Without a callback, every variable is unknown and the result is code 2.
    if (FSetupVariables)
        FSetupVariables(name, value, known);
    if (!known) {
        setError(gSwcVarI);
        return;
    }
    const QString text = value.isNull() ? QString() : value.toString();
    // A null or empty value raises code 9, whose message names the variable.
    if (text.isEmpty()) {
        gStVarName = name;
        setError(gBoValor);
        return;
    }

    const QChar first = text.at(0);
    const bool digit = isDigit(first);
    const bool wordStart = first.isLetter() || first == u':';
    bool asNumber = false, asWord = false;
    // Without type checking, a leading '-' or digit makes a number and a leading letter or ':'
    // makes a word. With FTipVariable "S", a digit or letter start makes a word; any other type
    // takes only numbers.
    if (!FValTipoDato) {
        asNumber = first == u'-' || digit;
        asWord = !asNumber && wordStart;
    } else if (FTipVariable == QLatin1String("S")) {
        asWord = digit || wordStart;
    } else {
        asNumber = first == u'-' || digit;
    }

    if (asWord) {
        ActualToken = RegToken{T::STR, text};
        return;
    }
    if (asNumber) {
        double number = 0;
        bool ok = true;
        // Other values must parse through TryStrToFloat, or code 4 follows.
        if (isNumericVariant(value))
            number = value.toDouble();
        else
            ok = brisel::TryStrToFloat(text, number);
        if (ok) {
            ActualToken = RegToken{T::NUM, number};
            return;
        }
    }
    // A value that is neither a number nor a word of the kind asked for.
    setError(gSwcCadE);
}
