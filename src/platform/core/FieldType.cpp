/*
 * Maps field type codes to the platform's type names and sorts them into the string, integer,
 * floating, date-time and binary groups. Each test is a plain comparison on the enum, so a code
 * outside the enumerators answers false to every test. Unknown, Boolean, Variant and Guid belong
 * to none of the groups.
 */
#include "FieldType.h"

namespace brisel {

// The name is "ft" plus the platform's spelling, which for a few types differs in case from the
// enumerator: SmallInt gives "ftSmallint", LargeInt "ftLargeint" and ShortInt "ftShortint".
QString fieldTypeName(FieldType t)
{
    switch (t) {
    case FieldType::Unknown: return QStringLiteral("ftUnknown");
    case FieldType::String: return QStringLiteral("ftString");
    case FieldType::SmallInt: return QStringLiteral("ftSmallint");
    case FieldType::Integer: return QStringLiteral("ftInteger");
    case FieldType::Word: return QStringLiteral("ftWord");
    case FieldType::Boolean: return QStringLiteral("ftBoolean");
    case FieldType::Float: return QStringLiteral("ftFloat");
    case FieldType::Currency: return QStringLiteral("ftCurrency");
    case FieldType::BCD: return QStringLiteral("ftBCD");
    case FieldType::Date: return QStringLiteral("ftDate");
    case FieldType::Time: return QStringLiteral("ftTime");
    case FieldType::DateTime: return QStringLiteral("ftDateTime");
    case FieldType::Bytes: return QStringLiteral("ftBytes");
    case FieldType::VarBytes: return QStringLiteral("ftVarBytes");
    case FieldType::AutoInc: return QStringLiteral("ftAutoInc");
    case FieldType::Blob: return QStringLiteral("ftBlob");
    case FieldType::Memo: return QStringLiteral("ftMemo");
    case FieldType::Graphic: return QStringLiteral("ftGraphic");
    case FieldType::FmtMemo: return QStringLiteral("ftFmtMemo");
    case FieldType::FixedChar: return QStringLiteral("ftFixedChar");
    case FieldType::WideString: return QStringLiteral("ftWideString");
    case FieldType::LargeInt: return QStringLiteral("ftLargeint");
    case FieldType::Variant: return QStringLiteral("ftVariant");
    case FieldType::Guid: return QStringLiteral("ftGuid");
    case FieldType::TimeStamp: return QStringLiteral("ftTimeStamp");
    case FieldType::FMTBcd: return QStringLiteral("ftFMTBcd");
    case FieldType::FixedWideChar: return QStringLiteral("ftFixedWideChar");
    case FieldType::WideMemo: return QStringLiteral("ftWideMemo");
    case FieldType::OraBlob: return QStringLiteral("ftOraBlob");
    case FieldType::OraClob: return QStringLiteral("ftOraClob");
    case FieldType::LongWord: return QStringLiteral("ftLongWord");
    case FieldType::ShortInt: return QStringLiteral("ftShortint");
    case FieldType::Byte: return QStringLiteral("ftByte");
    case FieldType::Extended: return QStringLiteral("ftExtended");
    case FieldType::Single: return QStringLiteral("ftSingle");
    }
    // Reached only by an integer cast to FieldType that matches no enumerator, such as a stored
    // 19. It then reads back as the unknown type rather than as an empty name.
    return QStringLiteral("ftUnknown");
}

// The memo types are not string types here; they fall in the blob group below.
bool isStringType(FieldType t)
{
    return t == FieldType::String || t == FieldType::FixedChar || t == FieldType::WideString || t == FieldType::FixedWideChar;
}

bool isIntegerType(FieldType t)
{
    switch (t) {
    // AutoInc counts as an integer, so a test on this group also takes in auto-incremented
    // columns.
    case FieldType::SmallInt: case FieldType::Integer: case FieldType::Word: case FieldType::LargeInt:
    case FieldType::AutoInc: case FieldType::LongWord: case FieldType::ShortInt: case FieldType::Byte:
        return true;
    default:
        return false;
    }
}

bool isFloatType(FieldType t)
{
    switch (t) {
    // Currency and both BCD kinds count as floating here and have no group of their own.
    case FieldType::Float: case FieldType::Single: case FieldType::Currency: case FieldType::BCD:
    case FieldType::FMTBcd: case FieldType::Extended:
        return true;
    default:
        return false;
    }
}

bool isDateTimeType(FieldType t)
{
    // TimeStamp is grouped with the plain date and time types.
    return t == FieldType::Date || t == FieldType::Time || t == FieldType::DateTime || t == FieldType::TimeStamp;
}

bool isBlobType(FieldType t)
{
    switch (t) {
    // Bytes and VarBytes sit in this group with the large-object types, so by these tests a byte
    // field is never a string field.
    case FieldType::Blob: case FieldType::Memo: case FieldType::Graphic: case FieldType::FmtMemo:
    case FieldType::WideMemo: case FieldType::OraBlob: case FieldType::OraClob: case FieldType::Bytes:
    case FieldType::VarBytes:
        return true;
    default:
        return false;
    }
}

} // namespace brisel
