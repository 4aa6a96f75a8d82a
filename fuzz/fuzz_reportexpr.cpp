// Any text given to the expression evaluator ends in a value or in ReportError, never a crash or
// another exception; memo texts with brackets expand the same way.
#include "platform/report/ReportExpression.h"

#include <QDate>
#include <cstdint>
#include <cstdlib>

namespace {

// Gives the evaluator one data set, one name and one function, so that field, name and function
// references in fuzzed text reach real lookups and not only the unknown-name paths.
class Context : public brisel::report::ExpressionContext {
public:
    Context()
    {
        fn.name = QStringLiteral("F");
        fn.argumentCount = 1;
        // The function's result is cut to 100 characters, so nested calls such as F(F(...)) cannot
        // grow a value without bound.
        fn.call = [](const QVariantList &a) { return QVariant(a.at(0).toString().left(100)); };
    }
    QVariant fieldValue(const QString &ds, const QString &field) override
    {
        // The data set name is matched case-insensitively, and field names are matched exactly;
        // any other data set throws ReportError, the one exception the harness expects.
        if (ds.compare(QLatin1String("DS"), Qt::CaseInsensitive) != 0)
            throw brisel::report::ReportError(QStringLiteral("conjunto de datos desconocido"));
        if (field == QLatin1String("N"))
            return 42.5;
        // A date that exists only in a leap year, so date values also reach the formatting in
        // valueToText.
        if (field == QLatin1String("D"))
            return QDate(2024, 2, 29);
        // Any other field of DS yields its own name as text, so unknown fields never fail.
        return field;
    }
    bool nameValue(const QString &name, QVariant &value) override
    {
        if (name == QLatin1String("PAGE#")) {
            value = 3;
            return true;
        }
        return false;
    }
    const brisel::report::ReportFunction *function(const QString &name) override
    {
        // Only F resolves, in any letter case; null for every other name leaves the
        // unknown-function case to the evaluator.
        return name.compare(fn.name, Qt::CaseInsensitive) == 0 ? &fn : nullptr;
    }
    brisel::report::ReportFunction fn;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    Context ctx;
    // The value is turned into text too, so formatting runs on whatever type the evaluation
    // produced; any exception other than ReportError escapes and ends the run as a finding.
    try {
        brisel::report::valueToText(brisel::report::evaluateExpression(text, ctx));
    } catch (const brisel::report::ReportError &) {
    }
    // Each bracketed expression is evaluated and formatted with a numeric pattern; a failing
    // expression puts its message in the text, so one bad bracket does not stop the rest from
    // expanding.
    brisel::report::expandText(text, [&](const QString &e) {
        try {
            return brisel::report::valueToText(brisel::report::evaluateExpression(e, ctx), QStringLiteral("#,##0.00"));
        } catch (const brisel::report::ReportError &err) {
            return err.message();
        }
    });
    return 0;
}
