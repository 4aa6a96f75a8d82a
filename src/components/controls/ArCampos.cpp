#include "components/controls/ArCampos.h"

QString qbeTypeLetter(brisel::FieldType type)
{
    using brisel::FieldType;
    // Every text column is compared as text, whatever its width or character set: a one-letter code
    // (CHAR(1)) given the operator form would turn "F" into a column reference.
    if (brisel::isStringType(type))
        return QStringLiteral("S");
    switch (type) {
    case FieldType::Date:
    case FieldType::DateTime:
        return QStringLiteral("D");
    case FieldType::Memo:
    case FieldType::WideMemo:
    case FieldType::OraClob:
        return QStringLiteral("M");
    default:
        return QStringLiteral("I");
    }
}
