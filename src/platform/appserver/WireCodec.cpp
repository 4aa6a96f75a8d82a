/*
 * Converts the values, packets, parameters, deltas and apply results exchanged with the
 * application server to CBOR and back, and frames each message as a four-byte big-endian length
 * followed by its body. The tree road (encodeValue and decodeValue over QCborValue) handles every
 * message, while the byte-level writers and readers (CborOut, StreamDecoder, RowsReader) produce
 * and read the same bytes for large fetch replies and for streamed {"part": [rows]} frames.
 * Private tags keep Qt types that plain CBOR would lose. The streaming readers bound nesting by
 * kMaxFrameDepth and their counts and reservations by the frame's size.
 */
#include "platform/appserver/WireCodec.h"

#include "platform/core/Exceptions.h"
#include "platform/core/IsoDate.h"

#include <QCborArray>
#include <QCborStreamReader>
#include <QDate>
#include <QDateTime>
#include <QFloat16>
#include <QStringDecoder>
#include <QStringList>
#include <QTime>
#include <QUuid>
#include <QtEndian>
#include <cstring>
#include <functional>
#include <limits>

namespace brisel::wire {

namespace {

// Private tags (first-come range). Untagged CBOR integers are qint32, untagged floats are double.
enum Tag : quint64 {
    // Each later tag is one more than the one before, so the numbers on the wire follow this
    // order; inserting or reordering an entry changes what a peer decodes.
    TagShort = 0xB100,
    TagLongLong,
    TagUShort,
    TagUInt,
    TagULongLong,
    TagSChar,
    TagUChar,
    TagFloat,
    TagDate,
    TagTime,
    TagDateTime,
    TagStringList,
};

QCborValue tagged(Tag tag, const QCborValue &content)
{
    return QCborValue(QCborTag(tag), content);
}

// Every refusal of a peer's value ends here in a brisel::Exception; callers rely on it not
// returning.
[[noreturn]] void badValue(const QString &what)
{
    throw Exception(QStringLiteral("Valor no válido en la transmisión con el servidor de aplicaciones: %1").arg(what));
}

// Every key passed here is a plain ASCII literal, so Latin-1 conversion gives the same text as
// UTF-8 would.
QString key(const char *k) { return QString::fromLatin1(k); }

// What QDate::fromString(text, Qt::ISODate) gives for the UTF-8 text `bytes`; the plain form read in place.
QDate isoDateFrom(QByteArrayView bytes)
{
    // Only a ten-byte text can be the plain YYYY-MM-DD form; anything else, or a ten-byte text for
    // which isoDateAt gives an invalid date, goes to Qt's parser.
    if (bytes.size() == 10) {
        const QDate plain = isoDateAt(bytes.data());
        if (plain.isValid())
            return plain;
    }
    return QDate::fromString(QString::fromUtf8(bytes), Qt::ISODate);
}

bool isAscii(QByteArrayView bytes)
{
    // A byte of 0x80 or more belongs to a multi-byte UTF-8 sequence; below that each byte is one
    // character in both UTF-8 and Latin-1.
    for (const char c : bytes)
        if (quint8(c) >= 0x80)
            return false;
    return true;
}

// The text of a peer's UTF-8 bytes; bytes that are no UTF-8 are refused. Empty text is kept apart from
// null: the drivers would store a null text as NULL.
QString textOfUtf8(QByteArrayView bytes)
{
    if (bytes.isEmpty())
        return QStringLiteral("");
    // ASCII text (nearly every value) is its own Latin-1
    if (isAscii(bytes))
        return QString::fromLatin1(bytes.data(), bytes.size());
    // Stateless decoding keeps no partial sequence for a later call, so an incomplete sequence at
    // the end counts as an error and hasError reports it.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString out = decoder(bytes);
    if (decoder.hasError())
        throw Exception(QStringLiteral("Trama no válida del servidor de aplicaciones: texto que no es UTF-8."));
    return out;
}

// The value of a UUID's sixteen bytes.
QVariant uuidOf(QByteArrayView bytes)
{
    // RFC 4122 bytes number exactly sixteen; any other length is refused rather than padded or
    // cut.
    if (bytes.size() != 16)
        badValue(QStringLiteral("identificador"));
    return QVariant(QUuid::fromRfc4122(bytes));
}

// An integer from a peer: anything else (a NaN, a text) reads as `otherwise`, never as undefined behaviour.
qint64 integerOf(const QCborValue &v, qint64 otherwise = 0) { return v.isInteger() ? v.toInteger() : otherwise; }

} // namespace

namespace {
// Declared ahead because decodeValue, defined before it, hands every tagged value to it.
QVariant decodeTagged(quint64 tag, const QCborValue &content);
} // namespace

// Untagged CBOR keeps only bool, int, double, text, bytes, UUID, null, arrays and maps; the other
// listed Qt types travel under a private tag so decodeValue returns the same metatype. Invalid and
// null variants both become CBOR null.
QCborValue encodeValue(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return QCborValue(QCborValue::Null);
    switch (value.metaType().id()) {
    case QMetaType::Bool: return QCborValue(value.toBool());
    // An Int goes untagged; decodeValue reads every untagged integer back as int, so wider and
    // narrower integer types take a tag.
    case QMetaType::Int: return QCborValue(qint64(value.toInt()));
    case QMetaType::Short: return tagged(TagShort, qint64(value.value<short>()));
    case QMetaType::LongLong: return tagged(TagLongLong, value.toLongLong());
    case QMetaType::UShort: return tagged(TagUShort, qint64(value.value<ushort>()));
    case QMetaType::UInt: return tagged(TagUInt, qint64(value.toUInt()));
    // QCborValue integers hold at most a qint64, so this value travels as a byte string of its
    // decimal digits: 18446744073709551615 is sent as those twenty ASCII bytes.
    case QMetaType::ULongLong: return tagged(TagULongLong, QCborValue(QByteArray::number(value.toULongLong())));
    case QMetaType::SChar: return tagged(TagSChar, qint64(value.value<signed char>()));
    // A plain char is sent under the signed-char tag, so it reads back as signed char.
    case QMetaType::Char: return tagged(TagSChar, qint64(value.value<char>()));
    case QMetaType::UChar: return tagged(TagUChar, qint64(value.value<uchar>()));
    case QMetaType::Double: return QCborValue(value.toDouble());
    // Widened to double on the wire; decodeTagged narrows it back.
    case QMetaType::Float: return tagged(TagFloat, double(value.toFloat()));
    case QMetaType::QString: return QCborValue(value.toString());
    case QMetaType::QByteArray: return QCborValue(value.toByteArray());
    case QMetaType::QDate: return tagged(TagDate, value.toDate().toString(Qt::ISODate));
    // Times carry milliseconds in a fixed HH:mm:ss.zzz pattern, which decodeTagged parses with the
    // same pattern.
    case QMetaType::QTime: return tagged(TagTime, value.toTime().toString(QStringLiteral("HH:mm:ss.zzz")));
    case QMetaType::QDateTime: return tagged(TagDateTime, value.toDateTime().toString(Qt::ISODateWithMs));
    case QMetaType::QUuid: return QCborValue(value.toUuid());
    case QMetaType::QStringList: {
        QCborArray a;
        for (const QString &s : value.toStringList())
            a.append(s);
        return tagged(TagStringList, a);
    }
    case QMetaType::QVariantList: return encodeValues(value.toList());
    case QMetaType::QVariantMap: {
        QCborMap m;
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            m.insert(it.key(), encodeValue(it.value()));
        return m;
    }
    default:
        // Any other metatype is refused with its name rather than sent in a form the peer could
        // not read back.
        throw Exception(QStringLiteral("Tipo de valor no admitido en la transmisión con el servidor de aplicaciones: %1")
                            .arg(QString::fromLatin1(value.metaType().name())));
    }
}

// Untagged values map back to bool, int, double, QString, QByteArray, lists, maps and QUuid;
// tagged ones go to decodeTagged. Null and undefined both give an invalid QVariant.
QVariant decodeValue(const QCborValue &value)
{
    switch (value.type()) {
    case QCborValue::Null:
    case QCborValue::Undefined: return QVariant();
    case QCborValue::False: return QVariant(false);
    case QCborValue::True: return QVariant(true);
    case QCborValue::Integer: {
        const qint64 v = integerOf(value);
        // Only int fits an untagged integer: 3000000000 without a tag is refused, since
        // encodeValue tags a qlonglong.
        if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
            badValue(QStringLiteral("entero fuera de rango"));
        return QVariant(int(v));
    }
    case QCborValue::Double: return QVariant(value.toDouble());
    case QCborValue::String: {
        // An empty text decodes as a null QString; the drivers would store that as NULL.
        const QString s = value.toString();
        return QVariant(s.isNull() ? QStringLiteral("") : s);
    }
    case QCborValue::ByteArray: return QVariant(value.toByteArray());
    case QCborValue::Array: return QVariant(decodeValues(value));
    case QCborValue::Map: {
        QVariantMap map;
        const QCborMap m = value.toMap();
        for (auto it = m.cbegin(); it != m.cend(); ++it)
            map.insert(it.key().toString(), decodeValue(it.value()));
        return map;
    }
    // QCborValue reports tag 37 over sixteen bytes as a Uuid itself, so it never reaches
    // decodeTagged from this road.
    case QCborValue::Uuid: return QVariant(value.toUuid());
    case QCborValue::Tag: break;
    // Simple values other than false, true, null and undefined, and any other type, are refused
    // with the type's number.
    default: badValue(QStringLiteral("tipo CBOR %1").arg(int(value.type())));
    }

    return decodeTagged(quint64(value.tag()), value.taggedValue());
}

namespace {

QVariant decodeTagged(quint64 tag, const QCborValue &content)
{
    // Integer tags read their content with integerOf, so content that is no integer reads as 0;
    // the value is then cast to the tagged width.
    switch (tag) {
    case TagShort: return QVariant::fromValue(short(integerOf(content)));
    case TagLongLong: return QVariant::fromValue(qlonglong(integerOf(content)));
    case TagUShort: return QVariant::fromValue(ushort(integerOf(content)));
    case TagUInt: return QVariant::fromValue(uint(integerOf(content)));
    // The decimal digits written by encodeValue; QByteArray::toULongLong gives 0 for bytes that
    // are not a number.
    case TagULongLong: return QVariant::fromValue(qulonglong(content.toByteArray().toULongLong()));
    case TagSChar: return QVariant::fromValue(static_cast<signed char>(integerOf(content)));
    case TagUChar: return QVariant::fromValue(uchar(integerOf(content)));
    case TagFloat: {
        const double d = content.toDouble();
        // Infinities and NaN pass through as float ones; only finite doubles beyond float's
        // maximum, such as 1e39, are refused.
        if (qIsFinite(d) && qAbs(d) > double(std::numeric_limits<float>::max()))
            badValue(QStringLiteral("número fuera de rango"));
        return QVariant::fromValue(float(d));
    }
    // An unparsable date, time or date-time text yields an invalid QDate, QTime or QDateTime
    // rather than an error.
    case TagDate: return QVariant(QDate::fromString(content.toString(), Qt::ISODate));
    case TagTime: return QVariant(QTime::fromString(content.toString(), QStringLiteral("HH:mm:ss.zzz")));
    case TagDateTime: return QVariant(QDateTime::fromString(content.toString(), Qt::ISODateWithMs));
    case TagStringList: {
        QStringList list;
        for (const QCborValue &v : content.toArray())
            list.append(v.toString());
        return QVariant(list);
    }
    // Any tag outside the private ones is refused with its number.
    default: badValue(QStringLiteral("etiqueta %1").arg(tag));
    }
}

} // namespace

QCborValue encodeValues(const QVariantList &values)
{
    QCborArray a;
    for (const QVariant &v : values)
        a.append(encodeValue(v));
    return a;
}

// A value that is no array gives an empty list, since toArray returns an empty array for it.
QVariantList decodeValues(const QCborValue &value)
{
    QVariantList list;
    const QCborArray a = value.toArray();
    list.reserve(a.size());
    for (const QCborValue &v : a)
        list.append(decodeValue(v));
    return list;
}

// Positional: name, type, size, precision, scale, key, required, read-only and origin;
// decodeFieldMeta reads the same nine positions, so both must change together.
QCborValue encodeFieldMeta(const FieldMeta &f)
{
    return QCborArray{f.name, int(f.type), f.size, f.precision, f.scale, f.key, f.required, f.readOnly, f.origin};
}

FieldMeta decodeFieldMeta(const QCborValue &value)
{
    const QCborArray a = value.toArray();
    // Fewer than nine entries is refused; further entries are ignored.
    if (a.size() < 9)
        badValue(QStringLiteral("descripción de campo"));
    FieldMeta f;
    f.name = a.at(0).toString();
    f.type = FieldType(integerOf(a.at(1)));
    f.size = int(integerOf(a.at(2)));
    f.precision = int(integerOf(a.at(3)));
    f.scale = int(integerOf(a.at(4)));
    f.key = a.at(5).toBool();
    f.required = a.at(6).toBool();
    f.readOnly = a.at(7).toBool();
    f.origin = a.at(8).toString();
    return f;
}

static QCborArray encodeFields(const QList<FieldMeta> &fields)
{
    QCborArray a;
    for (const FieldMeta &f : fields)
        a.append(encodeFieldMeta(f));
    return a;
}

static QList<FieldMeta> decodeFields(const QCborValue &value)
{
    QList<FieldMeta> fields;
    for (const QCborValue &v : value.toArray())
        fields.append(decodeFieldMeta(v));
    return fields;
}

// A map under the keys "fields", "rows" and "uniqueKeys"; each unique key is an array of column
// names.
QCborValue encodePacket(const Packet &packet)
{
    QCborArray rows;
    for (const QVariantList &row : packet.rows)
        rows.append(encodeValues(row));
    QCborArray unique;
    for (const QStringList &k : packet.uniqueKeys)
        unique.append(QCborArray::fromStringList(k));
    return QCborMap{{key("fields"), encodeFields(packet.fields)}, {key("rows"), rows}, {key("uniqueKeys"), unique}};
}

Packet decodePacket(const QCborValue &value)
{
    const QCborMap m = value.toMap();
    Packet p;
    // An absent key reads as undefined, whose toArray is empty, so a missing part gives an empty
    // list rather than an error.
    p.fields = decodeFields(m.value(key("fields")));
    for (const QCborValue &row : m.value(key("rows")).toArray())
        p.rows.append(decodeValues(row));
    for (const QCborValue &k : m.value(key("uniqueKeys")).toArray()) {
        QStringList names;
        for (const QCborValue &n : k.toArray())
            names.append(n.toString());
        p.uniqueKeys.append(names);
    }
    return p;
}

QCborValue encodeParams(const Params &params)
{
    QCborArray a;
    for (const Param &p : params)
        a.append(QCborArray{p.name, int(p.type), encodeValue(p.value)});
    return a;
}

Params decodeParams(const QCborValue &value)
{
    Params params;
    for (const QCborValue &v : value.toArray()) {
        const QCborArray a = v.toArray();
        // Fewer than three entries is refused; the type number is cast without a range check of
        // its own.
        if (a.size() < 3)
            badValue(QStringLiteral("parámetro"));
        params.append(Param{a.at(0).toString(), FieldType(integerOf(a.at(1))), decodeValue(a.at(2))});
    }
    return params;
}

static QCborValue encodeBits(const QBitArray &bits)
{
    QCborArray a;
    // One CBOR boolean per bit, in bit order, so the array's length is the bit array's size.
    for (qsizetype i = 0; i < bits.size(); ++i)
        a.append(bits.testBit(i));
    return a;
}

static QBitArray decodeBits(const QCborValue &value)
{
    const QCborArray a = value.toArray();
    QBitArray bits(a.size());
    for (qsizetype i = 0; i < a.size(); ++i)
        bits.setBit(i, a.at(i).toBool());
    return bits;
}

static QCborArray encodeChanges(const QList<RowChange> &changes)
{
    QCborArray a;
    for (const RowChange &c : changes)
        a.append(QCborArray{int(c.kind), encodeValues(c.original), encodeValues(c.current), encodeBits(c.changed)});
    return a;
}

static QList<RowChange> decodeChanges(const QCborValue &value)
{
    QList<RowChange> changes;
    for (const QCborValue &v : value.toArray()) {
        const QCborArray a = v.toArray();
        if (a.size() < 4)
            badValue(QStringLiteral("cambio de registro"));
        const qint64 kind = integerOf(a.at(0));
        // Only kind numbers from Modify's to Delete's are accepted, and the check comes before the
        // cast to UpdateKind.
        if (kind < int(UpdateKind::Modify) || kind > int(UpdateKind::Delete))
            badValue(QStringLiteral("clase de cambio"));
        RowChange c;
        c.kind = UpdateKind(kind);
        c.original = decodeValues(a.at(1));
        c.current = decodeValues(a.at(2));
        c.changed = decodeBits(a.at(3));
        changes.append(c);
    }
    return changes;
}

QCborValue encodeDelta(const Delta &delta)
{
    QCborMap m{{key("fields"), encodeFields(delta.fields)}, {key("changes"), encodeChanges(delta.changes)}};
    // The identity and the carried rows are written only when present, so decodeDelta accepts
    // their absence.
    if (!delta.identity.isEmpty())
        m.insert(key("id"), delta.identity);
    if (!delta.carried.isEmpty()) {
        QCborArray carried;
        for (const CarriedRows &c : delta.carried)
            carried.append(QCborArray{c.changeIndex, c.provider, c.commandText, encodeFields(c.fields), encodeChanges(c.changes)});
        m.insert(key("carried"), carried);
    }
    return m;
}

Delta decodeDelta(const QCborValue &value)
{
    const QCborMap m = value.toMap();
    Delta d;
    d.fields = decodeFields(m.value(key("fields")));
    const QCborValue id = m.value(key("id"));
    // An absent identity decodes as empty text; one of another kind is refused.
    if (!id.isUndefined() && !id.isString())
        badValue(QStringLiteral("identidad del cambio"));
    d.identity = id.toString();
    d.changes = decodeChanges(m.value(key("changes")));
    // The carried entries are read after the changes because each change index is checked against
    // the number of changes: with three changes only 0 to 2 pass.
    for (const QCborValue &v : m.value(key("carried")).toArray()) {
        const QCborArray a = v.toArray();
        if (a.size() < 5 || !a.at(1).isString() || !a.at(2).isString())
            badValue(QStringLiteral("filas que acompañan un cambio"));
        CarriedRows c;
        const qint64 index = integerOf(a.at(0));
        if (index < 0 || index >= d.changes.size())
            badValue(QStringLiteral("filas que acompañan un cambio"));
        c.changeIndex = int(index);
        c.provider = a.at(1).toString();
        c.commandText = a.at(2).toString();
        c.fields = decodeFields(a.at(3));
        c.changes = decodeChanges(a.at(4));
        d.carried.append(c);
    }
    return d;
}

QCborValue encodeApplyResult(const ApplyResult &result)
{
    QCborArray errors;
    for (const ApplyError &e : result.errors)
        errors.append(QCborArray{e.changeIndex, e.message, e.errorCode});
    QCborArray assigned;
    // Each assignment is the pair [change index, encoded value], the value being the map kept in
    // the pair's second member.
    for (const auto &a : result.assigned)
        assigned.append(QCborArray{a.first, encodeValue(a.second)});
    return QCborMap{{key("errors"), errors}, {key("assigned"), assigned}, {key("rolledBack"), result.rolledBack}};
}

ApplyResult decodeApplyResult(const QCborValue &value)
{
    const QCborMap m = value.toMap();
    ApplyResult r;
    for (const QCborValue &v : m.value(key("errors")).toArray()) {
        const QCborArray a = v.toArray();
        // QCborArray::at past the end gives undefined, so a short entry decodes with index 0,
        // empty message and code 0.
        r.errors.append(ApplyError{int(integerOf(a.at(0))), a.at(1).toString(), int(integerOf(a.at(2)))});
    }
    for (const QCborValue &v : m.value(key("assigned")).toArray()) {
        const QCborArray a = v.toArray();
        // The value is decoded in full and then taken as a map; anything that is no map yields an
        // empty map.
        r.assigned.append({int(integerOf(a.at(0))), decodeValue(a.at(1)).toMap()});
    }
    // An absent rolledBack reads as false.
    r.rolledBack = m.value(key("rolledBack")).toBool();
    return r;
}

// The tree is serialised, then prefixed with its length. The limit is the smaller of maxSize and
// what four bytes can state: a body of 300 bytes gets the prefix 00 00 01 2C.
QByteArray frame(const QCborMap &message, qint64 maxSize)
{
    const QByteArray body = message.toCborValue().toCbor();
    // An empty body is refused here just as takeFrame refuses an announced size of 0.
    if (body.isEmpty() || qint64(body.size()) > qMin<qint64>(maxSize, std::numeric_limits<quint32>::max()))
        throw Exception(QStringLiteral("La respuesta del servidor de aplicaciones supera el tamaño máximo de una trama (%1 bytes).").arg(body.size()));
    QByteArray out(4, Qt::Uninitialized);
    qToBigEndian<quint32>(quint32(body.size()), out.data());
    out.append(body);
    return out;
}

namespace {

// CBOR written straight onto the end of a byte array, in the encoding QCborStreamWriter uses (the
// shortest head for every length and integer, doubles in eight bytes). A fetch reply writes millions
// of small items, and the stream writer hands each one to a QIODevice.
class CborOut {
public:
    explicit CborOut(QByteArray &out) : m_out(out) {}

    // Major type in the top three bits; the value sits in the low five bits when under 24, else
    // 24, 25, 26 or 27 there is followed by 1, 2, 4 or 8 big-endian bytes. head(0, 500) appends 19
    // 01 F4.
    void head(quint8 major, quint64 v)
    {
        char b[9];
        const char type = char(major << 5);
        if (v < 24) {
            m_out.append(char(type | char(v)));
        } else if (v <= 0xff) {
            b[0] = char(type | 24);
            b[1] = char(v);
            m_out.append(b, 2);
        } else if (v <= 0xffff) {
            b[0] = char(type | 25);
            qToBigEndian<quint16>(quint16(v), b + 1);
            m_out.append(b, 3);
        } else if (v <= 0xffffffffu) {
            b[0] = char(type | 26);
            qToBigEndian<quint32>(quint32(v), b + 1);
            m_out.append(b, 5);
        } else {
            b[0] = char(type | 27);
            qToBigEndian<quint64>(v, b + 1);
            m_out.append(b, 9);
        }
    }
    // Negatives store -1 - v under major type 1: -5 is stored as 4, giving the single byte 0x24.
    void integer(qint64 v) { v >= 0 ? head(0, quint64(v)) : head(1, quint64(-1 - v)); }
    void tag(quint64 t) { head(6, t); }
    void array(qsizetype n) { head(4, quint64(n)); }
    void map(qsizetype n) { head(5, quint64(n)); }
    // The fixed simple-value bytes: 0xf4 false, 0xf5 true, 0xf6 null.
    void boolean(bool b) { m_out.append(char(b ? 0xf5 : 0xf4)); }
    void null() { m_out.append(char(0xf6)); }
    // Doubles are written in the eight-byte form only (0xfb, then the IEEE bits big-endian), never
    // a shorter float.
    void real(double d)
    {
        char b[9];
        b[0] = char(0xfb);
        quint64 bits;
        std::memcpy(&bits, &d, sizeof bits);
        qToBigEndian<quint64>(bits, b + 1);
        m_out.append(b, 9);
    }
    void text(const char *utf8, qsizetype n)
    {
        head(3, quint64(n));
        m_out.append(utf8, n);
    }
    void text(QStringView s)
    {
        // ASCII text (nearly every value) is its own UTF-8
        const char16_t *p = s.utf16();
        const qsizetype n = s.size();
        qsizetype i = 0;
        // Counts leading UTF-16 units below 0x80; when all are, the unit count is also the UTF-8
        // length and each unit is copied as one byte.
        while (i < n && p[i] < 0x80)
            ++i;
        // One non-ASCII unit sends the whole text through toUtf8, because its byte length then
        // differs from its unit count.
        if (i < n) {
            const QByteArray utf8 = s.toUtf8();
            text(utf8.constData(), utf8.size());
            return;
        }
        head(3, quint64(n));
        const qsizetype at = m_out.size();
        m_out.resize(at + n);
        char *out = m_out.data() + at;
        for (i = 0; i < n; ++i)
            out[i] = char(p[i]);
    }
    void bytes(const QByteArray &b)
    {
        head(2, quint64(b.size()));
        m_out.append(b);
    }
    // Appends a tree value's encoding unchanged, so values written here and by encodeValue mix in
    // one stream.
    void cbor(const QCborValue &v) { m_out.append(v.toCbor()); }
    qsizetype size() const { return m_out.size(); }

private:
    QByteArray &m_out;
};

// Writes values exactly as encodeValue() and QCborValue::toCbor() would, straight into the bytes.
void writeValue(CborOut &w, const QVariant &value, int depth)
{
    // Depth counts the containers around the value; above kMaxFrameDepth the value is refused.
    if (depth > kMaxFrameDepth)
        badValue(QStringLiteral("anidación"));
    if (!value.isValid() || value.isNull()) {
        w.null();
        return;
    }
    switch (value.metaType().id()) {
    case QMetaType::Bool: w.boolean(value.toBool()); return;
    // Untagged, as encodeValue writes an Int; integer types not listed here take the default road.
    case QMetaType::Int: w.integer(value.toInt()); return;
    case QMetaType::Short: w.tag(TagShort); w.integer(value.value<short>()); return;
    case QMetaType::LongLong: w.tag(TagLongLong); w.integer(value.toLongLong()); return;
    case QMetaType::Double: w.real(value.toDouble()); return;
    // The QString is read in place through constData, so no copy of the text is made before it is
    // written.
    case QMetaType::QString: w.text(QStringView(*static_cast<const QString *>(value.constData()))); return;
    case QMetaType::QByteArray: w.bytes(*static_cast<const QByteArray *>(value.constData())); return;
    case QMetaType::QDate: {
        w.tag(TagDate);
        char text[10];
        // When writeIsoDate succeeds it fills exactly ten characters; otherwise Qt's ISO text is
        // written, as encodeValue does.
        if (writeIsoDate(*static_cast<const QDate *>(value.constData()), text))
            w.text(text, sizeof text);
        else
            w.text(value.toDate().toString(Qt::ISODate));
        return;
    }
    case QMetaType::QTime: w.tag(TagTime); w.text(value.toTime().toString(QStringLiteral("HH:mm:ss.zzz"))); return;
    case QMetaType::QDateTime: w.tag(TagDateTime); w.text(value.toDateTime().toString(Qt::ISODateWithMs)); return;
    case QMetaType::QVariantList: {
        const QVariantList list = value.toList();
        w.array(list.size());
        for (const QVariant &v : list)
            writeValue(w, v, depth + 1);
        return;
    }
    default:
        // the rarer kinds go through the tree encoder, which knows every one of them
        w.cbor(encodeValue(value));
        return;
    }
}

// A row's values sit inside the rows array and the row's own array, so they start at depth 2.
void writeRow(CborOut &w, const QVariantList &row)
{
    w.array(row.size());
    for (const QVariant &v : row)
        writeValue(w, v, 2);
}

// afterRow runs after each row, letting a caller check the growing size between rows.
void writeRows(CborOut &w, const QList<QVariantList> &rows, const std::function<void()> &afterRow = {})
{
    w.array(rows.size());
    for (const QVariantList &row : rows) {
        writeRow(w, row);
        if (afterRow)
            afterRow();
    }
}

[[noreturn]] void replyTooLarge(qint64 size)
{
    throw Exception(QStringLiteral("La respuesta del servidor de aplicaciones supera el tamaño máximo de una trama (%1 bytes).").arg(size));
}

// The frame's length in its first four bytes, once the body is whole and within `maxSize`.
QByteArray &sealFrame(QByteArray &out, qint64 maxSize)
{
    // The first four bytes were reserved for the length; everything after them is the body.
    const qint64 body = qint64(out.size()) - 4;
    if (body > qMin<qint64>(maxSize, std::numeric_limits<quint32>::max()))
        replyTooLarge(body);
    qToBigEndian<quint32>(quint32(body), out.data());
    return out;
}

} // namespace

namespace {

// The successful fetch reply around its rows, which `rows` writes.
QByteArray replyAround(const Packet &packet, qint64 maxSize, const std::function<void(CborOut &, QByteArray &)> &rows)
{
    QByteArray out(4, '\0'); // the length, filled in at the end
    CborOut w(out);
    // Two entries in the outer map ("result", "ok") and three in the result map ("fields", "rows",
    // "uniqueKeys"); the counts precede the entries, so adding a key means raising the count.
    w.map(2);
    w.text("result", 6);
    w.map(3);
    w.text("fields", 6);
    w.cbor(encodeFields(packet.fields).toCborValue());
    w.text("rows", 4);
    // The callback writes the rows value itself and also gets the whole buffer, so it can measure
    // the frame or append raw bytes.
    rows(w, out);
    w.text("uniqueKeys", 10);
    QCborArray unique;
    for (const QStringList &k : packet.uniqueKeys)
        unique.append(QCborArray::fromStringList(k));
    // The fields and unique keys are small and go through the tree encoder.
    w.cbor(unique.toCborValue());
    w.text("ok", 2);
    w.boolean(true);
    return sealFrame(out, maxSize);
}

// A part's frame up to its rows: the length, {"part": and an array of a length told by its end.
constexpr char kPartHead[] = "\0\0\0\0\xA1\x64part\x9F";
// sizeof counts the literal's trailing nul, taken off here, and works past the embedded zero bytes
// that would stop strlen: 4 length bytes, 1 map head, 1 text head, 4 letters and 1 array head make
// 11.
constexpr qsizetype kPartHeadSize = sizeof kPartHead - 1;

} // namespace

QByteArray packetReplyFrame(const Packet &packet, qint64 maxSize)
{
    return replyAround(packet, maxSize, [&](CborOut &w, QByteArray &out) {
        writeRows(w, packet.rows, [&] {
            // checked as it grows: a reply the peer would refuse is not built whole first
            if (qint64(out.size()) - 4 > qMin<qint64>(maxSize, std::numeric_limits<quint32>::max()))
                replyTooLarge(out.size());
        });
    });
}

// The buffer starts out holding the part's head, so rows can be appended at once.
RowsPartWriter::RowsPartWriter() { restart(); }

// resize(0) drops the bytes but keeps the capacity for the next part; the head is written again
// and the row count reset.
void RowsPartWriter::restart()
{
    m_out.resize(0);
    m_out.append(kPartHead, kPartHeadSize);
    m_rows = 0;
}

void RowsPartWriter::append(const QVariantList &row)
{
    CborOut w(m_out);
    writeRow(w, row);
    ++m_rows;
}

// These writers build a row value by value: beginRow states the number of values and exactly that
// many calls must follow, since the array head carries the count. m_rows counts only rows added
// with append.
void RowsPartWriter::beginRow(qsizetype values) { CborOut(m_out).array(values); }
void RowsPartWriter::null() { CborOut(m_out).null(); }
// Untagged, as an Int is written everywhere else.
void RowsPartWriter::integer(int v) { CborOut(m_out).integer(v); }

void RowsPartWriter::smallInt(short v)
{
    CborOut w(m_out);
    w.tag(TagShort);
    w.integer(v);
}

void RowsPartWriter::largeInt(qlonglong v)
{
    CborOut w(m_out);
    w.tag(TagLongLong);
    w.integer(v);
}

void RowsPartWriter::real(double v) { CborOut(m_out).real(v); }
void RowsPartWriter::boolean(bool v) { CborOut(m_out).boolean(v); }
// The bytes are written as the text's UTF-8 without a check; readers refuse text that is not
// UTF-8.
void RowsPartWriter::ascii(const char *text, qsizetype size) { CborOut(m_out).text(text, size); }

// Exactly ten characters are taken, the YYYY-MM-DD form.
void RowsPartWriter::isoDate(const char *text)
{
    CborOut w(m_out);
    w.tag(TagDate);
    w.text(text, 10);
}

// Values at row depth, through the same writer as whole rows.
void RowsPartWriter::value(const QVariant &v)
{
    CborOut w(m_out);
    writeValue(w, v, 2);
}

QByteArrayView RowsPartWriter::sealPart(qint64 maxSize)
{
    // 0xFF closes the indefinite array opened by the head's 0x9F. The view points into m_out and
    // stays valid until the writer next changes it.
    m_out.append(char(0xFF)); // the end of the rows
    sealFrame(m_out, maxSize);
    return QByteArrayView(m_out);
}

QByteArray RowsPartWriter::replyFrame(const Packet &packet, qint64 maxSize)
{
    // Starting one byte before the head's end keeps the 0x9F that opens the indefinite array: with
    // the 11-byte head the slice begins at offset 10.
    const QByteArrayView rows = QByteArrayView(m_out).sliced(kPartHeadSize - 1); // from the array's start
    // Checked before the reply is built, so an oversized result is refused without copying its
    // rows.
    if (qint64(rows.size()) > qMin<qint64>(maxSize, std::numeric_limits<quint32>::max()))
        replyTooLarge(rows.size());
    return replyAround(packet, maxSize, [&](CborOut &, QByteArray &out) {
        out.append(rows.data(), rows.size());
        // Closes the indefinite array of rows inside the result map.
        out.append(char(0xFF));
    });
}

// Fewer than four bytes cannot state a length yet: -1 tells the caller to wait for more.
qint64 announcedFrameSize(const QByteArray &buffer)
{
    if (buffer.size() < 4)
        return -1;
    return qint64(qFromBigEndian<quint32>(buffer.constData()));
}

namespace {

// Walks the CBOR bytes without building values: counts items and nesting, so that a frame of a
// million tiny integers is refused before it costs tens of times its size in memory.
bool withinShape(const QByteArray &bytes, qint64 maxItems)
{
    QCborStreamReader reader(bytes);
    qint64 items = 0;
    int depth = 0;
    while (reader.lastError() == QCborError::NoError) {
        // At a container's end the reader leaves it; at the top level the walk is over.
        if (!reader.hasNext()) {
            if (depth == 0)
                break;
            if (!reader.leaveContainer())
                return false;
            --depth;
            continue;
        }
        // A negative maxItems means no limit on the count.
        if (maxItems >= 0 && ++items > maxItems)
            return false;
        switch (reader.type()) {
        case QCborStreamReader::Array:
        case QCborStreamReader::Map:
            // Depth rises with each container entered; past kMaxFrameDepth the frame is refused.
            if (++depth > kMaxFrameDepth || !reader.enterContainer())
                return false;
            break;
        case QCborStreamReader::ByteArray:
        case QCborStreamReader::String:
            // Read in chunks: the length was checked against the frame, chunks only walk it.
            if (reader.type() == QCborStreamReader::String) {
                auto r = reader.readString();
                while (r.status == QCborStreamReader::Ok)
                    r = reader.readString();
                if (r.status == QCborStreamReader::Error)
                    return false;
            } else {
                auto r = reader.readByteArray();
                while (r.status == QCborStreamReader::Ok)
                    r = reader.readByteArray();
                if (r.status == QCborStreamReader::Error)
                    return false;
            }
            break;
        case QCborStreamReader::Tag:
            // A tag and its content count as one value; the content follows as the next element.
            --items;
            if (!reader.next())
                return false;
            break;
        default:
            if (!reader.next())
                return false;
            break;
        }
    }
    // Any reader error, including bytes that end too soon, makes the shape unacceptable.
    return reader.lastError() == QCborError::NoError;
}

} // namespace

bool takeFrame(QByteArray &buffer, QCborMap &message, qint64 maxSize, qint64 maxItems)
{
    const qint64 size = announcedFrameSize(buffer);
    if (size < 0)
        return false;
    // A length of zero or above the smaller of maxSize and kMaxFrameSize is refused at once,
    // before waiting for the bytes it announces.
    if (size == 0 || size > qMin(maxSize, kMaxFrameSize))
        throw Exception(QStringLiteral("Trama no válida del servidor de aplicaciones (%1 bytes).").arg(size));
    // An incomplete frame leaves the buffer untouched for the next read.
    if (buffer.size() < qsizetype(4 + size))
        return false;
    const QByteArray body = buffer.mid(4, size);
    // The frame leaves the buffer before it is parsed, so a body that fails to parse is already
    // gone from it.
    buffer.remove(0, 4 + size);
    message = parseFrameBody(body, maxItems);
    return true;
}

QCborMap parseFrameBody(const QByteArray &body, qint64 maxItems)
{
    // The shape walk runs first, so a frame with too many items or too deep nesting is refused
    // before QCborValue builds its tree.
    if (!withinShape(body, maxItems))
        throw Exception(QStringLiteral("Trama no válida del servidor de aplicaciones: demasiados valores o anidada en exceso."));
    QCborParserError error;
    const QCborValue v = QCborValue::fromCbor(body, &error);
    // The top-level value must be a map; valid CBOR of another kind is refused too.
    if (error.error != QCborError::NoError || !v.isMap())
        throw Exception(QStringLiteral("Trama no válida del servidor de aplicaciones: %1").arg(error.errorString()));
    return v.toMap();
}

// The same limits and buffer handling as takeFrame, but the raw body is handed back for the
// streaming decoders.
bool takeFrameBody(QByteArray &buffer, QByteArray &body, qint64 maxSize)
{
    const qint64 size = announcedFrameSize(buffer);
    if (size < 0)
        return false;
    if (size == 0 || size > qMin(maxSize, kMaxFrameSize))
        throw Exception(QStringLiteral("Trama no válida del servidor de aplicaciones (%1 bytes).").arg(size));
    if (buffer.size() < qsizetype(4 + size))
        return false;
    if (buffer.size() == qsizetype(4 + size)) {
        // the usual case for a large reply: the frame is all there is, so its bytes are not copied
        body = std::move(buffer);
        // Only the four length bytes are shifted out of the moved array, and the buffer is left a
        // valid empty array.
        body.remove(0, 4);
        buffer = QByteArray();
    } else {
        body = buffer.mid(4, size);
        buffer.remove(0, 4 + size);
    }
    return true;
}

namespace {

// Reads the values of a reply as the tree road decodes them (decodeValue), straight from the bytes.
class StreamDecoder {
public:
    // m_size, the frame's byte count, bounds every text chunk, reservation and value count.
    explicit StreamDecoder(const QByteArray &bytes, const RowSink *sink = nullptr) : m_r(bytes), m_size(bytes.size()), m_sink(sink) {}

    [[noreturn]] void malformed()
    {
        throw Exception(QStringLiteral("Trama no válida del servidor de aplicaciones: %1").arg(m_r.lastError().toString()));
    }
    // A reader error left by the last step ends decoding with the reader's own message.
    void check()
    {
        if (m_r.lastError() != QCborError::NoError)
            malformed();
    }
    void enter()
    {
        if (++m_depth > kMaxFrameDepth)
            throw Exception(QStringLiteral("Trama no válida del servidor de aplicaciones: demasiados valores o anidada en exceso."));
        if (!m_r.enterContainer())
            malformed();
    }
    void leave()
    {
        --m_depth;
        if (!m_r.leaveContainer())
            malformed();
    }

    // The UTF-8 bytes of the text string at the reader, in a buffer kept from one text to the next:
    // the reader's own conversion to QString is most of a fetch's decoding time.
    const QByteArray &utf8()
    {
        if (!m_r.isString())
            malformed();
        m_text.resize(0);
        for (;;) {
            // The chunk size can be negative at the string's end; taken as 0, the read below then
            // reports EndOfString.
            const qsizetype chunk = qMax<qsizetype>(m_r.currentStringChunkSize(), 0);
            // a chunk lies inside the frame, whose size was bounded before it was read
            if (chunk > m_size)
                malformed();
            const qsizetype at = m_text.size();
            m_text.resize(at + chunk);
            // Room for the chunk is made first and the chunk read straight into it; the resize
            // after trims to what was read.
            const auto read = m_r.readStringChunk(m_text.data() + at, chunk);
            if (read.status == QCborStreamReader::EndOfString) {
                // Drops the room made for the final, empty read.
                m_text.resize(at);
                return m_text;
            }
            if (read.status == QCborStreamReader::Error)
                malformed();
            m_text.resize(at + read.data);
        }
    }

    // Goes through textOfUtf8, so bytes that are not UTF-8 are refused and empty text comes back
    // as "" rather than null.
    QString string() { return textOfUtf8(utf8()); }
    QByteArray bytes()
    {
        QByteArray out;
        auto chunk = m_r.readByteArray();
        while (chunk.status == QCborStreamReader::Ok) {
            out += chunk.data;
            chunk = m_r.readByteArray();
        }
        if (chunk.status == QCborStreamReader::Error)
            malformed();
        return out;
    }
    qint64 integer()
    {
        qint64 v = 0;
        // Unsigned values above qint64's maximum are refused.
        if (m_r.isUnsignedInteger()) {
            const quint64 u = m_r.toUnsignedInteger();
            if (u > quint64(std::numeric_limits<qint64>::max()))
                badValue(QStringLiteral("entero fuera de rango"));
            v = qint64(u);
        } else if (m_r.isNegativeInteger()) {
            // toNegativeInteger gives the magnitude, so CBOR's -1 arrives as 1; magnitudes up to
            // 2^63 fit, 2^63 becoming qint64's minimum.
            const quint64 n = quint64(m_r.toNegativeInteger());
            if (n > quint64(std::numeric_limits<qint64>::max()) + 1)
                badValue(QStringLiteral("entero fuera de rango"));
            // The negation is done on the unsigned value so that 2^63 does not overflow a signed
            // negation.
            v = qint64(0 - n);
        } else {
            malformed();
        }
        // The reader moves past the integer here, so callers find the next item in place.
        if (!m_r.next())
            malformed();
        return v;
    }
    // Whether the container has another item; a reader in error has none to give.
    bool more()
    {
        check();
        return m_r.hasNext();
    }
    void skip()
    {
        if (!m_r.next())
            malformed();
    }

    QVariant value()
    {
        // Every value takes at least one byte: more values than bytes means a reader out of step.
        if (++m_values > m_size || m_r.lastError() != QCborError::NoError)
            malformed();
        switch (m_r.type()) {
        case QCborStreamReader::UnsignedInteger:
        case QCborStreamReader::NegativeInteger: {
            const qint64 v = integer();
            if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
                badValue(QStringLiteral("entero fuera de rango"));
            return QVariant(int(v));
        }
        // Half and single floats become double, matching how the tree road reads untagged floats.
        case QCborStreamReader::Float16: {
            const double d = double(m_r.toFloat16());
            skip();
            return QVariant(d);
        }
        case QCborStreamReader::Float: {
            const double d = double(m_r.toFloat());
            skip();
            return QVariant(d);
        }
        case QCborStreamReader::Double: {
            const double d = m_r.toDouble();
            skip();
            return QVariant(d);
        }
        case QCborStreamReader::String: return QVariant(string());
        case QCborStreamReader::ByteArray: return QVariant(bytes());
        case QCborStreamReader::Array: {
            QVariantList list;
            enter();
            while (more())
                list.append(value());
            leave();
            return QVariant(list);
        }
        case QCborStreamReader::Map: {
            QVariantMap map;
            enter();
            while (more()) {
                const QString k = key();
                map.insert(k, value());
            }
            leave();
            return QVariant(map);
        }
        case QCborStreamReader::SimpleType: {
            const QCborSimpleType t = m_r.toSimpleType();
            skip();
            switch (t) {
            case QCborSimpleType::False: return QVariant(false);
            case QCborSimpleType::True: return QVariant(true);
            case QCborSimpleType::Null:
            case QCborSimpleType::Undefined: return QVariant();
            default: badValue(QStringLiteral("tipo CBOR simple %1").arg(int(t)));
            }
        }
        case QCborStreamReader::Tag: return tagged();
        default: malformed();
        }
    }

    // The private tags of frequent values are read in place; anything else as decodeValue reads it.
    QVariant tagged()
    {
        // The tag is read, then the reader moves on to its content.
        const quint64 tag = quint64(m_r.toTag());
        skip();
        switch (tag) {
        case TagShort:
            // When the content is not of the expected kind, the general road below decodes it and
            // decodeTagged decides.
            if (m_r.isInteger())
                return QVariant::fromValue(short(integer()));
            break;
        case TagLongLong:
            if (m_r.isInteger())
                return QVariant::fromValue(qlonglong(integer()));
            break;
        case TagDate:
            if (m_r.isString())
                return QVariant(isoDateFrom(utf8()));
            break;
        case TagDateTime:
            if (m_r.isString())
                return QVariant(QDateTime::fromString(string(), Qt::ISODateWithMs));
            break;
        case TagTime:
            if (m_r.isString())
                return QVariant(QTime::fromString(string(), QStringLiteral("HH:mm:ss.zzz")));
            break;
        case 37: // the standard tag of a UUID, as QCborValue writes one
            if (!m_r.isByteArray())
                badValue(QStringLiteral("identificador"));
            return uuidOf(bytes());
        default:
            break;
        }
        // A chain of tags nests like containers do.
        if (++m_depth > kMaxFrameDepth)
            throw Exception(QStringLiteral("Trama no válida del servidor de aplicaciones: demasiados valores o anidada en exceso."));
        // Integer content is built directly, because value() would refuse integers outside int;
        // other content is decoded and turned back into a QCborValue for decodeTagged.
        const QCborValue content = m_r.isInteger() ? QCborValue(integer()) : QCborValue::fromVariant(value());
        --m_depth;
        return decodeTagged(tag, content);
    }

    // A part of a streamed fetch reply, {"part": [rows]}: its rows go to `out` (or the sink).
    void rowsPart(QList<QVariantList> &out)
    {
        if (!m_r.isMap())
            malformed();
        enter();
        Packet p;
        // Rows already in `out` are moved into a Packet so rows() appends after them, then moved
        // back; with a sink none are appended.
        p.rows = std::move(out);
        while (more()) {
            const QString k = key();
            if (k == QLatin1String("part") && m_r.isArray())
                rows(p);
            else
                small();
        }
        leave();
        check();
        out = std::move(p.rows);
    }

    Packet packetReply()
    {
        if (!m_r.isMap())
            malformed();
        enter();
        bool ok = false;
        bool hasResult = false;
        QString errorClass, message;
        Packet packet;
        while (more()) {
            const QString k = key();
            // Entries may come in any order; each is recognised by key and kind, and the rest are
            // skipped.
            if (k == QLatin1String("ok") && m_r.isBool()) {
                ok = m_r.toBool();
                skip();
            } else if (k == QLatin1String("result") && m_r.isMap()) {
                packet = this->packet();
                hasResult = true;
            } else if (k == QLatin1String("error") && m_r.isString()) {
                errorClass = string();
            } else if (k == QLatin1String("message") && m_r.isString()) {
                message = string();
            } else {
                small();
            }
        }
        leave();
        check();
        // A failed reply is rebuilt as the map raiseIfFailed reads, so the choice of exception
        // stays in one place; a reply without "ok" counts as failed.
        if (!ok)
            raiseIfFailed(QCborMap{{QStringLiteral("ok"), false}, {QStringLiteral("error"), errorClass}, {QStringLiteral("message"), message}});
        // An "ok" of true without a "result" is refused.
        if (!hasResult)
            badValue(QStringLiteral("respuesta sin paquete"));
        return packet;
    }

private:
    // A map key: its text, or empty for a key of another kind (read and dropped).
    QString key()
    {
        if (m_r.isString())
            return string();
        small();
        return QString();
    }
    // A part that is small in every reply this road writes, read the tree way (Qt bounds its nesting).
    QCborValue small()
    {
        // fromCbor reads one complete item from the stream and leaves the reader past it.
        QCborValue v = QCborValue::fromCbor(m_r);
        check();
        return v;
    }

    Packet packet()
    {
        Packet p;
        enter();
        while (more()) {
            const QString k = key();
            if (k == QLatin1String("rows") && m_r.isArray()) {
                rows(p);
            } else if (k == QLatin1String("fields")) {
                // Fields and unique keys go through decodePacket, so they are read by the tree
                // road's rules.
                p.fields = decodePacket(QCborMap{{QStringLiteral("fields"), small()}}).fields;
            } else if (k == QLatin1String("uniqueKeys")) {
                p.uniqueKeys = decodePacket(QCborMap{{QStringLiteral("uniqueKeys"), small()}}).uniqueKeys;
            } else {
                small();
            }
        }
        leave();
        return p;
    }

    void rows(Packet &p)
    {
        // An announced length is only a hint: each row takes at least one byte of the frame.
        if (m_r.isLengthKnown() && !m_sink)
            p.rows.reserve(qsizetype(qMin<quint64>(m_r.length(), quint64(m_size))));
        enter();
        while (more()) {
            // Each row must be an array; anything else is refused.
            if (!m_r.isArray())
                badValue(QStringLiteral("registro"));
            // A sink that packs the row and leaves the list lets the next row use it again.
            QVariantList &row = m_row;
            row.clear();
            if (m_r.isLengthKnown())
                row.reserve(qsizetype(qMin<quint64>(m_r.length(), quint64(m_size))));
            enter();
            while (more())
                row.append(value());
            leave();
            // The sink receives the row by move, and the packet's rows stay empty.
            if (m_sink)
                (*m_sink)(std::move(row));
            else
                p.rows.append(std::move(row));
        }
        leave();
    }

    QCborStreamReader m_r;
    QByteArray m_text; ///< the bytes of the last text read
    QVariantList m_row; ///< the row being read
    qsizetype m_size;
    qsizetype m_values = 0;
    int m_depth = 0;
    const RowSink *m_sink = nullptr;
};

} // namespace

// 0xA1 is a one-entry map head and 0x64 a four-byte text head, so the value after the key begins
// at offset 6.
bool isRowsPart(const QByteArray &body)
{
    // a map of one entry whose key is the text "part"
    return body.size() >= 6 && quint8(body.at(0)) == 0xA1 && body.mid(1, 5) == QByteArrayLiteral("\x64part");
}

namespace {

// The rows of a part read straight from its bytes, value for value as StreamDecoder reads them: the
// parts carry nearly every row of a long result, and a general CBOR reader spends more on each small
// value than the value itself costs. Every length is checked against the bytes left before it is used.
class RowsReader {
public:
    // Raw pointers into the body: the body must outlive the reader, since definite-length texts
    // are viewed in place.
    RowsReader(const QByteArray &bytes, qsizetype at, const RowSink *sink)
        : m_p(reinterpret_cast<const quint8 *>(bytes.constData()) + at), m_end(reinterpret_cast<const quint8 *>(bytes.constData()) + bytes.size()),
          m_sink(sink)
    {
    }

    // Looks at the next byte's major type without consuming it.
    bool atArray() const { return m_p < m_end && (*m_p >> 5) == 4; }

    // The array of rows at the reader (atArray()), inside the part's map.
    void rows(QList<QVariantList> &out)
    {
        // The reservation is capped by the bytes left, since each row takes at least one byte.
        const Head h = head();
        if (!m_sink && !h.indefinite)
            out.reserve(out.size() + qsizetype(qMin<quint64>(h.value, left())));
        // Depth starts at 1 for the part's map, making the rows array 2 and each row 3.
        m_depth = 1;
        enter();
        items(h, [&] {
            const Head r = head();
            if (r.major != 4)
                badValue(QStringLiteral("registro"));
            // a sink that packs the row and leaves the list lets the next row use it again
            m_row.clear();
            if (!r.indefinite)
                m_row.reserve(qsizetype(qMin<quint64>(r.value, left())));
            enter();
            items(r, [&] { m_row.append(value()); });
            leave();
            if (m_sink)
                (*m_sink)(std::move(m_row));
            else
                out.append(std::move(m_row));
        });
        leave();
    }

private:
    struct Head {
        quint8 major = 0;
        quint8 info = 0;
        quint64 value = 0;
        bool indefinite = false;
    };

    [[noreturn]] static void malformed()
    {
        throw Exception(QStringLiteral("Trama no válida del servidor de aplicaciones: datos CBOR incompletos o mal formados."));
    }
    quint64 left() const { return quint64(m_end - m_p); }
    void need(quint64 n) const
    {
        if (n > left())
            malformed();
    }
    void enter()
    {
        if (++m_depth > kMaxFrameDepth)
            throw Exception(QStringLiteral("Trama no válida del servidor de aplicaciones: demasiados valores o anidada en exceso."));
    }
    void leave() { --m_depth; }

    Head head()
    {
        need(1);
        const quint8 b = *m_p++;
        Head h;
        h.major = quint8(b >> 5);
        h.info = quint8(b & 0x1f);
        if (h.info < 24) {
            h.value = h.info;
        } else if (h.info <= 27) {
            // Info 24 to 27 states 1, 2, 4 or 8 following bytes (1 << (info - 24)): info 26 reads
            // four, after need() has checked they exist.
            const int n = 1 << (h.info - 24);
            need(quint64(n));
            for (int i = 0; i < n; ++i)
                h.value = (h.value << 8) | *m_p++;
        } else if (h.info == 31 && h.major >= 2 && h.major != 6) {
            h.indefinite = true; // a string or container told by its end, or (major 7) the end itself
        } else {
            malformed();
        }
        return h;
    }
    bool atBreak()
    {
        // Running out of bytes before a break is malformed, so an indefinite container cannot read
        // past the end.
        need(1);
        if (*m_p != 0xFF)
            return false;
        ++m_p;
        return true;
    }
    // Each item of a container, `each` reading one (a map's pair counts as one). Every item takes a
    // byte at least: a told count larger than the bytes runs out of them.
    template <class Each>
    void items(const Head &h, Each &&each)
    {
        if (h.indefinite) {
            while (!atBreak())
                each();
            return;
        }
        for (quint64 i = 0; i < h.value; ++i)
            each();
    }
    bool atInteger() const { return m_p < m_end && (*m_p >> 5) <= 1; }
    bool atMajor(quint8 major) const { return m_p < m_end && (*m_p >> 5) == major; }

    qint64 integer(const Head &h)
    {
        if (h.major > 1)
            malformed();
        // A magnitude above qint64's maximum is refused for either sign.
        if (h.value > quint64(std::numeric_limits<qint64>::max()))
            badValue(QStringLiteral("entero fuera de rango"));
        // Major 1 stores -1 - n: a stored 0 is -1 and a stored 9 is -10.
        return h.major == 0 ? qint64(h.value) : -1 - qint64(h.value);
    }
    // The bytes of a text or byte string, whole or in chunks of its own kind.
    QByteArrayView chunks(const Head &h)
    {
        if (!h.indefinite) {
            need(h.value);
            // A definite string is a view into the body, made without copying.
            const QByteArrayView v(reinterpret_cast<const char *>(m_p), qsizetype(h.value));
            m_p += h.value;
            return v;
        }
        m_text.resize(0);
        while (!atBreak()) {
            const Head c = head();
            // Each chunk of an indefinite string must be definite and of the string's own major
            // type.
            if (c.major != h.major || c.indefinite)
                malformed();
            need(c.value);
            m_text.append(reinterpret_cast<const char *>(m_p), qsizetype(c.value));
            m_p += c.value;
        }
        // The view into m_text lasts until the next chunked string replaces its bytes.
        return QByteArrayView(m_text);
    }
    // The UTF-8 bytes of a text, checked.
    QByteArrayView utf8(const Head &h)
    {
        if (h.major != 3)
            malformed();
        const QByteArrayView v = chunks(h);
        // Only non-ASCII text needs the UTF-8 check; textOfUtf8 throws on bad bytes and its result
        // is dropped.
        if (!isAscii(v))
            textOfUtf8(v);
        return v;
    }
    QString string(const Head &h)
    {
        if (h.major != 3)
            malformed();
        return textOfUtf8(chunks(h));
    }

    QVariant value()
    {
        const Head h = head();
        switch (h.major) {
        case 0:
        case 1: {
            const qint64 v = integer(h);
            if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
                badValue(QStringLiteral("entero fuera de rango"));
            return QVariant(int(v));
        }
        case 2: {
            const QByteArrayView v = chunks(h);
            // Copied, because the view points into the body or into m_text.
            return QVariant(QByteArray(v.data(), v.size()));
        }
        case 3: return QVariant(string(h));
        case 4: {
            QVariantList list;
            enter();
            items(h, [&] { list.append(value()); });
            leave();
            return QVariant(list);
        }
        case 5: {
            QVariantMap map;
            enter();
            items(h, [&] {
                // a key that is no text is read past, as the general reader does
                QString k;
                // A key that is no text is skipped and its value stored under the empty key, so a
                // later such entry replaces an earlier one.
                if (atMajor(3))
                    k = string(head());
                else
                    skip();
                map.insert(k, value());
            });
            leave();
            return QVariant(map);
        }
        case 6: return tagged(h.value);
        default: return simple(h);
        }
    }

    QVariant simple(const Head &h)
    {
        switch (h.info) {
        // Simple values 20 and 21 are false and true; 22 (null) and 23 (undefined) both give an
        // invalid QVariant.
        case 20: return QVariant(false);
        case 21: return QVariant(true);
        case 22:
        case 23: return QVariant();
        case 24:
            // A one-byte simple value below 32 is an invalid encoding; higher ones are valid CBOR
            // but not accepted here.
            if (h.value < 32)
                malformed();
            badValue(QStringLiteral("tipo CBOR simple %1").arg(h.value));
        case 25: {
            // head() already assembled the float's bits big-endian into the value, so they are
            // reinterpreted as they stand.
            const quint16 bits = quint16(h.value);
            qfloat16 f;
            std::memcpy(static_cast<void *>(&f), &bits, sizeof bits);
            return QVariant(double(f));
        }
        case 26: {
            const quint32 bits = quint32(h.value);
            float f;
            std::memcpy(&f, &bits, sizeof bits);
            return QVariant(double(f));
        }
        case 27: {
            double d;
            std::memcpy(&d, &h.value, sizeof d);
            return QVariant(d);
        }
        case 31: malformed(); // an end where a value belongs
        default: badValue(QStringLiteral("tipo CBOR simple %1").arg(h.info));
        }
    }

    // The private tags of frequent values in place; anything else as decodeValue reads it.
    QVariant tagged(quint64 tag)
    {
        switch (tag) {
        case TagShort:
            if (atInteger())
                return QVariant::fromValue(short(integer(head())));
            break;
        case TagLongLong:
            if (atInteger())
                return QVariant::fromValue(qlonglong(integer(head())));
            break;
        case TagDate:
            if (atMajor(3))
                return QVariant(isoDateFrom(utf8(head())));
            break;
        case TagDateTime:
            if (atMajor(3))
                return QVariant(QDateTime::fromString(string(head()), Qt::ISODateWithMs));
            break;
        case TagTime:
            if (atMajor(3))
                return QVariant(QTime::fromString(string(head()), QStringLiteral("HH:mm:ss.zzz")));
            break;
        case 37: // the standard tag of a UUID, as QCborValue writes one
            if (!atMajor(2))
                badValue(QStringLiteral("identificador"));
            return uuidOf(chunks(head()));
        default:
            break;
        }
        // A chain of tags nests like containers do.
        enter();
        const QCborValue content = atInteger() ? QCborValue(integer(head())) : QCborValue::fromVariant(value());
        leave();
        return decodeTagged(tag, content);
    }

    // Reads past one item of any kind.
    void skip()
    {
        const Head h = head();
        switch (h.major) {
        // Strings are walked past; text is still checked as UTF-8.
        case 2: chunks(h); return;
        case 3: utf8(h); return;
        case 4:
        case 5:
            enter();
            items(h, [&] {
                skip();
                // A map's item is a key and a value, so two items are skipped for each.
                if (h.major == 5)
                    skip();
            });
            leave();
            return;
        case 6:
            enter();
            skip();
            leave();
            return;
        case 7:
            // A break, or a one-byte simple value below 32, is malformed where an item belongs;
            // other major-7 heads carry nothing more.
            if (h.info == 31 || (h.info == 24 && h.value < 32))
                malformed();
            return;
        default: return;
        }
    }

    const quint8 *m_p;
    const quint8 *m_end;
    const RowSink *m_sink;
    int m_depth = 0;
    QByteArray m_text; ///< the bytes of a text sent in chunks
    QVariantList m_row; ///< the row being read
};

} // namespace

void decodeRowsPart(const QByteArray &body, QList<QVariantList> &rows, const RowSink &sink)
{
    // {"part": [rows]} as the server writes it is read in place; any other spelling the general way
    if (isRowsPart(body)) {
        // Offset 6 is just past the map head and the "part" key that isRowsPart checked; an empty
        // sink is passed as null, so rows go to the list.
        RowsReader reader(body, 6, sink ? &sink : nullptr);
        // When the part's value is no array, the general decoder reads the whole body instead.
        if (reader.atArray()) {
            reader.rows(rows);
            return;
        }
    }
    StreamDecoder decoder(body, sink ? &sink : nullptr);
    decoder.rowsPart(rows);
}

Packet decodePacketReply(const QByteArray &body, const RowSink &sink)
{
    // The sink, when set, receives the rows as they are read, and the returned packet then holds
    // none.
    StreamDecoder decoder(body, sink ? &sink : nullptr);
    return decoder.packetReply();
}

void raiseIfFailed(const QCborMap &reply)
{
    // Only an "ok" of true returns; a missing "ok" reads as false.
    if (reply.value(key("ok")).toBool())
        return;
    const QString cls = reply.value(key("error")).toString();
    const QString message = reply.value(key("message")).toString();
    // Known server error class names map to the matching exception types; any other class, or
    // none, raises brisel::Exception with the server's message.
    if (cls == QLatin1String("EDatabaseError"))
        throw DatabaseError(message);
    if (cls == QLatin1String("EConvertError"))
        throw ConvertError(message);
    if (cls == QLatin1String("EAbort"))
        throw Abort(message);
    throw Exception(message);
}

} // namespace brisel::wire
