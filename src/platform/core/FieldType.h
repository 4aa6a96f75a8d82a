#pragma once
// Field data types, numbered as the platform's type codes (stored selections and parameter files keep
// these numbers).
#include <QString>

namespace brisel {

enum class FieldType : int {
    Unknown = 0, String = 1, SmallInt = 2, Integer = 3, Word = 4, Boolean = 5, Float = 6, Currency = 7,
    BCD = 8, Date = 9, Time = 10, DateTime = 11, Bytes = 12, VarBytes = 13, AutoInc = 14, Blob = 15,
    Memo = 16, Graphic = 17, FmtMemo = 18, FixedChar = 23, WideString = 24, LargeInt = 25, Variant = 32,
    Guid = 35, TimeStamp = 36, FMTBcd = 37, FixedWideChar = 38, WideMemo = 39, OraBlob = 30, OraClob = 31,
    LongWord = 42, ShortInt = 43, Byte = 44, Extended = 45, Single = 51,
};

/// The platform's name of a type ("ftString", "ftSmallint", ...).
QString fieldTypeName(FieldType t);
bool isStringType(FieldType t);    ///< String, FixedChar, WideString, FixedWideChar
bool isIntegerType(FieldType t);   ///< SmallInt, Integer, Word, LargeInt, AutoInc, LongWord, ShortInt, Byte
bool isFloatType(FieldType t);     ///< Float, Single, Currency, BCD, FMTBcd, Extended
bool isDateTimeType(FieldType t);  ///< Date, Time, DateTime, TimeStamp
bool isBlobType(FieldType t);      ///< Blob, Memo, Graphic, FmtMemo, WideMemo, OraBlob, OraClob, Bytes, VarBytes

} // namespace brisel
