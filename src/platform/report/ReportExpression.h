#pragma once
// Expressions of memos and parameters, the text between [ and ]: fields (DS."FIELD", DS.FIELD and
// the same inside < >), names (variables, PAGE#, DATE, TIME), text and number literals, + - * /,
// parentheses and calls to registered functions. Nothing else: an expression cannot reach a file,
// a process or the database. Text joins with +; numbers print through the shared format settings.
#include "platform/report/ReportModel.h"

#include <QString>
#include <QVariant>
#include <functional>

namespace brisel::report {

/// What an expression may read. Each function throws ReportError with a reason when it fails.
class ExpressionContext {
public:
    virtual ~ExpressionContext() = default;
    virtual QVariant fieldValue(const QString &dataSet, const QString &field) = 0;
    /// A bare name; false when unknown.
    virtual bool nameValue(const QString &name, QVariant &value) = 0;
    virtual const ReportFunction *function(const QString &name) = 0;
};

/// Evaluates one expression. Throws ReportError with the reason (unknown name, division by zero,
/// syntax, limits).
QVariant evaluateExpression(const QString &expression, ExpressionContext &context);

/// The text of a value: dates, times and numbers through the shared format settings, with
/// `displayFormat` (the suite's letters) when given; null prints as nothing.
QString valueToText(const QVariant &value, const QString &displayFormat = {});

/// Replaces every [expression] of a memo text by what `evaluate` gives for it. A "[" without its
/// "]" stays as typed. Brackets inside quotes of an expression do not end it.
QString expandText(const QString &text, const std::function<QString(const QString &expression)> &evaluate);

/// The expressions of a text, in order (the designer checks them).
QStringList expressionsIn(const QString &text);

} // namespace brisel::report
