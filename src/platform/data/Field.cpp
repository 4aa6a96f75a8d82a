/*
 * Reads and writes one column of its dataset's current record and converts between stored values,
 * typed accessors and texts. Reading goes through value() and the as… accessors, which map null to
 * 0, false, an empty text or an invalid date-time. Writing goes through setValue, with setAsString
 * and setText parsing text first. textOf builds display and edit texts for any value from the
 * field's formats and the process-wide format settings. Parse failures throw ConvertError through
 * notValid.
 */
#include "platform/data/Field.h"

#include "platform/core/FormatSettings.h"
#include "platform/data/DataSet.h"
#include "platform/data/DataValues.h"

#include <limits>

namespace brisel {

namespace {

const QDate kZeroDate(1899, 12, 30); // the platform's day zero, date part of a pure time

// This is the caption shown as a blob's display text. Blob types not listed here show as Blob.
QString blobCaption(FieldType t)
{
    switch (t) {
    case FieldType::Memo: return QStringLiteral("Memo");
    case FieldType::WideMemo: return QStringLiteral("WideMemo");
    case FieldType::FmtMemo: return QStringLiteral("FmtMemo");
    case FieldType::Graphic: return QStringLiteral("Graphic");
    case FieldType::Bytes: return QStringLiteral("Bytes");
    case FieldType::VarBytes: return QStringLiteral("VarBytes");
    case FieldType::OraBlob: return QStringLiteral("OraBlob");
    case FieldType::OraClob: return QStringLiteral("OraClob");
    default: return QStringLiteral("Blob");
    }
}

// These are the blob types that hold text: setAsString stores them as given and canonicalValue
// keeps them as QString.
bool isMemoType(FieldType t)
{
    return t == FieldType::Memo || t == FieldType::WideMemo || t == FieldType::FmtMemo || t == FieldType::OraClob;
}

// A date becomes local midnight and a time is placed on kZeroDate. Any other type goes through
// QVariant's toDateTime.
QDateTime momentOf(const QVariant &v)
{
    switch (v.metaType().id()) {
    case QMetaType::QDate: return QDateTime(v.toDate(), QTime(0, 0));
    case QMetaType::QTime: return QDateTime(kZeroDate, v.toTime());
    default: return v.toDateTime();
    }
}

// The moment a text is made from. Texts read only the calendar date and the clock time, so a date or a
// time alone becomes a moment without a zone: a local one would consult the system's zone rules for
// every value, which costs more than the formatting itself.
QDateTime textMomentOf(const QVariant &v)
{
    switch (v.metaType().id()) {
    case QMetaType::QDate: return QDateTime(v.toDate(), QTime(0, 0), Qt::UTC);
    case QMetaType::QTime: return QDateTime(kZeroDate, v.toTime(), Qt::UTC);
    default: return v.toDateTime();
    }
}

// Being noreturn lets a switch case end here without a return.
[[noreturn]] void notValid(const QString &text, const char *what)
{
    throw ConvertError(QStringLiteral("'%1' is not a valid %2").arg(text, QLatin1String(what)));
}

// Strings are trimmed and tried as 64-bit first, then through TryStrToInt. Floats are rounded and
// bools give 1 or 0. Any other type must convert through toLongLong or it throws.
qint64 toInteger(const QVariant &v)
{
    switch (v.metaType().id()) {
    case QMetaType::QString: {
        const QString s = v.toString().trimmed();
        bool ok = false;
        const qint64 i = s.toLongLong(&ok);
        if (ok)
            return i;
        int i32 = 0;
        if (TryStrToInt(s, i32))
            return i32;
        notValid(v.toString(), "integer value");
    }
    case QMetaType::Double: case QMetaType::Float: {
        // Rounding is half away from zero: 2.5 becomes 3, -2.5 becomes -3 and 2.4 becomes 2.
        const double d = v.toDouble();
        return qint64(d < 0 ? d - 0.5 : d + 0.5); // the platform rounds when a float goes into an integer
    }
    case QMetaType::Bool:
        return v.toBool() ? 1 : 0;
    default: {
        bool ok = false;
        const qint64 i = v.toLongLong(&ok);
        if (!ok)
            notValid(v.toString(), "integer value");
        return i;
    }
    }
}

double toFloat(const QVariant &v)
{
    if (v.metaType().id() == QMetaType::QString) {
        double d = 0;
        if (TryStrToFloat(v.toString().trimmed(), d))
            return d;
        bool ok = false;
        d = v.toString().trimmed().toDouble(&ok);
        if (ok)
            return d;
        notValid(v.toString(), "floating point value");
    }
    bool ok = false;
    const double d = v.toDouble(&ok);
    if (!ok)
        notValid(v.toString(), "floating point value");
    return d;
}

} // namespace

Field::Field(DataSet *dataSet, const QString &name, FieldType type, int size, FieldKind kind)
    : m_dataSet(dataSet), m_name(name), m_type(type), m_size(size), m_kind(kind), m_currency(type == FieldType::Currency)
{
}

Field::~Field() = default;

// This is a linear search of the dataset's field list. It gives -1 without a dataset or when the
// list does not hold this field.
int Field::index() const
{
    return m_dataSet ? int(m_dataSet->fields().indexOf(const_cast<Field *>(this))) : -1;
}

// An explicit width of 0 or more wins. A string field shows its size, or 20 when the size is 0;
// every other type gets 10.
int Field::displayWidth() const
{
    if (m_displayWidth >= 0)
        return m_displayWidth;
    if (isStringType(m_type))
        return m_size > 0 ? m_size : 20;
    if (isDateTimeType(m_type))
        return 10;
    return 10;
}

// An alignment set through setAlignment wins, even an empty one. Otherwise integer and float
// fields default to right.
Qt::Alignment Field::alignment() const
{
    if (m_alignmentSet)
        return m_alignment;
    if (isIntegerType(m_type) || isFloatType(m_type))
        return Qt::AlignRight;
    return Qt::AlignLeft;
}

void Field::setLookup(DataSet *lookupDataSet, const QString &keyFields, const QString &lookupKeyFields,
                      const QString &lookupResultField)
{
    m_lookupDataSet = lookupDataSet;
    m_keyFields = keyFields;
    m_lookupKeyFields = lookupKeyFields;
    m_lookupResultField = lookupResultField;
}

DataSet *Field::lookupDataSet() const
{
    // The QPointer reads null once the lookup dataset is destroyed. It is stored as a QObject,
    // hence the cast.
    return static_cast<DataSet *>(m_lookupDataSet.data());
}

QVariant Field::value() const
{
    return m_dataSet->currentValue(*this);
}

void Field::setValue(const QVariant &value)
{
    m_dataSet->setFieldValue(*this, value);
}

QVariant Field::oldValue() const
{
    // Calculated and lookup fields answer with their current value instead of asking the dataset
    // for an original.
    if (m_kind != FieldKind::Data)
        return value();
    return m_dataSet->originalValue(*this);
}

QString Field::asString() const
{
    const QVariant v = value();
    // A null reads as an empty text, the same as an empty string.
    if (isNullValue(v))
        return {};
    if (isDateTimeType(m_type)) {
        // the platform's AsString of a date is its edit text without an edit format
        switch (m_type) {
        // Dates and times use the current short date and long time formats at each call. Other
        // date kinds go to DateTimeToStr.
        case FieldType::Date: return FormatDateTime(formatSettings().shortDateFormat, textMomentOf(v));
        case FieldType::Time: return FormatDateTime(formatSettings().longTimeFormat, textMomentOf(v));
        default: return DateTimeToStr(textMomentOf(v));
        }
    }
    if (isFloatType(m_type))
        return FloatToStr(v.toDouble());
    if (m_type == FieldType::Boolean)
        return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    switch (v.metaType().id()) {
    // Whole numbers and texts straight, without the variant's conversion tables (keys are read this
    // way at every scroll).
    case QMetaType::Int: return QString::number(*static_cast<const int *>(v.constData()));
    case QMetaType::Short: return QString::number(*static_cast<const short *>(v.constData()));
    case QMetaType::LongLong: return QString::number(*static_cast<const qlonglong *>(v.constData()));
    case QMetaType::QString: return *static_cast<const QString *>(v.constData());
    case QMetaType::QByteArray: return QString::fromLatin1(*static_cast<const QByteArray *>(v.constData()));
    default: return v.toString();
    }
}

// Only string types with a size above 0 are checked. With size 5, "ABCDE" is stored and "ABCDEF"
// throws, where canonicalValue would cut it to "ABCDE".
void Field::setAsWholeString(const QString &text)
{
    if (isStringType(m_type) && m_size > 0 && text.size() > m_size)
        throw DatabaseError(QStringLiteral("El valor '%1' no cabe en el campo %2 (%3 caracteres).").arg(text, m_name).arg(m_size));
    setValue(text);
}

void Field::setAsString(const QString &text)
{
    // Text types keep the text as given, so an empty text stays an empty string rather than null.
    if (isStringType(m_type) || isMemoType(m_type) || m_type == FieldType::Guid) {
        setValue(text);
        return;
    }
    if (text.isEmpty()) {
        setValue(QVariant());
        return;
    }
    // canonicalValue parses the text into the field's type, so bad input throws before anything is
    // stored.
    setValue(canonicalValue(text));
}

qint32 Field::asInteger() const
{
    const QVariant v = value();
    return isNullValue(v) ? 0 : qint32(toInteger(v));
}

qint64 Field::asLargeInt() const
{
    const QVariant v = value();
    return isNullValue(v) ? 0 : toInteger(v);
}

double Field::asFloat() const
{
    const QVariant v = value();
    return isNullValue(v) ? 0.0 : toFloat(v);
}

bool Field::asBoolean() const
{
    const QVariant v = value();
    if (isNullValue(v))
        return false;
    // Text reads True, 1 or S as true, and empty, False, 0 or N as false, with letters in any
    // case. Anything else throws.
    if (v.metaType().id() == QMetaType::QString) {
        const QString s = v.toString().trimmed();
        if (s.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0 || s == QLatin1String("1")
            || s.compare(QLatin1String("S"), Qt::CaseInsensitive) == 0)
            return true;
        if (s.isEmpty() || s.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0 || s == QLatin1String("0")
            || s.compare(QLatin1String("N"), Qt::CaseInsensitive) == 0)
            return false;
        notValid(s, "boolean value");
    }
    return v.toBool();
}

QDateTime Field::asDateTime() const
{
    const QVariant v = value();
    if (isNullValue(v))
        return {};
    // A null gives an invalid date-time. A text must parse through TryStrToDateTime or it throws;
    // other types go through momentOf.
    if (v.metaType().id() == QMetaType::QString) {
        QDateTime dt;
        if (TryStrToDateTime(v.toString(), dt))
            return dt;
        notValid(v.toString(), "date and time");
    }
    return momentOf(v);
}

QString Field::textOf(const QVariant &v, bool forDisplay) const
{
    // The caption stands for a blob in display text whatever it holds: a null memo shows (Memo), a
    // filled one (MEMO). Edit text of a blob goes on below.
    if (isBlobType(m_type) && forDisplay) {
        // grids show the kind of a blob, in capitals when it holds something
        const QString caption = QStringLiteral("(%1)").arg(blobCaption(m_type));
        return isNullValue(v) ? caption : caption.toUpper();
    }
    if (isNullValue(v))
        return {};
    // Display text always uses the display format. Edit text uses the edit format and falls back
    // to the display format when that is empty.
    const QString fmt = (forDisplay || m_editFormat.isEmpty()) ? m_displayFormat : m_editFormat;
    if (isIntegerType(m_type)) {
        const qint64 i = toInteger(v);
        // With a format, an integer is formatted as a float, so patterns such as #,##0 apply.
        return fmt.isEmpty() ? QString::number(i) : FormatFloat(fmt, double(i));
    }
    if (isFloatType(m_type)) {
        const double d = toFloat(v);
        if (!fmt.isEmpty())
            return FormatFloat(fmt, d);
        // Without a format, a Currency field uses the settings' currency decimals. Edit text is
        // FloatToStrF with that many decimals. Display text formats the absolute value and puts
        // the sign before the currency string: with 2 decimals and -1234.5, the pattern is
        // #,##0.00 and the text is "-", the currency string, then the formatted 1234.5.
        if (m_type == FieldType::Currency) {
            const FormatSettings &fs = formatSettings();
            const QString decimals(fs.currencyDecimals, u'0');
            if (!forDisplay)
                return FloatToStrF(d, fs.currencyDecimals);
            // No currency decimals leaves an empty decimals string, hence the pattern without a
            // point.
            const QString body = FormatFloat(decimals.isEmpty() ? QStringLiteral("#,##0") : QStringLiteral("#,##0.") + decimals, std::abs(d));
            return (d < 0 ? QStringLiteral("-") : QString()) + fs.currencyString + body;
        }
        return FloatToStr(d);
    }
    if (isDateTimeType(m_type)) {
        const QDateTime moment = v.metaType().id() == QMetaType::QString ? asDateTime() : textMomentOf(v);
        // Edit text ignores both formats and uses the settings' short date or long time. A
        // date-time with no display format goes to DateTimeToStr.
        QString f = forDisplay ? m_displayFormat : QString();
        if (f.isEmpty()) {
            if (m_type == FieldType::Date)
                f = formatSettings().shortDateFormat.text();
            else if (m_type == FieldType::Time)
                f = formatSettings().longTimeFormat.text();
        }
        return f.isEmpty() ? DateTimeToStr(moment) : FormatDateTime(f, moment);
    }
    if (m_type == FieldType::Boolean)
        return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    if (v.metaType().id() == QMetaType::QByteArray)
        return QString::fromLatin1(v.toByteArray());
    return v.toString();
}

QString Field::displayText() const
{
    return textOf(value(), true);
}

QString Field::editText() const
{
    return textOf(value(), false);
}

QString Field::text() const
{
    return m_dataSet && m_dataSet->inEditMode() ? editText() : displayText();
}

void Field::setText(const QString &text)
{
    // "t" or " TR " stores true and "fa" stores false, while " " throws because it trims to
    // nothing. An empty text skips this block and goes to setAsString, which stores null.
    if (m_type == FieldType::Boolean && !text.isEmpty()) {
        // any leading part of "True" or "False", without regard to case
        const QString t = text.trimmed();
        if (!t.isEmpty() && QStringLiteral("True").startsWith(t, Qt::CaseInsensitive))
            setValue(true);
        else if (!t.isEmpty() && QStringLiteral("False").startsWith(t, Qt::CaseInsensitive))
            setValue(false);
        else
            notValid(text, "boolean value");
        return;
    }
    setAsString(text);
}

QVariant Field::canonicalValue(const QVariant &v) const
{
    // Null stays an invalid variant for every type.
    if (isNullValue(v))
        return {};
    const int id = v.metaType().id();
    // Values convert through toInteger, so strings are parsed and floats rounded, and then
    // inclusive bounds are checked. A SmallInt given 40000 throws DatabaseError; one given 2.6
    // stores 3.
    auto ranged = [&](qint64 lo, qint64 hi) -> qint64 {
        const qint64 i = toInteger(v);
        if (i < lo || i > hi)
            throw DatabaseError(QStringLiteral("%1 is not a valid value for field '%2'. The allowed range is %3 to %4")
                                    .arg(i)
                                    .arg(m_name)
                                    .arg(lo)
                                    .arg(hi));
        return i;
    };
    switch (m_type) {
    case FieldType::String: case FieldType::FixedChar: case FieldType::WideString: case FieldType::FixedWideChar: {
        // With size 3, "ABCD" is stored as "ABC" without error; setAsWholeString is the path that
        // refuses it.
        QString s = id == QMetaType::QByteArray ? QString::fromLatin1(v.toByteArray()) : v.toString();
        if (m_size > 0 && s.size() > m_size)
            s.truncate(m_size); // a string field holds at most its size
        return s;
    }
    case FieldType::Memo: case FieldType::WideMemo: case FieldType::FmtMemo: case FieldType::OraClob: case FieldType::Guid:
        return id == QMetaType::QByteArray ? QString::fromLatin1(v.toByteArray()) : v.toString();
    case FieldType::SmallInt: case FieldType::ShortInt:
        return QVariant::fromValue(qint16(ranged(-32768, 32767)));
    case FieldType::Word: case FieldType::Byte:
        return QVariant::fromValue(quint16(ranged(0, 65535)));
    case FieldType::Integer: case FieldType::AutoInc:
        return QVariant::fromValue(qint32(ranged(std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max())));
    case FieldType::LongWord:
        return QVariant::fromValue(quint32(ranged(0, std::numeric_limits<quint32>::max())));
    case FieldType::LargeInt:
        return QVariant::fromValue(qint64(toInteger(v)));
    case FieldType::Float: case FieldType::Single: case FieldType::Currency: case FieldType::BCD:
    case FieldType::FMTBcd: case FieldType::Extended:
        // Every float kind, BCD included, is held as a double.
        return toFloat(v);
    case FieldType::Boolean:
        // Text here accepts only True, False, 1 and 0. Unlike asBoolean, S and N throw.
        if (id == QMetaType::QString) {
            const QString s = v.toString().trimmed();
            if (s.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0 || s == QLatin1String("1"))
                return true;
            if (s.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0 || s == QLatin1String("0"))
                return false;
            notValid(s, "boolean value");
        }
        return v.toBool();
    case FieldType::Date: {
        // Text is tried as a date, then as a date-time whose date is kept, then as an ISO date. A
        // date-time loses its time part, and any other type throws.
        if (id == QMetaType::QString) {
            const QString s = v.toString().trimmed();
            QDate d;
            if (TryStrToDate(s, d))
                return d;
            QDateTime dt;
            if (TryStrToDateTime(s, dt))
                return dt.date();
            d = QDate::fromString(s, Qt::ISODate);
            if (d.isValid())
                return d;
            notValid(s, "date");
        }
        if (id == QMetaType::QDateTime)
            return v.toDateTime().date();
        if (id == QMetaType::QDate)
            return v;
        notValid(v.toString(), "date");
    }
    case FieldType::Time: {
        // Text is tried through TryStrToTime and then as an ISO time. A date-time keeps only its
        // time.
        if (id == QMetaType::QString) {
            const QString s = v.toString().trimmed();
            QTime t;
            if (TryStrToTime(s, t))
                return t;
            t = QTime::fromString(s, Qt::ISODate);
            if (t.isValid())
                return t;
            notValid(s, "time");
        }
        if (id == QMetaType::QDateTime)
            return v.toDateTime().time();
        if (id == QMetaType::QTime)
            return v;
        notValid(v.toString(), "time");
    }
    case FieldType::DateTime: case FieldType::TimeStamp: {
        if (id == QMetaType::QString) {
            const QString s = v.toString().trimmed();
            QDateTime dt;
            if (TryStrToDateTime(s, dt))
                return dt;
            dt = QDateTime::fromString(s, Qt::ISODate);
            if (dt.isValid())
                return dt;
            notValid(s, "date and time");
        }
        // A date becomes midnight and a time is placed on kZeroDate through momentOf.
        if (id == QMetaType::QDate || id == QMetaType::QTime || id == QMetaType::QDateTime)
            return momentOf(v);
        notValid(v.toString(), "date and time");
    }
    case FieldType::Blob: case FieldType::Graphic: case FieldType::Bytes: case FieldType::VarBytes: case FieldType::OraBlob:
        // Text becomes bytes by Latin-1; other types go through toByteArray.
        return id == QMetaType::QString ? v.toString().toLatin1() : v.toByteArray();
    default:
        return v;
    }
}

} // namespace brisel
