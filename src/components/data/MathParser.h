#pragma once
// Table-driven LR parser for stored calculation formulas: numbers, variables supplied by the owner,
// + - * / ^, parentheses and a fixed set of functions. Each reduction computes its value at once, in
// long double. Besides the value it reports whether the formula used a variable and the arguments of
// the marker functions BASE and CANT.
#include <QObject>
#include <QString>
#include <array>
#include <functional>

/// Token types of the scanner (numbered as the tables use them).
enum class TokenTypes : quint8 { Plus, Minus, Times, Divide, Expo, OParen, CParen, Num, Func, EOL, Bad, ERR };

/// Syntax error codes: 0 none; 1 stack full; 3 operand expected; 4 operator expected; 5 "(" expected
/// after a function; 6 operator or ")" expected. 2 is never produced.
using ErrorRange = quint8;

/// An entry of the state stack: the parser state and either a value or a function name.
struct TokenRec {
    quint8 State = 0;
    long double Value = 0;
    char FuncName[6] = {}; ///< upper case, for a `Func` token
    quint8 FuncId = 0;     ///< index of the function, for a `Func` token
};

using TGetVarEvent = std::function<void(QObject *Sender, const QString &VarName, long double &Value, bool &Found)>;
using TParseErrorEvent = std::function<void(QObject *Sender, int ParseError)>;

class TMathParser : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString ParseString READ ParseString WRITE setParseString)
    Q_DISABLE_COPY(TMathParser)

public:
    /// Entries of the state stack, the initial one included.
    static constexpr int StackSize = 15;

    explicit TMathParser(QObject *owner = nullptr);
    ~TMathParser() override;

    /// Called for every identifier that is not a function, as written; set `Value` and `Found`.
    const TGetVarEvent &OnGetVar() const { return FOnGetVar; }
    void setOnGetVar(TGetVarEvent handler) { FOnGetVar = std::move(handler); }
    /// Called once at the end of a parse that stopped on a syntax error, with its code.
    const TParseErrorEvent &OnParseError() const { return FOnParseError; }
    void setOnParseError(TParseErrorEvent handler) { FOnParseError = std::move(handler); }
    QString ParseString() const { return FInput; }
    void setParseString(const QString &formula) { FInput = formula; }

    /// Evaluates `ParseString`. Syntax and numeric errors are reported in `ParseError` (and the syntax
    /// code through `OnParseError`); it throws brisel::Exception only for an internal table fault.
    void Parse();

    // Outcome of the last parse, public as module programs read it.
    int Position = 1;             ///< 1-based; after a syntax error, the start of the offending token
    bool ParseError = false;
    long double ParseValue = 0;   ///< 0 when the parse failed
    long double ParseBase = 0;    ///< argument of the last BASE, 0 when none
    long double ParseCantidad = 0;///< argument of the last CANT, 0 when none
    bool ParseConstante = true;   ///< the formula used no variable

protected:
    TokenRec CurrToken;
    bool MathError = false;
    std::array<TokenRec, StackSize> Stack; ///< entry i of the stack is Stack[i - 1]
    quint8 StackTop = 0;
    ErrorRange TokenError = 0;
    int TokenLen = 0;
    TokenTypes TokenType = TokenTypes::EOL;

    TokenTypes NextToken();
    bool IsFunc(int start, int length);
    bool IsVar(int start);
    void Push(const TokenRec &token);
    TokenRec Pop();
    quint8 GotoState(int production) const;
    void Shift(quint8 state);
    void Reduce(int production);

private:
    void syntaxError(ErrorRange code);
    long double applyFunction(quint8 id, long double x);
    bool readNumber(int start, int &end);

    QString FInput;
    TGetVarEvent FOnGetVar;
    TParseErrorEvent FOnParseError;
    int m_tokenStart = 0; ///< 0-based start of the current token
};
