/*
 * Turns a data-packet document into its column descriptions and the attribute texts of each row,
 * and converts one such text into a typed value. readDocument streams the XML token by token. It
 * tracks element depth and whether it is inside FIELDS or ROWDATA, so each FIELD becomes a
 * FieldMeta and each ROW becomes a hash keyed by upper-cased attribute name. The size, depth and
 * column limits of DataPacketFile.h are checked as the tokens arrive. The kTypeNames table maps
 * each FieldType to the packet's fieldtype and SUBTYPE pair in both directions, and valueOf parses
 * a text by the column's type, throwing DatabaseError naming the file when the text does not
 * parse.
 */
#include "platform/data/DataPacketReader.h"

#include "platform/core/Exceptions.h"
#include "platform/core/FieldType.h"
#include "platform/data/DataPacketFile.h"

#include <QDateTime>
#include <QIODevice>
#include <QXmlStreamReader>
#include <limits>

namespace brisel::packetfile {

namespace {

// The packet's name of each type. Where two of our types share the packet's name, SUBTYPE tells them
// apart, so a file read back gives the type it was written with.
struct TypeName {
    FieldType type;
    // Several entries share one fieldtype; the subtype is what tells them apart.
    const char *fieldType;
    // Empty for the plain type of that fieldtype name.
    const char *subtype;
};

// Order matters in both directions. typeNameOf returns the first entry for a type.
// typeFromNameImpl falls back to the first entry with an empty subtype, so "string" with an
// unknown SUBTYPE reads as String and "r8" with one reads as Float.
const TypeName kTypeNames[] = {
    {FieldType::String, "string", ""},
    {FieldType::FixedChar, "string", "FixedChar"},
    {FieldType::WideString, "string.uni", ""},
    {FieldType::FixedWideChar, "string.uni", "FixedChar"},
    {FieldType::Guid, "string", "Guid"},
    {FieldType::Variant, "string", "Variant"},
    {FieldType::SmallInt, "i2", ""},
    {FieldType::ShortInt, "i1", ""},
    {FieldType::Byte, "ui1", ""},
    {FieldType::Word, "ui2", ""},
    {FieldType::Integer, "i4", ""},
    {FieldType::AutoInc, "i4", "Autoinc"},
    {FieldType::LongWord, "ui4", ""},
    {FieldType::LargeInt, "i8", ""},
    {FieldType::Boolean, "boolean", ""},
    {FieldType::Float, "r8", ""},
    {FieldType::Single, "r4", ""},
    {FieldType::Extended, "r8", "Extended"},
    {FieldType::Currency, "r8", "Money"},
    {FieldType::BCD, "fixed", ""},
    {FieldType::FMTBcd, "fixedFMT", ""},
    {FieldType::Date, "date", ""},
    {FieldType::Time, "time", ""},
    {FieldType::DateTime, "dateTime", ""},
    {FieldType::TimeStamp, "SQLdateTime", ""},
    {FieldType::Memo, "bin.hex", "Text"},
    {FieldType::WideMemo, "bin.hex", "WideText"},
    {FieldType::FmtMemo, "bin.hex", "Formatted"},
    {FieldType::OraClob, "bin.hex", "HMemo"},
    {FieldType::Blob, "bin.hex", "Binary"},
    {FieldType::Graphic, "bin.hex", "Graphics"},
    {FieldType::OraBlob, "bin.hex", "HBinary"},
    {FieldType::Bytes, "bytes", ""},
    {FieldType::VarBytes, "bytes", "VarBytes"},
};

// Linear search. A type missing from the table is written as the first entry ("string" with no
// subtype), so it reads back as String.
const TypeName &typeNameOf(FieldType t)
{
    for (const TypeName &n : kTypeNames)
        if (n.type == t)
            return n;
    return kTypeNames[0];
}

// An exact fieldtype and subtype pair wins. Otherwise the first plain entry of the same fieldtype
// is used. Every "bin.hex" entry has a subtype, so ("bin.hex", "Other") finds no plain entry and
// ends as String, while ("bin.hex", "Text") returns Memo directly.
FieldType typeFromNameImpl(const QString &fieldType, const QString &subtype)
{
    const TypeName *loose = nullptr;
    for (const TypeName &n : kTypeNames) {
        if (fieldType != QLatin1String(n.fieldType))
            continue;
        if (subtype == QLatin1String(n.subtype))
            return n.type;
        // !*n.subtype is true only for the empty subtype string.
        if (!loose && !*n.subtype)
            loose = &n;
    }
    // A packet of another writer: its own subtypes fall back to the plain type of the same name.
    return loose ? loose->type : FieldType::String;
}

// Only these types are read as base64. The memo types share "bin.hex" but are not listed here, so
// they are not decoded.
bool isBinary(FieldType t)
{
    switch (t) {
    case FieldType::Blob: case FieldType::Graphic: case FieldType::OraBlob: case FieldType::Bytes: case FieldType::VarBytes:
        return true;
    default:
        return false;
    }
}

// No separators in the date; the time carries milliseconds (zzz); DateTime and TimeStamp share the
// third format, with a literal T between date and time.
const QString kDateFormat = QStringLiteral("yyyyMMdd");
const QString kTimeFormat = QStringLiteral("HH:mm:sszzz");
const QString kDateTimeFormat = QStringLiteral("yyyyMMdd'T'HH:mm:sszzz");

// The bad text is cut to 40 characters so a huge attribute does not swell the message. The
// function never returns, which lets valueOfImpl end each failing path in it.
[[noreturn]] void badValue(const QString &fileName, const QString &field, const QString &text)
{
    throw DatabaseError(QStringLiteral("%1: '%2' no es un valor válido para el campo '%3'").arg(fileName, text.left(40), field));
}

QVariant valueOfImpl(FieldType t, const QString &text, const QString &fileName, const QString &field)
{
    bool ok = true;
    QVariant v;
    if (isBinary(t)) {
        // AbortOnBase64DecodingErrors makes any invalid character fail the decode instead of being
        // skipped. The result then converts to false and badValue is reached below.
        const auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        ok = bool(decoded);
        v = *decoded;
    } else if (isIntegerType(t)) {
        // The whole text must parse as a 64-bit integer. Each narrower type then checks its range
        // before the cast, so "40000" for a SmallInt throws instead of wrapping around. The
        // default branch keeps the full qint64.
        const qint64 i = text.toLongLong(&ok);
        switch (t) {
        case FieldType::SmallInt: case FieldType::ShortInt:
            ok = ok && i >= -32768 && i <= 32767;
            v = QVariant::fromValue(qint16(i));
            break;
        case FieldType::Word: case FieldType::Byte:
            ok = ok && i >= 0 && i <= 65535;
            v = QVariant::fromValue(quint16(i));
            break;
        case FieldType::Integer: case FieldType::AutoInc:
            ok = ok && i >= std::numeric_limits<qint32>::min() && i <= std::numeric_limits<qint32>::max();
            v = QVariant::fromValue(qint32(i));
            break;
        case FieldType::LongWord:
            ok = ok && i >= 0 && i <= std::numeric_limits<quint32>::max();
            v = QVariant::fromValue(quint32(i));
            break;
        default:
            v = QVariant::fromValue(i);
        }
    } else if (isFloatType(t)) {
        v = text.toDouble(&ok);
    } else {
        switch (t) {
        case FieldType::Boolean:
            // Only TRUE or FALSE in any case is accepted; "1" or an empty text throws.
            ok = text.compare(QLatin1String("TRUE"), Qt::CaseInsensitive) == 0 || text.compare(QLatin1String("FALSE"), Qt::CaseInsensitive) == 0;
            v = text.compare(QLatin1String("TRUE"), Qt::CaseInsensitive) == 0;
            break;
        case FieldType::Date: {
            const QDate d = QDate::fromString(text, kDateFormat);
            ok = d.isValid();
            v = d;
            break;
        }
        case FieldType::Time: {
            const QTime tm = QTime::fromString(text, kTimeFormat);
            ok = tm.isValid();
            v = tm;
            break;
        }
        case FieldType::DateTime: case FieldType::TimeStamp: {
            const QDateTime dt = QDateTime::fromString(text, kDateTimeFormat);
            ok = dt.isValid();
            v = dt;
            break;
        }
        // Any type not handled above keeps its text unchanged, and ok stays true.
        default:
            v = text;
        }
    }
    // Every branch sets ok, so this one check covers all types.
    if (!ok)
        badValue(fileName, field, text);
    return v;
}

} // namespace

// subtype may be null when only the fieldtype name is wanted; a plain type gives an empty subtype.
QString typeName(FieldType type, QString *subtype)
{
    const TypeName &n = typeNameOf(type);
    if (subtype)
        *subtype = QLatin1String(n.subtype);
    return QLatin1String(n.fieldType);
}

FieldType typeFromName(const QString &fieldType, const QString &subtype)
{
    return typeFromNameImpl(fieldType, subtype);
}

// name is the file name that prefixes any error message.
QVariant valueOf(FieldType type, const QString &text, const QString &name, const QString &field)
{
    return valueOfImpl(type, text, name, field);
}

Content readDocument(QIODevice &device, const QString &fileName)
{
    // Declared to return void, but it always throws, so each call ends the read.
    const auto fail = [&](const QString &reason) -> void {
        throw DatabaseError(fileName + QStringLiteral(": ") + reason);
    };
    // The file's columns, then its rows, as the packet the dataset opens on.
    Content content;
    QList<FieldMeta> &fileFields = content.fields;
    // Each row's attributes by upper-cased name (a row may carry a column the metadata lacks).
    QList<QHash<QString, QString>> &fileRows = content.rows;
    // The reader pulls from the device as it parses, so the whole file is never held as text.
    QXmlStreamReader xml(&device);
    int depth = 0;
    bool sawPacket = false, inFields = false, inRows = false;
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        // A device that is not a file of known size is held to the same size while it is read.
        if (xml.characterOffset() > kMaxPacketFileBytes)
            fail(QStringLiteral("el archivo supera el tamaño admitido"));
        // Depth goes down on every end element. The two flags are cleared by element name alone,
        // whatever the depth.
        if (token == QXmlStreamReader::EndElement) {
            --depth;
            if (xml.name() == QLatin1String("FIELDS"))
                inFields = false;
            else if (xml.name() == QLatin1String("ROWDATA"))
                inRows = false;
            continue;
        }
        if (token != QXmlStreamReader::StartElement)
            continue;
        // Counted before the check, so the root is depth 1 and a ninth nested level fails.
        if (++depth > kMaxPacketFileDepth)
            fail(QStringLiteral("el documento tiene demasiados niveles"));
        const auto name = xml.name();
        // The root must be DATAPACKET; any other root fails at its first token.
        if (depth == 1) {
            if (name != QLatin1String("DATAPACKET"))
                fail(QStringLiteral("no es un paquete de datos"));
            sawPacket = true;
        } else if (name == QLatin1String("FIELDS")) {
            inFields = true;
        } else if (name == QLatin1String("ROWDATA")) {
            inRows = true;
        } else if (inFields && name == QLatin1String("FIELD")) {
            if (fileFields.size() >= kMaxPacketFileFields)
                fail(QStringLiteral("el documento tiene demasiadas columnas"));
            const QXmlStreamAttributes a = xml.attributes();
            FieldMeta m;
            m.name = a.value(QLatin1String("attrname")).toString();
            if (m.name.isEmpty())
                fail(QStringLiteral("una columna no tiene nombre"));
            // An unknown fieldtype becomes String rather than failing.
            m.type = typeFromName(a.value(QLatin1String("fieldtype")).toString(), a.value(QLatin1String("SUBTYPE")).toString());
            // A missing or non-numeric attribute gives 0 from toInt. Negative or oversized values
            // are clamped, WIDTH to 0 through 2^30 and DECIMALS and PRECISION to 0 through 64.
            m.size = qBound(0, a.value(QLatin1String("WIDTH")).toInt(), 1 << 30);
            m.scale = qBound(0, a.value(QLatin1String("DECIMALS")).toInt(), 64);
            m.precision = qBound(0, a.value(QLatin1String("PRECISION")).toInt(), 64);
            // Only the exact lowercase text "true" marks the column required.
            m.required = a.value(QLatin1String("required")) == QLatin1String("true");
            fileFields << m;
        } else if (inRows && name == QLatin1String("ROW")) {
            // A ROW counts only inside ROWDATA. Keys are upper-cased, so names differing only in
            // case collide and the later attribute wins. The number of rows is limited only by the
            // byte limit.
            QHash<QString, QString> row;
            const QXmlStreamAttributes attributes = xml.attributes();
            if (attributes.size() > kMaxPacketFileFields)
                fail(QStringLiteral("el documento tiene demasiadas columnas"));
            for (const QXmlStreamAttribute &a : attributes)
                row.insert(a.name().toString().toUpper(), a.value().toString());
            fileRows << row;
        }
    }
    // Tested before sawPacket, so a malformed or truncated document reports the parser's own
    // message.
    if (xml.hasError())
        fail(xml.errorString());
    if (!sawPacket)
        fail(QStringLiteral("no es un paquete de datos"));

    return content;
}

} // namespace brisel::packetfile
