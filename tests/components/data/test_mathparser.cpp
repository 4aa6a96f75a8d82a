// The formula parser: values, numeric and syntax errors with their positions, the markers, variables.
#include "components/data/MathParser.h"
#include "platform/core/FormatSettings.h"
#include "support/Support.h"

#include <QHash>
#include <cmath>
#include <gtest/gtest.h>

namespace {

// A copy of the parser's public state after one Parse, together with the codes sent to
// OnParseError during that call.
struct Outcome {
    bool parseError = false;
    long double value = 0;
    QList<int> reported; ///< codes given to OnParseError
    int position = 0;
    bool constante = true;
    long double base = 0, cantidad = 0;
};

// The handler is set again on each call, so codes from an earlier parse never reach this Outcome.
Outcome parse(TMathParser &p, const QString &formula)
{
    Outcome o;
    p.setOnParseError([&](QObject *sender, int code) {
        EXPECT_EQ(sender, &p);
        o.reported << code;
    });
    p.setParseString(formula);
    p.Parse();
    o.parseError = p.ParseError;
    o.value = p.ParseValue;
    o.position = p.Position;
    o.constante = p.ParseConstante;
    o.base = p.ParseBase;
    o.cantidad = p.ParseCantidad;
    return o;
}

// Lookup is exact in case: "dias" is known, "DIAS" would not be. A name not in the table leaves
// found false, which is how "X+1" fails with code 3 at position 1.
void variables(QObject *, const QString &name, long double &value, bool &found)
{
    static const QHash<QString, long double> known = {
        {QStringLiteral("SALARIO"), 1000.0L}, {QStringLiteral("dias"), 30.0L}, {QStringLiteral("EMP.SUELDO"), 2500.0L}};
    found = known.contains(name);
    if (found)
        value = known.value(name);
}

// nested(12) parses to 1, while 13 and 14 levels both fail with code 1 at position 15.
QString nested(int depth)
{
    return QString(depth, u'(') + QStringLiteral("1") + QString(depth, u')');
}

} // namespace

// Powers group from the right (2^3^2 is 2^9 = 512); ROUND goes to the even neighbour on a half
// (2.5 gives 2, 3.5 gives 4); "1+." reads the lone dot as 0. A variable in the formula turns
// constante false.
TEST(MathParser, EvaluatesFormulas)
{
    const struct {
        QString formula;
        long double value;
        bool constante = true;
        long double tolerance = 0;
    } cases[] = {
        {"1+2*3", 7},
        {"(1+2)*3", 9},
        {"10/4", 2.5L},
        {"7-2-1", 4},
        {"8/2/2", 2},
        {"2^3^2", 512},
        {"2^-1", 0.5L},
        {"2--3", 5},
        {"-3+1", -2},
        {"0^2", 0},
        {"-(2^2)", -4},
        {" 2 * ( 3 + 4 ) ", 14},
        {".5+.5", 1},
        {"1+.", 1},
        {"2E3", 2000},
        {"1.5e+2", 150},
        {"123456789012*100", 12345678901200.0L},
        {nested(12), 1},
        {"ABS(-3)", 3},
        {"ATAN(1)", 0.785398163397448309615660845819875721L, true, 1e-15L},
        {"COS(0)+SIN(0)", 1},
        {"EXP(0)", 1},
        {"LN(EXP(2))", 2, true, 1e-15L},
        {"SQRT(16)", 4},
        {"sqr(3)", 9},
        {"ROUND(2.5)", 2},
        {"ROUND(3.5)", 4},
        {"ROUND(-2.5)", -2},
        {"ROUND(2.51)", 3},
        {"ROUND(1234567890123.5)", 1234567890124.0L},
        {"TRUNC(-2.7)", -2},
        {"TRUNC(9999999999.9)", 9999999999.0L},
        {"SALARIO*dias/30", 1000, false},
        {"EMP.SUELDO+1", 2501, false},
    };
    TMathParser p;
    p.setOnGetVar(variables);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.formula.toStdString());
        const Outcome o = parse(p, c.formula);
        EXPECT_FALSE(o.parseError);
        EXPECT_TRUE(o.reported.isEmpty());
        if (c.tolerance > 0)
            EXPECT_NEAR(double(o.value), double(c.value), double(c.tolerance));
        else
            EXPECT_EQ(o.value, c.value);
        EXPECT_EQ(o.constante, c.constante);
    }
}

// Numeric failures set ParseError and leave the value 0 but never fire OnParseError; "-2^2" fails
// here while "-(2^2)" gives -4.
TEST(MathParser, ReportsNumericErrorsWithoutTheSyntaxEvent)
{
    TMathParser p;
    p.setOnGetVar(variables);
    for (const char *formula : {"-2^2", "0^0", "0^-1", "1/0", "SQRT(-1)", "LN(0)", "EXP(11357)", "SIN(1E19)",
                                "COS(-1E19)", "SQR(1E2467)", "ROUND(1E19)", "TRUNC(-1E19)", "BASE(-1)",
                                "CANT(-0.5)", "1.2.3", "1E", "1E5000", "1E4000*1E4000", "2^20000", "!", "1+!"}) {
        SCOPED_TRACE(formula);
        const Outcome o = parse(p, QString::fromLatin1(formula));
        EXPECT_TRUE(o.parseError);
        EXPECT_EQ(o.value, 0);
        EXPECT_TRUE(o.reported.isEmpty());
    }
}

// Positions count from 1: the empty formula fails at 1 with code 3, "1 2" at the second number, 3.
TEST(MathParser, ReportsSyntaxErrorsAtTheOffendingToken)
{
    const struct {
        QString formula;
        int code;
        int position;
    } cases[] = {
        {"2---3", 3, 4},
        {"SQRT 4", 5, 6},
        {"(1+2", 6, 5},
        {"1 2", 4, 3},
        {"", 3, 1},
        {"1+", 3, 3},
        {"(", 3, 2},
        {".", 3, 1},
        {"X+1", 3, 1},
        {"1+ NADA", 3, 4},
        {"1!", 4, 2},
        {"1 # 2", 4, 3},
        {"(1 2)", 6, 4},
        {"SQRT(1 2)", 6, 8},
        {nested(14), 1, 15},
        {nested(13), 1, 15},
    };
    TMathParser p;
    p.setOnGetVar(variables);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.formula.toStdString());
        const Outcome o = parse(p, c.formula);
        EXPECT_TRUE(o.parseError);
        EXPECT_EQ(o.value, 0);
        EXPECT_EQ(o.reported, QList<int>{c.code});
        EXPECT_EQ(o.position, c.position);
    }
}

// BASE and CANT return their argument and record it; the last call wins (base(2)+base(5) keeps 5),
// and a parse without markers resets both to 0.
TEST(MathParser, KeepsTheMarkersOfTheLastParse)
{
    TMathParser p;
    Outcome o = parse(p, QStringLiteral("BASE(100)*CANT(3)"));
    EXPECT_FALSE(o.parseError);
    EXPECT_EQ(o.value, 300);
    EXPECT_EQ(o.base, 100);
    EXPECT_EQ(o.cantidad, 3);
    EXPECT_TRUE(o.constante);

    o = parse(p, QStringLiteral("base(2)+base(5)"));
    EXPECT_EQ(o.base, 5);
    EXPECT_EQ(o.cantidad, 0);

    o = parse(p, QStringLiteral("4*2"));
    EXPECT_EQ(o.base, 0);
    EXPECT_EQ(o.cantidad, 0);
}

// With the decimal separator set to a comma, "1.5" is still read with a period. Names reach
// OnGetVar as written, dot included; each gives 2, so 1.5*2 + abs(2) is 5.
TEST(MathParser, ReadsNumbersInTheCLocaleAndNamesVariablesAsWritten)
{
    brisel::test::FormatSettingsGuard guard;
    brisel::formatSettings().decimalSeparator = u',';
    QStringList asked;
    TMathParser p;
    p.setOnGetVar([&](QObject *sender, const QString &name, long double &value, bool &found) {
        EXPECT_EQ(sender, &p);
        asked << name;
        value = 2;
        found = true;
    });
    const Outcome o = parse(p, QStringLiteral("1.5*Valor_1+abs(Otro.Campo)"));
    EXPECT_FALSE(o.parseError);
    EXPECT_EQ(o.value, 5);
    EXPECT_FALSE(o.constante);
    EXPECT_EQ(asked, (QStringList{"Valor_1", "Otro.Campo"}));
}
