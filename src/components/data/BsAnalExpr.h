#pragma once
// Evaluator of stored conditions: comparisons, logical words, the four arithmetic operators,
// parentheses, numbers, quoted words and variables supplied by the owner. Truth values are numbers:
// 0 is true, anything else false. Operators apply strictly left to right, without precedence.
#include <QObject>
#include <QString>
#include <QVariant>
#include <array>
#include <functional>

/// Kinds of token (numbered as stored by module programs).
enum class TipoToken : quint8 {
    STR, IGN, NUM, MAQ, MEQ, DIF, IGQ, MAG, MEG, ALG, OLG, XLG, NLG, APR, CPR, EOL, ERR, OPL, OPR,
    MAS, MEN, POR, DVI, NULO
};

/// One token: a double in `Valor` for NUM, a string for STR.
struct RegToken {
    TipoToken Tipo = TipoToken::NULO;
    QVariant Valor;
};

/// Supplies a variable: set `Valor` and `SwcVari` (true when the variable is known).
using TSetupVariables = std::function<void(const QString &VarName, QVariant &Valor, bool &SwcVari)>;

class TBsAnalExpr : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString Expresion READ Expresion WRITE setExpresion)
    Q_PROPERTY(bool Mensajes READ Mensajes WRITE setMensajes)
    Q_PROPERTY(QString TipVariable READ TipVariable WRITE setTipVariable)
    Q_PROPERTY(bool ValTipoDato READ ValTipoDato WRITE setValTipoDato STORED true)
    Q_PROPERTY(QString MensajeErr READ MensajeErr)
    Q_DISABLE_COPY(TBsAnalExpr)

public:
    /// Longest token list, the end token included.
    static constexpr int MaxTokens = 150;

    explicit TBsAnalExpr(QObject *owner = nullptr);
    ~TBsAnalExpr() override;

    const TSetupVariables &SetupVariables() const { return FSetupVariables; }
    void setSetupVariables(TSetupVariables handler) { FSetupVariables = std::move(handler); }
    QString Expresion() const { return FExpresion; }
    void setExpresion(const QString &text) { FExpresion = text; }
    /// Kept for the designer; it changes nothing.
    bool Mensajes() const { return FMensajeError; }
    void setMensajes(bool on) { FMensajeError = on; }
    /// "S" makes variables text when `ValTipoDato` is on.
    QString TipVariable() const { return FTipVariable; }
    void setTipVariable(const QString &kind) { FTipVariable = kind; }
    bool ValTipoDato() const { return FValTipoDato; }
    void setValTipoDato(bool on) { FValTipoDato = on; }
    /// Message of the last error, empty after a successful evaluation.
    QString MensajeErr() const { return FMensajeErr; }

    /// Evaluates `Expresion`: sets `ExprValor`, `ExprError` (0, or 1 to 9) and `MensajeErr`. Never throws
    /// for a bad expression. `ExprValor` keeps its value when the text cannot be read and becomes false
    /// when the evaluation fails.
    void Analisis();

    // State of the last evaluation, public as module programs read it.
    quint16 ExprError = 0;
    bool ExprValor = false;
    std::array<RegToken, MaxTokens> PilaToken; ///< the tokens read, TopePila of them
    RegToken ActualToken;
    int Posicion = 1;                          ///< 1-based reading position
    bool Evaluable = false;
    quint16 TopePila = 0;
    quint16 TamaPila = 0;
    bool gSwcVarI = false;  ///< undefined variable
    bool gSwcCarI = false;  ///< invalid character
    bool gSwcCadE = false;  ///< error in the expression
    bool gSwcParA = false;
    bool gSwcParC = false;
    bool gSwcDivZ = false;  ///< division by zero
    bool gSwcSepI = false;  ///< invalid decimal separator
    bool gBoValor = false;  ///< a variable came without a value
    quint16 gConParA = 0;
    quint16 gConParC = 0;
    QChar gSepDecimal;
    bool gBoString = false; ///< inside a quoted word
    QString gStVarName;     ///< the variable that came without a value

private:
    void SepararOperandos();
    void EvaluaNumero(int start);
    void OperaLogico(int start, int runLength, TipoToken kind);
    void EvaluaCaracter(int start);
    void EvaluaVariable(int start);
    void InsertaPila();
    void setError(bool &flag);
    bool EvaluaLista(double &result);
    void setCode(quint16 code);

    QString FMensajeErr;
    QString FExpresion;
    QString FTipVariable;
    bool FValTipoDato = false;
    bool FMensajeError = false;
    TSetupVariables FSetupVariables;
};
