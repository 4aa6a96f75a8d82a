// The condition evaluator: results, error codes and messages, variables, the locale's separator.
#include "components/data/BsAnalExpr.h"
#include "platform/core/FormatSettings.h"
#include "support/Support.h"

#include <QHash>
#include <gtest/gtest.h>

namespace {

// Lookup table for the variable handler. It mixes a real number, numeric strings, a name with an
// underscore and a colon, an empty string and a null QVariant (both give code 9), and "+5", which
// the table expects to fail with code 4.
const QHash<QString, QVariant> kVariables = {
    {QStringLiteral("SALARIO"), 1500.0},
    {QStringLiteral("DIAS"), QStringLiteral("30")},
    {QStringLiteral("NEGATIVO"), QStringLiteral("-5")},
    {QStringLiteral("NOMBRE"), QStringLiteral("JUAN")},
    {QStringLiteral("CODIGO"), QStringLiteral("12")},
    {QStringLiteral("A_B:C"), 1},
    {QStringLiteral("VACIO"), QStringLiteral("")},
    {QStringLiteral("NULO"), QVariant()},
    {QStringLiteral("RARO"), QStringLiteral("+5")},
};

// Has the signature setSetupVariables takes. Matching is by exact QHash key, so "nombre" would be
// unknown and give code 2.
void lookUp(const QString &name, QVariant &value, bool &known)
{
    known = kVariables.contains(name);
    // The value is written only for known names, so an unknown name leaves the caller's QVariant
    // as it was.
    if (known)
        value = kVariables.value(name);
}

// Returns head followed by times copies of tail. If times is zero or less, it returns head alone.
QString repeated(const QString &head, const QString &tail, int times)
{
    QString s = head;
    for (int i = 0; i < times; ++i)
        s += tail;
    return s;
}

// One row of the table: the expression, the expected ExprError and ExprValor, and the settings
// applied before Analisis.
struct Case {
    QString expr;
    int code;
    bool valor; // meaningful when code is 0, 4 (evaluation) or 7
    // Written into the shared format settings before each case, so a ',' row does not affect later
    // rows that keep the '.' default.
    char decimal = '.';
    // With valTipoDato true, tipVariable decides how CODIGO compares. With "S" it matches '12'.
    // With "N" it matches 12, and '12' fails with code 4.
    bool valTipoDato = false;
    const char *tipVariable = "";
};

} // namespace

TEST(BsAnalExpr, EvaluatesTableOfCases)
{
    // Held for the whole test because the loop writes the global decimal separator.
    brisel::test::FormatSettingsGuard guard;
    // "0" plus 74 copies of " + 0" is 149 tokens, and the end token makes 150, which passes. With
    // 75 copies it is 151 plus the end token, 152, so the row expects 4. In the precedence rows, 1
    // + 2 * 3 reads as (1 + 2) * 3, which is 9.
    const Case cases[] = {
        // No precedence: operators apply left to right, groups first.
        {"1 + 2 * 3 = 9", 0, true},
        {"(1 + 2) * 3 = 9", 0, true},
        {"1 + (2 * 3) = 7", 0, true},
        {"2 * (3) + 1 = 7", 0, true},
        {"((2 - 2))", 0, true},
        {"2 - 2", 0, true},
        {"5", 0, false},
        {"10 / 4 = 2.5", 0, true},
        // Comparisons and logical words give 0 (true) or 1 (false).
        {"3 > 2", 0, true},
        {"3 < 2", 0, false},
        {"3 >= 3", 0, true},
        {"3 <= 2", 0, false},
        {"3 <> 3", 0, false},
        {"(1 = 1) AND (2 = 2)", 0, true},
        {"(1 = 2) and (2 = 2)", 0, false},
        {"(1 = 2) OR (2 = 2)", 0, true},
        {"(1 = 1) XOR (2 = 2)", 0, false},
        {"(1 = 2) XOR (2 = 2)", 0, true},
        {"NOT (1 = 2)", 0, true},
        {"NOT 0", 0, false},
        {"NOT NOT 0", 0, true},
        {"(1 = 1) AND NOT (1 = 2)", 0, true},
        // Quoted words compare for equality only.
        {"'ABC' = 'ABC'", 0, true},
        {"'ABC' = 'abc'", 0, false},
        {"'ABC' <> 'ABD'", 0, true},
        {"'ABC' > 'ABC'", 0, false},
        {"'ABC' > 'AAA'", 0, false},
        {"'ABC'", 0, false},
        {"$ { 1 = 1 }", 0, true},
        // Variables.
        {"SALARIO > 1000", 0, true},
        {"DIAS * 2 = 60", 0, true},
        {"NEGATIVO + 5", 0, true},
        {"NOMBRE = 'JUAN'", 0, true},
        {"A_B:C = 1", 0, true},
        {"CODIGO = '12'", 0, true, '.', true, "S"},
        {"CODIGO = 12", 0, true, '.', true, "N"},
        {"CODIGO = '12'", 4, false, '.', true, "N"},
        // The locale's decimal separator.
        {"1,5 + 1 = 2,5", 0, true, ','},
        {"1.5 = 1.5", 5, false, ','},
        {"1,5 = 1", 5, false},
        {"1.2.3 = 1", 4, false},
        // Errors.
        {"X = 1", 2, false},
        {"VACIO = 1", 9, false},
        {"NULO = 1", 9, false},
        {"1 # 1", 3, false},
        {"1 @ 1", 3, false},
        {"1 ; 1", 3, false},
        {"1 ^ 1", 3, false},
        {"(1 = 1", 6, false},
        {"1 = 1)", 6, false},
        {"'ABC' = 'ABC", 8, false},
        {"1 2", 4, false},
        {"= 1", 4, false},
        {"1 +", 4, false},
        {"1 + + 2", 4, false},
        {"'A' = 1", 4, false},
        {") 1 (", 4, false},
        {"()", 4, false},
        {"1 => 1", 4, false},
        {"NOT 'A'", 4, false},
        {"RARO = 5", 4, false},
        {"   ", 4, false},
        {"1 / 0", 7, false},
        {"10 / (5 - 5) = 1", 7, false},
        {"1 + 1 / (2 - 2) = 2", 7, false},
        // A division by zero wins over any other fault of the expression, wherever it stands.
        {"1 2 / 0", 7, false},
        {"'A' = 1 / 0", 7, false},
        {"(1 2) / (3 - 3)", 7, false},
        {"1 + + 2 / (1 / 0)", 7, false},
        {"1 2 / 5", 4, false},
        {"1 2 / 'A'", 4, false},
        // At most 150 tokens, the end token included.
        {repeated("0", " + 0", 74), 0, true},
        {repeated("0", " + 0", 75), 4, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expr.toStdString());
        brisel::formatSettings().decimalSeparator = QLatin1Char(c.decimal);
        // A new evaluator per case, because ExprValor survives failed reads and would carry over
        // from the row before.
        TBsAnalExpr e;
        e.setSetupVariables(lookUp);
        e.setExpresion(c.expr);
        e.setValTipoDato(c.valTipoDato);
        e.setTipVariable(QString::fromLatin1(c.tipVariable));
        e.Analisis();
        // The message is printed only when the code differs, to show what the evaluator reported.
        EXPECT_EQ(e.ExprError, c.code) << e.MensajeErr().toStdString();
        EXPECT_EQ(e.ExprValor, c.valor);
        // Only successful rows check that no message is left.
        if (c.code == 0) {
            EXPECT_TRUE(e.MensajeErr().isEmpty());
        }
    }
}

// Pairs one expression with each code from 1 to 9 and its exact text. In codes 6 and 8, '\r'
// splits the text into two lines. Code 9 names the variable.
TEST(BsAnalExpr, GivesTheMessageOfEachCode)
{
    brisel::test::FormatSettingsGuard guard;
    const struct {
        const char *expr;
        int code;
        QString message;
    } cases[] = {
        {"", 1, "NO EXISTE EXPRESION BOOLEANA PARA EVALUAR"},
        {"X = 1", 2, "EXISTE UNA VARIABLE NO ASIGNADA EN LA EXPRESION BOOLEANA"},
        {"1 ! 1", 3, "EXISTE UN CARACTER INVALIDO EN EXPRESION BOOLEANA"},
        {"1 2", 4, "EXISTE UN ERROR EN EXPRESION BOOLEANA"},
        {"1,5", 5, "SEPARADOR DE CIFRAS DECIMALES INVALIDO"},
        {"(1", 6, "EXPRESION BOOLEANA ES INCOMPLETA\rVERIFIQUE PARENTESIS"},
        {"1/0", 7, "ERROR DE DIVISION POR CERO"},
        {"'A", 8, "EXPRESION BOOLEANA ES INCOMPLETA\rVERIFIQUE COMILLAS"},
        {"VACIO = 1", 9, "NO SE ASIGNO VALOR A LA VARIABLE VACIO"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.expr);
        TBsAnalExpr e;
        e.setSetupVariables(lookUp);
        e.setExpresion(QString::fromLatin1(c.expr));
        e.Analisis();
        EXPECT_EQ(e.ExprError, c.code);
        EXPECT_EQ(e.MensajeErr(), c.message);
    }
}

// Codes 1, 6, 8, 2 and 3 (the loop's inputs, in that order) keep the last ExprValor, while code 4,
// an evaluation failure, sets it false.
TEST(BsAnalExpr, KeepsTheResultWhenTheTextCannotBeRead)
{
    brisel::test::FormatSettingsGuard guard;
    TBsAnalExpr e;
    e.setExpresion(QStringLiteral("1 = 1"));
    e.Analisis();
    // The true result set here is the one each unreadable text below must leave in place.
    ASSERT_TRUE(e.ExprValor);

    for (const char *unreadable : {"", "(1 = 1", "'A' = 'A", "X = 1", "1 # 1"}) {
        SCOPED_TRACE(unreadable);
        e.setExpresion(QString::fromLatin1(unreadable));
        e.Analisis();
        EXPECT_NE(e.ExprError, 0);
        EXPECT_TRUE(e.ExprValor);
    }

    // A failed evaluation leaves it false; the next good one clears the message.
    e.setExpresion(QStringLiteral("1 = 1 2"));
    e.Analisis();
    EXPECT_EQ(e.ExprError, 4);
    EXPECT_FALSE(e.ExprValor);
    // Reuses the same object after code 4, so the message must be cleared by the good run itself.
    e.setExpresion(QStringLiteral("1 = 1"));
    e.Analisis();
    EXPECT_EQ(e.ExprError, 0);
    EXPECT_TRUE(e.MensajeErr().isEmpty());
}

// The handler receives each name as written, left to right. "Alfa" and "alfa" are asked
// separately.
TEST(BsAnalExpr, AsksForEveryVariableInReadingOrder)
{
    brisel::test::FormatSettingsGuard guard;
    QStringList asked;
    TBsAnalExpr e;
    // Every name resolves to 1, so (1 = 1) AND (1 = 1) holds and ExprValor is true.
    e.setSetupVariables([&](const QString &name, QVariant &value, bool &known) {
        asked << name;
        value = 1;
        known = true;
    });
    e.setExpresion(QStringLiteral("(Alfa = Beta) AND (alfa = 1)"));
    e.Analisis();
    EXPECT_EQ(e.ExprError, 0);
    EXPECT_TRUE(e.ExprValor);
    EXPECT_EQ(asked, (QStringList{"Alfa", "Beta", "alfa"}));

    // Without a handler every variable is undefined.
    TBsAnalExpr bare;
    // No handler is set, so A cannot be resolved and Analisis reports code 2.
    bare.setExpresion(QStringLiteral("A = 1"));
    bare.Analisis();
    EXPECT_EQ(bare.ExprError, 2);
}
