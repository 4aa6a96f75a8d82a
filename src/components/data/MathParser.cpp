/*
 * Evaluates the arithmetic expression in FInput with a table-driven shift-reduce parser. NextToken
 * scans one token from the 1-based Position, Parse picks Shift or Reduce from the state on top of
 * Stack, and Reduce computes each value as soon as its rule matches, so no tree is built.
 * Variables come from the FOnGetVar callback, and BASE and CANT also record their argument.
 * Grammar errors set TokenError (1 for a full stack, 3 to 6 by parser state) and stop the loop,
 * while numeric errors set MathError and let parsing go on; either leaves ParseError set and
 * ParseValue 0.
 */
#include "MathParser.h"
#include "platform/core/Rounding.h"

#include "platform/core/Exceptions.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <string>

namespace {

using TT = TokenTypes;

// In the order the scanner tests them.
enum FuncId : quint8 { FAbs, FAtan, FCos, FExp, FLn, FRound, FSin, FSqrt, FSqr, FBase, FCant, FTrunc };
// Names are compared upper-cased and by full length, so SQR and SQRT never match each other; a
// name's index is the FuncId applyFunction switches on, so this array and the enum must keep the
// same order.
constexpr const char *kFunctions[] = {"ABS", "ATAN", "COS", "EXP", "LN", "ROUND", "SIN", "SQRT", "SQR", "BASE", "CANT", "TRUNC"};

// Rounding and truncation give a 64-bit integer: the argument must fit one.
constexpr long double kInt64Low = -9223372036854775808.0L;
constexpr long double kInt64High = 9223372036854775808.0L; // excluded
constexpr long double kExpLimit = 11356.0L;                // ln of the largest long double, about
constexpr long double kTrigLimit = 9e18L;
constexpr long double kSqrLimit = 1e2466L;

inline bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
inline bool isBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }
inline bool isLetter(char16_t c)
{
    // Beyond ASCII, any character Qt classes as a letter may start or continue a name.
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c > 127 && QChar(c).isLetter());
}
inline bool isIdentChar(char16_t c) { return isLetter(c) || isDigit(c) || c == u'_'; }

using brisel::roundHalfEven;

} // namespace

TMathParser::TMathParser(QObject *owner) : QObject(owner) {}

TMathParser::~TMathParser() = default;

void TMathParser::Push(const TokenRec &token)
{
    // A full stack sets TokenError 1 and drops the token; the parse loop stops on the nonzero
    // code.
    if (StackTop >= StackSize) {
        TokenError = 1;
        return;
    }
    Stack[StackTop++] = token;
}

TokenRec TMathParser::Pop()
{
    // An empty stack at a pop is thrown as an exception rather than reported through TokenError.
    if (StackTop == 0)
        throw brisel::Exception(QStringLiteral("Invalid reduction"));
    return Stack[--StackTop];
}

void TMathParser::syntaxError(ErrorRange code)
{
    TokenError = code;
    // Position becomes the 1-based start of the offending token, e.g. 5 for the '*' in "2 + * 3".
    Position = m_tokenStart + 1;
}

bool TMathParser::readNumber(int start, int &end)
{
    const char16_t *d = reinterpret_cast<const char16_t *>(FInput.constData());
    const int n = int(FInput.size());
    end = start;
    // A run begun by a period takes only digits after it, so ".5.3" is read as ".5", leaving ".3"
    // as a second number that then fails as syntax error 4.
    if (d[start] == u'.') {
        // Begun by a period: a second period ends the number.
        ++end;
        while (end < n && isDigit(d[end]))
            ++end;
    } else {
        // Any other run takes digits and periods together, so "1.2.3" is one run that from_chars
        // cannot read whole, giving a numeric error.
        while (end < n && (isDigit(d[end]) || d[end] == u'.'))
            ++end;
    }
    // Only a period alone at the very start of the input is refused; NextToken then returns Bad.
    if (end - start == 1 && d[start] == u'.' && start == 0)
        return false;
    if (end < n && (d[end] == u'E' || d[end] == u'e')) {
        ++end;
        if (end < n && (d[end] == u'+' || d[end] == u'-'))
            ++end;
        // At most four exponent digits are read; "1e" leaves a run that from_chars reads only
        // partly, which is a numeric error.
        for (int digits = 0; digits < 4 && end < n && isDigit(d[end]); ++digits)
            ++end;
    }

    // The whole run is converted, in the C locale; a run that is not one number is a numeric error.
    char small[96];
    std::string large;
    char *buf = small;
    // One more than the run, for the '0' put before a leading period so ".5" is converted as
    // "0.5".
    const int length = end - start + 1;
    if (length > int(sizeof small)) {
        large.resize(size_t(length));
        buf = large.data();
    }
    int k = 0;
    if (d[start] == u'.')
        buf[k++] = '0';
    for (int i = start; i < end; ++i)
        buf[k++] = char(d[i]);
    long double value = 0;
    const auto r = std::from_chars(buf, buf + k, value);
    // A partial read or a non-finite value sets MathError, but the token still counts as the
    // number 0 so parsing continues.
    if (r.ec != std::errc() || r.ptr != buf + k || !std::isfinite(value)) {
        MathError = true;
        value = 0;
    }
    CurrToken.Value = value;
    return true;
}

bool TMathParser::IsFunc(int start, int length)
{
    const QChar *d = FInput.constData() + start;
    for (quint8 id = 0; id < std::size(kFunctions); ++id) {
        const char *name = kFunctions[id];
        if (int(std::strlen(name)) != length)
            continue;
        bool same = true;
        for (int i = 0; i < length && same; ++i)
            same = d[i].toUpper().unicode() == char16_t(name[i]);
        if (same) {
            // Zero-filling first keeps no bytes of a longer earlier name behind a shorter one.
            std::memset(CurrToken.FuncName, 0, sizeof CurrToken.FuncName);
            std::memcpy(CurrToken.FuncName, name, size_t(length));
            CurrToken.FuncId = id;
            return true;
        }
    }
    return false;
}

bool TMathParser::IsVar(int start)
{
    const char16_t *d = reinterpret_cast<const char16_t *>(FInput.constData());
    const int n = int(FInput.size());
    int end = start;
    // Variable names may also contain periods, which NextToken's identifier scan stops at, so the
    // token length comes from this scan.
    while (end < n && (isIdentChar(d[end]) || d[end] == u'.'))
        ++end;
    TokenLen = end - start;
    bool found = false;
    long double value = 0;
    // Without a handler, or when it leaves found false, the name is unknown and NextToken returns
    // Bad.
    if (FOnGetVar)
        FOnGetVar(this, FInput.mid(start, end - start), value, found);
    if (!found)
        return false;
    CurrToken.Value = value;
    // Cleared whenever a known variable is read, so it stays true only for expressions without
    // variables.
    ParseConstante = false;
    return true;
}

TokenTypes TMathParser::NextToken()
{
    const char16_t *d = reinterpret_cast<const char16_t *>(FInput.constData());
    const int n = int(FInput.size());
    int p = Position - 1;
    while (p < n && isBlank(d[p]))
        ++p;
    m_tokenStart = p;
    TokenLen = 0;
    if (p >= n) {
        Position = p + 1;
        return TT::EOL;
    }

    const char16_t c = d[p];
    TT type = TT::Bad;
    if (c == u'!') {
        // '!' ends the parse as a numeric error in a state expecting an operand; in state 1 it is
        // syntax error 4.
        type = TT::ERR;
    } else if (isDigit(c) || c == u'.') {
        int end = p;
        if (readNumber(p, end)) {
            TokenLen = end - p;
            type = TT::Num;
        }
    } else if (isLetter(c)) {
        int end = p;
        while (end < n && isIdentChar(d[end]))
            ++end;
        if (IsFunc(p, end - p)) {
            TokenLen = end - p;
            type = TT::Func;
        } else if (IsVar(p)) {
            type = TT::Num;
        } else {
            // An unknown name is Bad with zero length, so Position stays on its start for the
            // error report.
            TokenLen = 0;
        }
    } else {
        TokenLen = 1;
        switch (c) {
        case u'(': type = TT::OParen; break;
        case u')': type = TT::CParen; break;
        case u'*': type = TT::Times; break;
        case u'+': type = TT::Plus; break;
        case u'-': type = TT::Minus; break;
        case u'/': type = TT::Divide; break;
        case u'^': type = TT::Expo; break;
        default: TokenLen = 0; break;
        }
    }
    Position = p + TokenLen + 1;
    return type;
}

quint8 TMathParser::GotoState(int production) const
{
    // The next state depends on the state uncovered by the pops and on the rule: rules 1 to 3 go
    // to 19 after '(' (state 9), 28 after a function's '(' (state 20), and 1 elsewhere.
    const quint8 from = Stack[StackTop - 1].State;
    if (production <= 3)
        return from == 9 ? 19 : from == 20 ? 28 : 1;
    if (production <= 6)
        return from == 12 ? 21 : from == 13 ? 22 : 2;
    if (production <= 8)
        return from == 14 ? 23 : from == 15 ? 24 : from == 16 ? 25 : 3;
    if (production <= 10)
        return 4;
    if (production <= 12)
        return from == 5 ? 17 : 6;
    return 8;
}

void TMathParser::Shift(quint8 state)
{
    CurrToken.State = state;
    Push(CurrToken);
    if (TokenError) {
        // Position is put back on the token that did not fit, and no further token is read.
        Position = m_tokenStart + 1; // the token that did not fit
        return;
    }
    TokenType = NextToken();
}

long double TMathParser::applyFunction(quint8 id, long double x)
{
    auto fail = [this] {
        MathError = true;
        return 0.0L;
    };
    switch (id) {
    case FAbs: return std::fabs(x);
    case FAtan: return std::atan(x);
    case FCos: return (x < -kTrigLimit || x > kTrigLimit) ? fail() : std::cos(x);
    case FSin: return (x < -kTrigLimit || x > kTrigLimit) ? fail() : std::sin(x);
    // Arguments outside ±11356 are numeric errors, which keeps exp within the long double range.
    case FExp: return (x < -kExpLimit || x > kExpLimit) ? fail() : std::exp(x);
    case FLn: return x <= 0 ? fail() : std::log(x);
    case FSqrt: return x < 0 ? fail() : std::sqrt(x);
    case FSqr: return (x < -kSqrLimit || x > kSqrLimit) ? fail() : x * x;
    case FRound: {
        if (!std::isfinite(x))
            return fail();
        const long double r = roundHalfEven(x);
        // The rounded value must lie in the int64 range or it is a numeric error.
        return (r >= kInt64Low && r < kInt64High) ? r : fail();
    }
    case FTrunc: {
        // NaN fails both comparisons below and so is a numeric error too.
        const long double t = std::trunc(x);
        return (t >= kInt64Low && t < kInt64High) ? t : fail();
    }
    case FBase:
        if (x < 0)
            return fail();
        // BASE and CANT pass their argument through unchanged and also record it; Parse resets
        // both to 0 on each run.
        ParseBase = x;
        return x;
    case FCant:
        if (x < 0)
            return fail();
        ParseCantidad = x;
        return x;
    default:
        return fail();
    }
}

void TMathParser::Reduce(int production)
{
    long double v = 0;
    switch (production) {
    // Binary rules pop the right operand, the operator token and the left operand, in that order.
    case 1: case 2: case 4: case 5: case 7: {
        const long double right = Pop().Value;
        Pop();
        const long double left = Pop().Value;
        switch (production) {
        case 1: v = left + right; break;
        case 2: v = left - right; break;
        case 4: v = left * right; break;
        case 5:
            // Division by zero sets MathError and leaves the value 0.
            if (right == 0)
                MathError = true;
            else
                v = left / right;
            break;
        case 7:
            // 0^y is 0 for positive y; 0^0, a negative base and NaN are numeric errors. Unary
            // minus binds to its operand before ^, so "-2^2" is (-2)^2 and fails here.
            if (left == 0 && right > 0) {
                v = 0;
            } else if (!(left > 0)) {
                MathError = true; // the sign belongs to the base, which must be positive
            } else {
                // The logarithm of the result is checked before pow is called: 10^5000 gives t
                // near 11513, above 11356, and is an error.
                const long double t = right * std::log(left);
                if (t < -kExpLimit || t > kExpLimit || std::isnan(t))
                    MathError = true;
                else
                    v = std::pow(left, right);
            }
            break;
        }
        break;
    }
    case 3: case 6: case 8: case 10: case 12: case 15:
        v = Pop().Value;
        break;
    case 9:
        v = -Pop().Value;
        Pop();
        break;
    case 14:
        // Parentheses: pop ')', keep the inner value, pop '('.
        Pop();
        v = Pop().Value;
        Pop();
        break;
    case 16: {
        // Function call: pop ')', the argument, '(' and the function token, whose FuncId selects
        // the function.
        Pop();
        const long double arg = Pop().Value;
        Pop();
        const quint8 id = Pop().FuncId;
        v = applyFunction(id, arg);
        break;
    }
    default:
        throw brisel::Exception(QStringLiteral("Invalid reduction"));
    }
    // Overflow to infinity (or a variable that gave one) is a numeric error, never a result.
    if (!std::isfinite(v)) {
        MathError = true;
        v = 0;
    }
    TokenRec result;
    // GotoState reads the state now on top, uncovered by the pops, so it must run before Push.
    result.State = GotoState(production);
    result.Value = v;
    Push(result);
}

void TMathParser::Parse()
{
    Position = 1;
    StackTop = 0;
    TokenError = 0;
    MathError = false;
    ParseConstante = true;
    ParseBase = 0;
    ParseCantidad = 0;
    CurrToken = TokenRec{};
    // A bottom record in state 0 gives GotoState a state to read after the last reduction.
    Push(TokenRec{});
    TokenType = NextToken();

    bool done = false;
    // Numeric errors do not stop the loop, so a later syntax error is still reported.
    while (!done && TokenError == 0) {
        switch (Stack[StackTop - 1].State) {
        // States expecting an operand: the start, after '(', after a binary operator or ^, and
        // after a function's '('.
        case 0: case 9: case 12: case 13: case 14: case 15: case 16: case 20:
            switch (TokenType) {
            case TT::Num: Shift(10); break;
            case TT::Func: Shift(11); break;
            case TT::Minus: Shift(5); break;
            case TT::OParen: Shift(9); break;
            case TT::ERR: MathError = true; done = true; break;
            default: syntaxError(3); break;
            }
            break;
        case 1:
            switch (TokenType) {
            case TT::EOL: done = true; break;
            case TT::Plus: Shift(12); break;
            case TT::Minus: Shift(13); break;
            default: syntaxError(4); break;
            }
            break;
        case 2:
            if (TokenType == TT::Times) Shift(14);
            else if (TokenType == TT::Divide) Shift(15);
            else Reduce(3);
            break;
        case 3: Reduce(6); break;
        case 4:
            // Shifting ^ here and parsing its right side down to a power makes ^
            // right-associative: 2^3^2 is 2^9 = 512.
            if (TokenType == TT::Expo) Shift(16);
            else Reduce(8);
            break;
        // After a unary minus only an operand may follow, so "--2" is syntax error 3.
        case 5:
            switch (TokenType) {
            case TT::Num: Shift(10); break;
            case TT::Func: Shift(11); break;
            case TT::OParen: Shift(9); break;
            default: syntaxError(3); break;
            }
            break;
        case 6: Reduce(10); break;
        case 8: Reduce(12); break;
        case 10: Reduce(15); break;
        case 11:
            // A function name not followed by '(' is syntax error 5.
            if (TokenType == TT::OParen) Shift(20);
            else syntaxError(5);
            break;
        case 17: Reduce(9); break;
        case 19: case 28:
            switch (TokenType) {
            case TT::Plus: Shift(12); break;
            case TT::Minus: Shift(13); break;
            // The same ')' closes a group from state 19 and a function call from state 28.
            case TT::CParen: Shift(Stack[StackTop - 1].State == 19 ? 27 : 29); break;
            default: syntaxError(6); break;
            }
            break;
        case 21: case 22:
            // A pending product shifts * or / first, so "2+3*4" forms 12 before adding and gives
            // 14; a following + or - reduces at once, so 8-3-2 is (8-3)-2 = 3.
            if (TokenType == TT::Times) Shift(14);
            else if (TokenType == TT::Divide) Shift(15);
            else Reduce(Stack[StackTop - 1].State == 21 ? 1 : 2);
            break;
        case 23: Reduce(4); break;
        case 24: Reduce(5); break;
        case 25: Reduce(7); break;
        case 27: Reduce(14); break;
        case 29: Reduce(16); break;
        default:
            throw brisel::Exception(QStringLiteral("Bad token state"));
        }
    }

    // The value otherwise is the sum left just above the bottom record.
    if (MathError || TokenError) {
        ParseError = true;
        ParseValue = 0;
    } else {
        ParseError = false;
        ParseValue = Stack[StackTop - 1].Value;
    }
    // The handler hears only of syntax and stack errors, never of numeric ones.
    if (TokenError && FOnParseError)
        FOnParseError(this, TokenError);
}
