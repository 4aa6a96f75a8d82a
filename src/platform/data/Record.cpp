/*
 * Stores a row of values in one heap block instead of a list of QVariants. The block holds a
 * count, one kind byte per column, padding to 8 bytes, then each cell in a slot sized by its kind.
 * Whole numbers, doubles, bools, and valid dates and times use 8-byte slots. Date-times, strings
 * and byte arrays are constructed in place, and any other variant, typed nulls included, is kept
 * whole. Record owns the block, and make, copy and destroy construct and destruct the non-trivial
 * cells by kind. value() rebuilds a QVariant of the type the value went in with.
 */
#include "platform/data/Record.h"

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <QVarLengthArray>

#include <algorithm>
#include <cstring>
#include <new>

namespace brisel {

namespace {

// How a value is kept. The type a value comes back with is the type it went in with: a variant of any
// other type, and a typed null, keep their own slot.
enum Kind : quint8 { Null, Int, LongLong, Double, Bool, Date, Time, DateTime, String, Bytes, Variant };

// A QDateTime must fit the 8-byte slot that the default case of slotSize gives it.
static_assert(sizeof(QDateTime) <= 8 && alignof(QDateTime) <= 8);
// With the header padded to 8 and every slot a multiple of 8, each cell starts 8-aligned.
static_assert(sizeof(QString) % 8 == 0 && sizeof(QByteArray) % 8 == 0 && sizeof(QVariant) % 8 == 0);

constexpr int slotSize(quint8 kind)
{
    switch (kind) {
    // Null columns take no space at all, so a Null adds nothing to the offsets of later cells.
    case Null: return 0;
    case String: return int(sizeof(QString));
    case Bytes: return int(sizeof(QByteArray));
    case Variant: return int(sizeof(QVariant));
    default: return 8;
    }
}

Kind kindOf(const QVariant &v)
{
    Kind kind;
    switch (v.typeId()) {
    // An invalid variant is kept as Null and comes back as an invalid QVariant.
    case QMetaType::UnknownType: return Null;
    case QMetaType::Int: kind = Int; break;
    case QMetaType::LongLong: kind = LongLong; break;
    case QMetaType::Double: kind = Double; break;
    case QMetaType::Bool: kind = Bool; break;
    // an invalid date or time has no number of its own to keep
    case QMetaType::QDate: kind = static_cast<const QDate *>(v.constData())->isValid() ? Date : Variant; break;
    case QMetaType::QTime: kind = static_cast<const QTime *>(v.constData())->isValid() ? Time : Variant; break;
    // Every date-time, valid or not, is kept as an object, so it needs no number of its own.
    case QMetaType::QDateTime: kind = DateTime; break;
    case QMetaType::QString: kind = String; break;
    case QMetaType::QByteArray: kind = Bytes; break;
    // Any other type goes whole into a Variant slot, so it comes back unchanged.
    default: return Variant;
    }
    // a typed null (a driver's NULL of a column) keeps its variant
    return v.data_ptr().is_null ? Variant : kind;
}

// The header is two count bytes plus one byte per column, rounded up to 8: 3 columns take 5 bytes
// padded to 8, and 7 columns take 9 bytes padded to 16.
constexpr int headerSize(int count) { return (int(sizeof(quint16)) + count + 7) & ~7; }

} // namespace

// quint16 count, one kind byte per column, padding to 8, then the cells in column order.
struct Record::Block {
    quint16 count;

    const quint8 *kinds() const { return reinterpret_cast<const quint8 *>(this) + sizeof(quint16); }
    quint8 *kinds() { return reinterpret_cast<quint8 *>(this) + sizeof(quint16); }
    char *cells() { return reinterpret_cast<char *>(this) + headerSize(count); }
    const char *cells() const { return reinterpret_cast<const char *>(this) + headerSize(count); }

    const char *slot(int column) const
    {
        const quint8 *k = kinds();
        int offset = 0;
        // Reaching a column costs a walk over every earlier column's kind.
        for (int i = 0; i < column; ++i)
            offset += slotSize(k[i]);
        return cells() + offset;
    }

    static Block *make(const QVariantList &values, int columns);
    static Block *copy(const Block *other);
    static void destroy(Block *b);
};

Record::Block *Record::Block::make(const QVariantList &values, int columns)
{
    // With 2 values and 5 columns the count is 5, and the last three columns are zero-size Nulls.
    const int count = std::max(int(values.size()), columns);
    // The count is kept in a quint16, so more than 65535 columns stops the program.
    if (count > 0xFFFF)
        qFatal("Record: too many columns (%d)", count);
    QVarLengthArray<quint8, 64> kinds(count, quint8(Null));
    int size = headerSize(count);
    for (int i = 0; i < values.size(); ++i) {
        kinds[i] = kindOf(values.at(i));
        size += slotSize(kinds[i]);
    }
    // This is raw storage; cells are constructed one by one below according to their kinds.
    auto *b = static_cast<Block *>(::operator new(size_t(size)));
    b->count = quint16(count);
    quint8 *k = b->kinds();
    std::memcpy(k, kinds.constData(), size_t(count));
    char *p = b->cells();
    for (int i = 0; i < values.size(); ++i) {
        const QVariant &v = values.at(i);
        const quint8 kind = k[i];
        switch (kind) {
        case Null: break;
        // Int is widened to qint64 here, and value() narrows it back to int.
        case Int: *reinterpret_cast<qint64 *>(p) = *static_cast<const int *>(v.constData()); break;
        case LongLong: *reinterpret_cast<qint64 *>(p) = *static_cast<const qlonglong *>(v.constData()); break;
        case Double: *reinterpret_cast<double *>(p) = *static_cast<const double *>(v.constData()); break;
        // A bool is kept as 1 or 0 and read back as non-zero.
        case Bool: *reinterpret_cast<qint64 *>(p) = *static_cast<const bool *>(v.constData()) ? 1 : 0; break;
        // A date is kept as its Julian day number and a time as milliseconds since midnight.
        case Date: *reinterpret_cast<qint64 *>(p) = static_cast<const QDate *>(v.constData())->toJulianDay(); break;
        case Time: *reinterpret_cast<qint64 *>(p) = static_cast<const QTime *>(v.constData())->msecsSinceStartOfDay(); break;
        case DateTime: new (p) QDateTime(*static_cast<const QDateTime *>(v.constData())); break;
        case String: new (p) QString(*static_cast<const QString *>(v.constData())); break;
        case Bytes: new (p) QByteArray(*static_cast<const QByteArray *>(v.constData())); break;
        case Variant: new (p) QVariant(v); break;
        }
        p += slotSize(kind);
    }
    return b;
}

Record::Block *Record::Block::copy(const Block *other)
{
    if (!other)
        return nullptr;
    const quint8 *k = other->kinds();
    int size = headerSize(other->count);
    for (int i = 0; i < other->count; ++i)
        size += slotSize(k[i]);
    auto *b = static_cast<Block *>(::operator new(size_t(size)));
    // The count, the kind bytes and the padding are copied as they are.
    std::memcpy(b, other, size_t(headerSize(other->count)));
    const char *from = other->cells();
    char *to = b->cells();
    for (int i = 0; i < other->count; ++i) {
        switch (k[i]) {
        case DateTime: new (to) QDateTime(*reinterpret_cast<const QDateTime *>(from)); break;
        case String: new (to) QString(*reinterpret_cast<const QString *>(from)); break;
        case Bytes: new (to) QByteArray(*reinterpret_cast<const QByteArray *>(from)); break;
        case Variant: new (to) QVariant(*reinterpret_cast<const QVariant *>(from)); break;
        // Plain 8-byte slots are copied bytewise, and Null slots copy zero bytes.
        default: std::memcpy(to, from, size_t(slotSize(k[i])));
        }
        from += slotSize(k[i]);
        to += slotSize(k[i]);
    }
    return b;
}

void Record::Block::destroy(Block *b)
{
    if (!b)
        return;
    const quint8 *k = b->kinds();
    char *p = b->cells();
    for (int i = 0; i < b->count; ++i) {
        switch (k[i]) {
        case DateTime: reinterpret_cast<QDateTime *>(p)->~QDateTime(); break;
        case String: reinterpret_cast<QString *>(p)->~QString(); break;
        case Bytes: reinterpret_cast<QByteArray *>(p)->~QByteArray(); break;
        case Variant: reinterpret_cast<QVariant *>(p)->~QVariant(); break;
        default: break;
        }
        p += slotSize(k[i]);
    }
    ::operator delete(b);
}

Record::Record(const QVariantList &values, quint32 recordId, int columns)
    : m_block(Block::make(values, columns)), id(recordId)
{
}

Record::Record(const Record &other) : m_block(Block::copy(other.m_block)), id(other.id) {}

Record &Record::operator=(const Record &other)
{
    if (this != &other) {
        // The copy is made before the old block is destroyed; if allocation throws, this record
        // stays as it was.
        Block *b = Block::copy(other.m_block);
        Block::destroy(m_block);
        m_block = b;
        id = other.id;
    }
    return *this;
}

Record &Record::operator=(Record &&other) noexcept
{
    if (this != &other) {
        Block::destroy(m_block);
        m_block = other.m_block;
        // The moved-from record keeps a null block: size 0, and every read gives Null or an
        // invalid value.
        other.m_block = nullptr;
        id = other.id;
    }
    return *this;
}

Record::~Record()
{
    Block::destroy(m_block);
}

int Record::size() const
{
    // A record with no block has no columns.
    return m_block ? m_block->count : 0;
}

// Reads a cell without building a QVariant: whole numbers go into integer and strings into text.
// The text pointer points into the block and lasts only until the record is changed or destroyed.
// An out-of-range column gives Null.
Record::Plain Record::plainAt(int column, qint64 &integer, const QString *&text) const
{
    if (!m_block || column < 0 || column >= m_block->count)
        return Plain::Null;
    const char *p = m_block->slot(column);
    switch (m_block->kinds()[column]) {
    case Null: return Plain::Null;
    case Int:
    case LongLong: integer = *reinterpret_cast<const qint64 *>(p); return Plain::Integer;
    case String: text = reinterpret_cast<const QString *>(p); return Plain::Text;
    case Variant: {
        // The narrower whole numbers (a small integer column's) are whole numbers too.
        const QVariant &v = *reinterpret_cast<const QVariant *>(p);
        // A typed null of a narrow integer type is Other, not a zero.
        if (v.data_ptr().is_null)
            return Plain::Other;
        switch (v.typeId()) {
        case QMetaType::Short: integer = *static_cast<const short *>(v.constData()); return Plain::Integer;
        case QMetaType::UShort: integer = *static_cast<const ushort *>(v.constData()); return Plain::Integer;
        case QMetaType::UInt: integer = *static_cast<const uint *>(v.constData()); return Plain::Integer;
        case QMetaType::SChar: integer = *static_cast<const signed char *>(v.constData()); return Plain::Integer;
        case QMetaType::UChar: integer = *static_cast<const uchar *>(v.constData()); return Plain::Integer;
        default: return Plain::Other;
        }
    }
    // Double, Bool, Date, Time, DateTime and Bytes cells are all Other.
    default: return Plain::Other;
    }
}

QVariant Record::value(int column) const
{
    if (!m_block || column < 0 || column >= m_block->count)
        return {};
    const char *p = m_block->slot(column);
    switch (m_block->kinds()[column]) {
    // The stored qint64 came from an int, so narrowing it back loses nothing.
    case Int: return QVariant(int(*reinterpret_cast<const qint64 *>(p)));
    case LongLong: return QVariant(qlonglong(*reinterpret_cast<const qint64 *>(p)));
    case Double: return QVariant(*reinterpret_cast<const double *>(p));
    case Bool: return QVariant(*reinterpret_cast<const qint64 *>(p) != 0);
    case Date: return QVariant(QDate::fromJulianDay(*reinterpret_cast<const qint64 *>(p)));
    case Time: return QVariant(QTime::fromMSecsSinceStartOfDay(int(*reinterpret_cast<const qint64 *>(p))));
    case DateTime: return QVariant(*reinterpret_cast<const QDateTime *>(p));
    case String: return QVariant(*reinterpret_cast<const QString *>(p));
    case Bytes: return QVariant(*reinterpret_cast<const QByteArray *>(p));
    case Variant: return *reinterpret_cast<const QVariant *>(p);
    // Null cells, and any unknown kind byte, give an invalid QVariant.
    default: return {};
    }
}

QVariantList Record::values() const
{
    QVariantList out;
    const int n = size();
    out.reserve(n);
    for (int i = 0; i < n; ++i)
        out.append(value(i));
    return out;
}

void Record::setValues(const QVariantList &values, int columns)
{
    // The new block is built before the old one goes, so values may come from this record's own
    // values().
    Block *b = Block::make(values, columns);
    Block::destroy(m_block);
    m_block = b;
}

} // namespace brisel
