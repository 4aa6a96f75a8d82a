#pragma once
// What the exports make of a field: its kind of value, the workbook format of its column, its typed
// cell value and its text. Shared by the workbook and desktop-database exports.
#include "platform/core/FieldType.h"
#include "platform/core/FormatSettings.h"

#include <QString>
#include <QVariant>

namespace brisel {
class Field;
}

namespace brisel::exportfields {

/// Characters of a memo that go into one cell.
inline constexpr int kMaxMemoText = 30000;

enum class ValueKind { Text, Memo, Float, Integer, Date, Time, DateTime, Boolean, Binary, Other };

ValueKind valueKind(const Field &field);
/// Fields no cell can hold: general blobs, graphics and byte fields.
bool isBinaryField(const Field &field);
/// Whether the field is the general blob class (not a memo, graphic or byte field).
bool isGeneralBlob(FieldType type);
/// Float kinds that are identifications (employee, responsible and their codes, or labelled so):
/// they show as whole numbers without thousands.
bool isIdentification(const Field &field);
/// The zeros of the locale's currency decimals after a point ("." + "00"); empty for 0 decimals.
QString currencyDecimals(const FormatSettings &fs);

/// The workbook format of a column in the file's invariant syntax; empty when none. `fallback`
/// gives the plainer choice used when the first is refused.
QString typedFormat(const Field &field, const QString &currencySymbol, bool fallback);
/// The current record's value as a typed cell: null stays null; dates become QDateTime; strings
/// trimmed; memos cut to kMaxMemoText and trimmed; other types their own value.
QVariant typedValue(const Field &field, ValueKind kind);
/// The current record's value as the text route writes it; a null QString for an empty cell.
QString textValue(const Field &field, const QString &currencySymbol);

} // namespace brisel::exportfields
