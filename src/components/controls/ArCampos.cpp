#include "components/controls/ArCampos.h"

QString qbeTypeLetter(brisel::FieldType type)
{
    using brisel::FieldType;
    switch (type) {
    case FieldType::String:
        return QStringLiteral("S");
    case FieldType::Date:
    case FieldType::DateTime:
        return QStringLiteral("D");
    case FieldType::Memo:
    case FieldType::OraClob:
        return QStringLiteral("M");
    default:
        return QStringLiteral("I");
    }
}
