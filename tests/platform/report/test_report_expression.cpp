// Expressions of memos: fields, variables, functions, arithmetic and text joins, and the errors a
// designer sees (with the object and the expression named).
#include "ReportFixtures.h"

#include "platform/core/Clock.h"
#include "platform/core/FormatSettings.h"
#include "platform/report/ReportExpression.h"
#include "support/Support.h"

#include <gtest/gtest.h>

using namespace brisel;
using namespace brisel::report;
using namespace brisel::report::test;

namespace {

// Fixture shared by the expression tests. Members are built in declaration order, so fs guards the
// format settings before anything else, and rows exists before source takes its pointer. The
// constructor pins the clock so DATE and TIME are fixed, registers the rows as QryDatos, and adds
// four variables, a value hook and two functions.
struct World {
    brisel::test::FormatSettingsGuard fs;
    std::unique_ptr<ClientDataSet> rows = people(3);
    DataSetSource source{rows.get()};
    Report report;
    QStringList asked;
    World()
    {
        setClock([] { return QDateTime(QDate(2025, 3, 4), QTime(5, 6, 7)); });
        report.registerDataSet(QStringLiteral("QryDatos"), &source);
        // gStTitulo and gStVacia have no expression, so their values depend on onGetValue.
        // gStDoble is computed from the current row. gStCiclo names itself, which is there to
        // trigger the self-reference error.
        report.variables << Variable{QStringLiteral(" Reporte"), QStringLiteral("gStTitulo"), {}}
                         << Variable{QStringLiteral(" Reporte"), QStringLiteral("gStDoble"), QStringLiteral("QryDatos.\"VALOR\" * 2")}
                         << Variable{QStringLiteral(" Reporte"), QStringLiteral("gStVacia"), {}}
                         << Variable{QStringLiteral(" Reporte"), QStringLiteral("gStCiclo"), QStringLiteral("gStCiclo + 1")};
        // Returning true tells the report that v holds the value. Returning false leaves the
        // variable to its own expression, which is how gStDoble gives 6, or to an empty value,
        // which is how gStVacia gives "".
        report.onGetValue = [this](const QString &name, QVariant &v) {
            asked << name;
            if (name == QLatin1String("gStTitulo")) {
                v = QStringLiteral("Reporte Dinámico Empleados");
                return true;
            }
            return false;
        };
        // The parameter list in the declaration sets how many arguments a call must pass.
        // ValorEscrito(1, 2) therefore fails with "espera 1 argumento(s)".
        report.addFunction(QStringLiteral("Function ValorEscrito(pExValor:Extended):string;"), QStringLiteral("Funciones Brisel"),
                           QStringLiteral("Convierte un valor numérico a Letras"),
                           [](const QVariantList &a) { return QVariant(QStringLiteral("<%1 en letras>").arg(a.at(0).toDouble())); });
        // Suma has three parameters in two groups (a, b and then c), so the count follows the
        // names, not the groups. Suma(1, 2, 0.5) gives 1 + 2 + 0.5 = 3.5.
        report.addFunction(QStringLiteral("function Suma(a, b: Integer; c: Extended): Extended;"), {}, {},
                           [](const QVariantList &a) { return QVariant(a[0].toDouble() + a[1].toDouble() + a[2].toDouble()); });
        // Moves to the second row, so field cases read that row, and gStDoble = 3 * 2 = 6.
        rows->next(); // "Persona 002", 3.0, 2024-01-02
    }
    // Clears the pinned clock so later tests see real time again.
    ~World() { setClock({}); }

    // Expands each bracketed part of the memo text, evaluates it as object Memo7 and turns the
    // result into text with no display format.
    QString text(const QString &memoText)
    {
        return expandText(memoText, [&](const QString &e) { return valueToText(report.evaluate(e, QStringLiteral("Memo7"))); });
    }
};

} // namespace

TEST(ReportExpression, ValuesOfEveryKind)
{
    World w;
    // Rules these cases pin down. Names match without regard to case, angle brackets are optional,
    // and spaces around the dot are allowed. '+' joins text when either side is text, and a
    // doubled quote inside text gives one quote. A ']' inside quotes does not close the
    // expression, and an unclosed '[' stays as plain text. An integer sum that overflows becomes a
    // double: 9223372036854775807 + 1 prints as 9.22337203685478E18.
    const struct {
        const char *text;
        const char *expected;
    } cases[] = {
        {"[QryDatos.\"NOMBRE\"]", "Persona 002"},
        {"[<QryDatos.\"NOMBRE\">]", "Persona 002"},
        {"[qrydatos.nombre]", "Persona 002"},
        {"[ QryDatos . \"VALOR\" ]", "3"},
        {"Fecha: [QryDatos.\"FECHA\"]", "Fecha: 02/01/2024"},
        {"[gStTitulo]", "Reporte Dinámico Empleados"},
        {"[gStDoble]", "6"},
        {"[gStVacia]", ""},
        {"[ValorEscrito(1500)]", "<1500 en letras>"},
        {"[valorescrito(2 * 3)]", "<6 en letras>"},
        {"[Suma(1, 2, 0.5)]", "3.5"},
        {"[1 + 2 * 3]", "7"},
        {"[(1 + 2) * 3]", "9"},
        {"[10 / 4]", "2.5"},
        {"[-(2 - 5)]", "3"},
        {"[7 - -2]", "9"},
        {"['Total: ' + QryDatos.\"VALOR\"]", "Total: 3"},
        {"['Pers' + 'ona ''X''']", "Persona 'X'"},
        {"[QryDatos.\"NOMBRE\" + ' / ' + gStTitulo]", "Persona 002 / Reporte Dinámico Empleados"},
        {"Página: [PAGE#]", "Página: 1"},
        {"Fecha: [DATE] Hora: [TIME]", "Fecha: 04/03/2025 Hora: 05:06:07"},
        {"sin expresiones", "sin expresiones"},
        {"[QryDatos.\"NOMBRE\"] y [gStDoble]", "Persona 002 y 6"},
        {"abre [ sin cerrar", "abre [ sin cerrar"},
        {"['a]b']", "a]b"},
        {"[9223372036854775807 + 1]", "9.22337203685478E18"},
    };
    // A ReportError is turned into a failure that shows its message, so one bad case does not stop
    // the remaining cases.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        try {
            EXPECT_EQ(w.text(QString::fromUtf8(c.text)).toStdString(), c.expected);
        } catch (const ReportError &e) {
            ADD_FAILURE() << e.message().toStdString();
        }
    }
}

// Each error message must have the same frame: "Error en la expresión \"…\"", then " del objeto
// Memo7: ", then a reason. Each case checks only one fragment of that reason.
TEST(ReportExpression, ErrorsNameTheObjectAndTheExpression)
{
    World w;
    // Wrapping "1" in 5000 pairs of parentheses gives 10001 characters. The check asks only for
    // "demasiado", so either the nesting limit or the length limit satisfies it.
    QString deep = QStringLiteral("1");
    for (int i = 0; i < 5000; ++i)
        deep = QStringLiteral("(") + deep + QStringLiteral(")");
    // "1 = 1" is rejected as unexpected text, so there is no comparison operator. "a; b" fails on
    // its first name. The 5000-digit number is rejected for its length.
    const struct {
        QString expression;
        const char *reason;
    } cases[] = {
        {QStringLiteral("Desconocido"), "nombre desconocido: Desconocido"},
        {QStringLiteral("QryDatos.\"NO_EXISTE\""), "campo desconocido"},
        {QStringLiteral("QryOtra.\"NOMBRE\""), "conjunto de datos desconocido: QryOtra"},
        {QStringLiteral("Shell('rm -rf /')"), "función desconocida: Shell"},
        {QStringLiteral("ValorEscrito(1, 2)"), "espera 1 argumento(s)"},
        {QStringLiteral("1 / 0"), "división por cero"},
        {QStringLiteral("1 / (2 - 2)"), "división por cero"},
        {QStringLiteral("'a' * 2"), "no se aplica"},
        {QStringLiteral("gStCiclo"), "se refiere a sí misma"},
        {QStringLiteral("1 +"), "incompleta"},
        {QStringLiteral("(1 + 2"), "se esperaba \")\""},
        {QStringLiteral("1 2"), "texto inesperado"},
        {QStringLiteral("'sin cerrar"), "texto sin cerrar"},
        {QStringLiteral("1 = 1"), "texto inesperado"},
        {QStringLiteral("a; b"), "nombre desconocido: a"},
        {QStringLiteral(""), "expresión vacía"},
        {deep, "demasiado"},
        {QString(5000, QLatin1Char('1')), "demasiado larga"},
    };
    for (const auto &c : cases) {
        // Only the first 40 characters are traced, so the long cases do not flood the log.
        SCOPED_TRACE(c.expression.left(40).toStdString());
        try {
            w.report.evaluate(c.expression, QStringLiteral("Memo7"));
            // Reached only if evaluate returned normally, which counts as a failure for every
            // case.
            ADD_FAILURE() << "evaluated";
        } catch (const ReportError &e) {
            EXPECT_TRUE(e.message().startsWith(QStringLiteral("Error en la expresión \""))) << e.message().toStdString();
            EXPECT_TRUE(e.message().contains(QStringLiteral(" del objeto Memo7: "))) << e.message().toStdString();
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.reason))) << e.message().toStdString();
        }
    }
}

// Display formats use the suite's letters: "mm" in a date means month and "nn" means minutes. An
// empty variant gives an empty string.
TEST(ReportExpression, DisplayFormatsUseTheSuiteLetters)
{
    brisel::test::FormatSettingsGuard fs;
    EXPECT_EQ(valueToText(1234.5, QStringLiteral("#,##0.00")), QStringLiteral("1,234.50"));
    EXPECT_EQ(valueToText(QDate(2024, 2, 9), QStringLiteral("yyyy-mm-dd")), QStringLiteral("2024-02-09"));
    EXPECT_EQ(valueToText(QDateTime(QDate(2024, 2, 9), QTime(13, 5)), QStringLiteral("hh:nn")), QStringLiteral("13:05"));
    EXPECT_EQ(valueToText(QVariant()), QString());
    // Changing the decimal separator changes the default text of a double. The guard restores the
    // settings when the test ends.
    formatSettings().decimalSeparator = QLatin1Char(',');
    EXPECT_EQ(valueToText(2.5), QStringLiteral("2,5"));
}
