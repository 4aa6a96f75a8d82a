/*
 * Reads a table's column metadata from each engine's catalogue, maps declared type texts to a
 * FieldType with size, precision and scale, and converts values between the engines' stored form
 * and the types the client expects. readTableInfo goes through the dialect to an engine reader;
 * the PostgreSQL reader first resolves the name to a relation oid and then reads the columns by
 * oid. fromStored reads the ISO texts that dates and times come back as, first by position and
 * then through QDateTime formats. toStored writes dates and times as ISO text and widens small
 * integers and floats before binding.
 */
#include "lib/Catalog.h"
#include "lib/Dialect.h"

#include "lib/ServerDatabase.h"
#include "platform/core/IsoDate.h"
#include "platform/core/Names.h"

#include <QDate>
#include <QDateTime>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTime>

namespace brisel::server {

// Returns the first column that namesMatch accepts, as a pointer into `columns`. The pointer is
// only good while that list is unchanged; it is null when no column matches.
const ColumnInfo *TableInfo::column(const QString &n) const
{
    for (const ColumnInfo &c : columns) {
        if (namesMatch(c.name, n))
            return &c;
    }
    return nullptr;
}

QStringList TableInfo::keyColumns() const
{
    // Catalogue order need not be key order, so pointers are sorted by keyPosition. For example, B
    // (key 2), A (key 1) and C (0) give ["A", "B"]. A table without a primary key gives an empty
    // list.
    QList<const ColumnInfo *> keys;
    for (const ColumnInfo &c : columns) {
        if (c.keyPosition > 0)
            keys.append(&c);
    }
    std::sort(keys.begin(), keys.end(), [](const ColumnInfo *a, const ColumnInfo *b) { return a->keyPosition < b->keyPosition; });
    QStringList names;
    for (const ColumnInfo *c : keys)
        names.append(c->name);
    return names;
}

// Prefixes are tested in order on the trimmed upper-case text, so the order of branches matters.
// "CHARACTER VARYING" must meet the VARCHAR test before the CHAR prefix, and "TIMESTAMP ..." must
// meet the TIMESTAMP test before the TIME prefix.
void typeFromDeclared(const QString &declared, ColumnInfo &c)
{
    const QString d = declared.trimmed().toUpper();
    // Takes the first parenthesised number pair. "NUMERIC(15,2)" gives a=15, b=2; "VARCHAR(80)"
    // gives a=80, b=0; no parentheses gives 0 for both.
    static const QRegularExpression args(QStringLiteral("\\(\\s*(\\d+)\\s*(?:,\\s*(\\d+)\\s*)?\\)"));
    const QRegularExpressionMatch m = args.match(d);
    const int a = m.hasMatch() ? m.captured(1).toInt() : 0;
    const int b = m.hasMatch() && !m.captured(2).isEmpty() ? m.captured(2).toInt() : 0;
    // Cleared first so a reused ColumnInfo keeps no size or scale from an earlier type.
    c.size = 0;
    c.precision = 0;
    c.scale = 0;
    if (d.isEmpty()) {
        c.type = FieldType::Unknown;
    } else if (d.startsWith(QLatin1String("SMALLINT")) || d == QLatin1String("INT2")) {
        c.type = FieldType::SmallInt;
    } else if (d.startsWith(QLatin1String("BIGINT")) || d == QLatin1String("INT8")) {
        c.type = FieldType::LargeInt;
    } else if (d.startsWith(QLatin1String("INT")) || d == QLatin1String("SERIAL")) {
        c.type = FieldType::Integer;
    } else if (d.startsWith(QLatin1String("VARCHAR")) || d.startsWith(QLatin1String("CHARACTER VARYING")) || d.startsWith(QLatin1String("NVARCHAR"))) {
        c.type = FieldType::String;
        c.size = a;
    } else if (d.startsWith(QLatin1String("CHAR")) || d.startsWith(QLatin1String("BPCHAR")) || d.startsWith(QLatin1String("NCHAR"))) {
        c.type = FieldType::FixedChar;
        // A CHAR with no length holds one character, so "CHAR" gets size 1 and "CHARACTER(10)"
        // gets 10.
        c.size = a > 0 ? a : 1;
    } else if (d == QLatin1String("TEXT") || d.startsWith(QLatin1String("CLOB"))) {
        c.type = FieldType::Memo;
    } else if (d.startsWith(QLatin1String("NUMERIC")) || d.startsWith(QLatin1String("DECIMAL"))) {
        // Only NUMERIC and DECIMAL keep precision and scale; "numeric(15,2)" gives 15 and 2. REAL,
        // FLOAT and DOUBLE below leave both at 0.
        c.type = FieldType::Float;
        c.precision = a;
        c.scale = b;
    } else if (d.startsWith(QLatin1String("REAL")) || d.startsWith(QLatin1String("FLOAT")) || d.startsWith(QLatin1String("DOUBLE"))) {
        c.type = FieldType::Float;
    } else if (d.startsWith(QLatin1String("MONEY"))) {
        c.type = FieldType::Currency;
    } else if (d.startsWith(QLatin1String("TIMESTAMP")) || d.startsWith(QLatin1String("DATETIME"))) {
        c.type = FieldType::DateTime;
    } else if (d == QLatin1String("DATE")) {
        c.type = FieldType::Date;
    } else if (d.startsWith(QLatin1String("TIME"))) {
        c.type = FieldType::Time;
    } else if (d.startsWith(QLatin1String("BLOB")) || d == QLatin1String("BYTEA")) {
        c.type = FieldType::Blob;
    } else if (d.startsWith(QLatin1String("BOOL"))) {
        c.type = FieldType::Boolean;
    } else {
        c.type = FieldType::Unknown;
    }
}

TableInfo readTableInfo(QSqlDatabase &db, Engine engine, const QString &table) { return dialectOf(engine).readTable(db, table); }

TableInfo readSqliteTableInfo(QSqlDatabase &db, const QString &table)
{
    TableInfo info;
    info.name = table.toUpper();
    QSqlQuery q(db);
    runStatement(q, QStringLiteral("SELECT name, type, \"notnull\", pk FROM pragma_table_info(?)"), {table});
    while (q.next()) {
        ColumnInfo c;
        c.name = q.value(0).toString().toUpper();
        typeFromDeclared(q.value(1).toString(), c);
        c.notNull = q.value(2).toInt() != 0;
        c.keyPosition = q.value(3).toInt();
        info.columns.append(c);
    }
    return info;
}

TableInfo readPostgresTableInfo(QSqlDatabase &db, const QString &table)
{
    TableInfo info;
    info.name = table.toUpper();
    QSqlQuery q(db);
    // An unquoted name folds to lower case on PostgreSQL.
    runStatement(q, QStringLiteral("SELECT c.oid FROM pg_class c WHERE c.oid = to_regclass(?)"), {table.toLower()});
    // to_regclass yields NULL for a name it cannot resolve, so no row matches and the returned
    // info has no columns.
    if (!q.next())
        return info;
    const quint32 oid = q.value(0).toUInt();
    // Releases the lookup's result before the second catalogue query runs on the same connection.
    q.finish();
    info = readTableInfoByOid(db, oid);
    return info;
}

TableInfo readTableInfoByOid(QSqlDatabase &db, quint32 oid)
{
    TableInfo info;
    QSqlQuery q(db);
    // For each column, the subquery finds its 1-based ordinal in the primary index's key array
    // through unnest WITH ORDINALITY; COALESCE makes it 0 outside the key. attnum > 0 leaves out
    // system columns, dropped columns are skipped, and attnum order keeps the table's column
    // order. format_type gives the text typeFromDeclared reads.
    runStatement(q, QStringLiteral(
        "SELECT c.relname, a.attname, format_type(a.atttypid, a.atttypmod), a.attnotnull, "
        "COALESCE((SELECT k.n FROM pg_index i, unnest(i.indkey) WITH ORDINALITY AS k(att, n) "
        "WHERE i.indrelid = a.attrelid AND i.indisprimary AND k.att = a.attnum LIMIT 1), 0) "
        "FROM pg_attribute a JOIN pg_class c ON c.oid = a.attrelid "
        "WHERE a.attrelid = CAST(? AS OID) AND a.attnum > 0 AND NOT a.attisdropped ORDER BY a.attnum"),
                 {QString::number(oid)});
    while (q.next()) {
        // The relation name comes only with a row, so an oid without columns leaves the name
        // empty.
        info.name = q.value(0).toString().toUpper();
        ColumnInfo c;
        c.name = q.value(1).toString().toUpper();
        typeFromDeclared(q.value(2).toString(), c);
        c.notNull = q.value(3).toBool();
        c.keyPosition = q.value(4).toInt();
        info.columns.append(c);
    }
    return info;
}

namespace {

// "HH:mm:ss" and 0 to 6 digits of a fraction after a point, at `p` (n bytes); the clock and how many
// bytes it took, or an invalid clock.
QTime isoClockPrefix(const char *p, int n, int &used)
{
    used = 0;
    // The text needs at least "HH:mm:ss" with colons at bytes 2 and 5. asciiDigits gives a
    // negative for non-digits. Out-of-range values such as hour 25 make QTime invalid at the end.
    if (n < 8 || p[2] != ':' || p[5] != ':')
        return {};
    const int h = asciiDigits(p, 0, 2), m = asciiDigits(p, 3, 2), sec = asciiDigits(p, 6, 2);
    if (h < 0 || m < 0 || sec < 0)
        return {};
    int at = 8;
    int ms = 0;
    // ".5" reads one digit, 5, scaled to 500 ms. ".123456" keeps 123 from six digits. A point with
    // no digits, or seven digits, is refused.
    if (at < n && p[at] == '.') {
        int digits = 0;
        ++at;
        while (at < n && p[at] >= '0' && p[at] <= '9') {
            // milliseconds are what a clock holds: the further digits are dropped, as the engines' own
            // drivers drop them
            if (digits < 3)
                ms = ms * 10 + (p[at] - '0');
            ++digits;
            ++at;
        }
        if (digits == 0 || digits > 6)
            return {};
        for (int d = digits; d < 3; ++d)
            ms *= 10;
    }
    // Tells the caller where a zone suffix, if any, begins.
    used = at;
    return QTime(h, m, sec, ms);
}

} // namespace

QDateTime isoTimeStampAt(const char *p, int n)
{
    // Anything shorter than a date, or longer than 40 bytes, is refused before any byte is read.
    if (n < 10 || n > 40)
        return {};
    const QDate date = isoDateAt(p);
    if (!date.isValid())
        return {};
    // A bare date is read as the start of that day.
    if (n == 10)
        return date.startOfDay();
    // Anything longer than a date needs the 19 bytes of date, separator and "HH:mm:ss", with a
    // space or 'T' separator.
    if (n < 19 || (p[10] != ' ' && p[10] != 'T'))
        return {};
    int used = 0;
    const QTime time = isoClockPrefix(p + 11, n - 11, used);
    if (!time.isValid())
        return {};
    const int rest = n - 11 - used;
    if (rest == 0)
        return QDateTime(date, time);
    // The zone a value with one carries: "+HH", "+HH:MM" or "+HH:MM:SS" (or "Z"). The moment keeps
    // its offset, so no zone's rules are looked up for it.
    const char *z = p + 11 + used;
    if (rest == 1 && z[0] == 'Z')
        return QDateTime(date, time, Qt::UTC);
    if ((z[0] != '+' && z[0] != '-') || (rest != 3 && rest != 6 && rest != 9))
        return {};
    // "+05:30" has rest 6, so parts are {5, 30, 0} and the offset is 19800 seconds. "-03" has rest
    // 3 and gives -10800.
    const int parts[3] = {asciiDigits(z, 1, 2), rest >= 6 ? asciiDigits(z, 4, 2) : 0, rest == 9 ? asciiDigits(z, 7, 2) : 0};
    if (parts[0] < 0 || parts[1] < 0 || parts[2] < 0 || (rest >= 6 && z[3] != ':') || (rest == 9 && z[6] != ':'))
        return {};
    const int offset = (parts[0] * 3600 + parts[1] * 60 + parts[2]) * (z[0] == '-' ? -1 : 1);
    return QDateTime(date, time, Qt::OffsetFromUTC, offset);
}

QTime isoClockAt(const char *p, int n)
{
    int used = 0;
    const QTime t = isoClockPrefix(p, n, used);
    // The whole text must be the clock: "10:00:00Z" is invalid because one byte is left over.
    return used == n ? t : QTime();
}

namespace {

// Stored dates are ISO texts on SQLite. Reading "yyyy-MM-dd" by position keeps a date fetch away from
// QDateTime, whose local-time conversions cost a time-zone look-up per value.
QDate parseIsoDate(const QString &t)
{
    // Only the first ten characters are read. An impossible month or day makes QDate invalid, and
    // the caller then falls back to the slower reader.
    if (t.size() < 10 || t.at(4) != QLatin1Char('-') || t.at(7) != QLatin1Char('-'))
        return {};
    int parts[3] = {0, 0, 0};
    const int starts[3] = {0, 5, 8};
    const int lengths[3] = {4, 2, 2};
    for (int p = 0; p < 3; ++p) {
        for (int i = 0; i < lengths[p]; ++i) {
            const QChar c = t.at(starts[p] + i);
            if (!c.isDigit())
                return {};
            parts[p] = parts[p] * 10 + c.digitValue();
        }
    }
    return QDate(parts[0], parts[1], parts[2]);
}

QDateTime parseDateTimeText(const QString &text)
{
    // The ISO layouts the engines write, read by position.
    if (text.size() <= 40) {
        // The fast path copies the text into bytes only while every character is below 0x80. Texts
        // over 40 characters go straight to the format reader.
        char bytes[40];
        bool ascii = true;
        for (qsizetype i = 0; i < text.size() && ascii; ++i) {
            ascii = text.at(i).unicode() < 0x80;
            bytes[i] = char(text.at(i).unicode());
        }
        if (ascii) {
            const QDateTime dt = isoTimeStampAt(bytes, int(text.size()));
            if (dt.isValid())
                return dt;
        }
    }
    // The 'T' separator is turned into a space so the space-separated formats below also read ISO
    // 'T' texts.
    QString t = text.trimmed();
    if (t.size() > 10 && t.at(10) == QLatin1Char('T'))
        t[10] = QLatin1Char(' ');
    // Formats are tried from most to least detailed, and the first valid reading wins.
    for (const char *f : {"yyyy-MM-dd HH:mm:ss.zzz", "yyyy-MM-dd HH:mm:ss", "yyyy-MM-dd HH:mm", "yyyy-MM-dd"}) {
        const QDateTime dt = QDateTime::fromString(t, QLatin1String(f));
        if (dt.isValid())
            return dt;
    }
    // Fractions of other lengths.
    static const QRegularExpression frac(QStringLiteral("^(\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2})\\.(\\d+)$"));
    const QRegularExpressionMatch m = frac.match(t);
    if (m.hasMatch()) {
        QDateTime dt = QDateTime::fromString(m.captured(1), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        // The fraction is padded and cut to three digits: "5" becomes "500", or 500 ms, and "1234"
        // becomes "123".
        const QString ms = (m.captured(2) + QStringLiteral("00")).left(3);
        return dt.addMSecs(ms.toInt());
    }
    return {};
}

QTime parseTimeText(const QString &text)
{
    // Clock texts are tried first; a full time stamp text still yields its clock through
    // parseDateTimeText.
    for (const char *f : {"HH:mm:ss.zzz", "HH:mm:ss", "HH:mm"}) {
        const QTime t = QTime::fromString(text.trimmed(), QLatin1String(f));
        if (t.isValid())
            return t;
    }
    const QDateTime dt = parseDateTimeText(text);
    return dt.isValid() ? dt.time() : QTime();
}

} // namespace

QVariant fromStored(const QVariant &raw, FieldType type)
{
    // A missing or NULL stored value stays an invalid QVariant for every type.
    if (!raw.isValid() || raw.isNull())
        return QVariant();
    switch (type) {
    case FieldType::SmallInt: return QVariant::fromValue(qint16(raw.toInt()));
    case FieldType::Integer: return QVariant(raw.toInt());
    case FieldType::LargeInt: return QVariant(raw.toLongLong());
    case FieldType::Float:
    case FieldType::Currency:
    case FieldType::BCD:
    case FieldType::FMTBcd: return QVariant(raw.toDouble());
    case FieldType::Boolean: {
        if (raw.metaType().id() == QMetaType::QString) {
            const QString s = raw.toString().trimmed().toLower();
            // Text booleans count "1", "t", "true" and "s" as true once trimmed and lower-cased;
            // any other text, such as "0" or "no", is false.
            return QVariant(s == QLatin1String("1") || s == QLatin1String("t") || s == QLatin1String("true") || s == QLatin1String("s"));
        }
        return QVariant(raw.toBool());
    }
    case FieldType::Date:
        if (raw.metaType().id() == QMetaType::QDate)
            return raw;
        if (raw.metaType().id() == QMetaType::QDateTime)
            return QVariant(raw.toDateTime().date());
    {
        const QString t = raw.toString().trimmed();
        // A text of exactly ten characters takes the positional reader. Other texts, or a failed
        // read, keep only the date part of parseDateTimeText, which is an invalid QDate when the
        // text is unreadable.
        if (t.size() == 10) {
            const QDate d = parseIsoDate(t);
            if (d.isValid())
                return QVariant(d);
        }
        return QVariant(parseDateTimeText(t).date());
    }
    case FieldType::DateTime:
    case FieldType::TimeStamp:
        if (raw.metaType().id() == QMetaType::QDateTime)
            return raw;
        if (raw.metaType().id() == QMetaType::QDate)
            return QVariant(raw.toDate().startOfDay());
        return QVariant(parseDateTimeText(raw.toString()));
    case FieldType::Time:
        if (raw.metaType().id() == QMetaType::QTime)
            return raw;
        return QVariant(parseTimeText(raw.toString()));
    case FieldType::Blob:
    case FieldType::Graphic:
    case FieldType::Bytes:
    case FieldType::VarBytes: return QVariant(raw.toByteArray());
    case FieldType::String:
    case FieldType::FixedChar:
    case FieldType::WideString:
    case FieldType::FixedWideChar:
    case FieldType::Memo:
    case FieldType::WideMemo: return QVariant(raw.toString());
    // Types not listed pass through unchanged.
    default: return raw;
    }
}

namespace {
// "yyyy-MM-dd HH:mm:ss.zzz" of the moment's date and clock, written directly for the years of four
// digits (every audited row carries one).
QString wallClockText(const QDateTime &moment)
{
    const QDate date = moment.date();
    const QTime time = moment.time();
    const int year = date.year();
    // Years outside four digits, or an invalid clock, fall back to QDateTime's own formatting.
    if (year < 1000 || year > 9999 || !time.isValid())
        return moment.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    char16_t text[23];
    // put writes digits right to left and pads them to its width, so put(5, 3, 2) writes "03".
    const auto put = [&text](int at, int value, int width) {
        for (int i = at + width - 1; i >= at; --i, value /= 10)
            text[i] = char16_t(u'0' + value % 10);
    };
    put(0, year, 4);
    text[4] = u'-';
    put(5, date.month(), 2);
    text[7] = u'-';
    put(8, date.day(), 2);
    text[10] = u' ';
    put(11, time.hour(), 2);
    text[13] = u':';
    put(14, time.minute(), 2);
    text[16] = u':';
    put(17, time.second(), 2);
    text[19] = u'.';
    put(20, time.msec(), 3);
    return QString(reinterpret_cast<const QChar *>(text), 23);
}
} // namespace

QVariant toStored(const QVariant &value, FieldType type, Engine engine)
{
    // A missing or NULL client value binds as an invalid QVariant.
    if (!value.isValid() || value.isNull())
        return QVariant();
    QVariant v = value;
    const int id = v.metaType().id();
    // The field type wins over the value's own type where they disagree on dates.
    if (type == FieldType::Date && id == QMetaType::QDateTime)
        v = QVariant(v.toDateTime().date());
    else if ((type == FieldType::DateTime || type == FieldType::TimeStamp) && id == QMetaType::QDate)
        v = QVariant(v.toDate().startOfDay());
    else if (type == FieldType::Time && id == QMetaType::QDateTime)
        v = QVariant(v.toDateTime().time());

    switch (v.metaType().id()) {
    case QMetaType::QString:
        // The drivers bind a null QString as NULL; a valid variant holding one means the empty text.
        return v.toString().isNull() ? QVariant(QStringLiteral("")) : v;
    case QMetaType::QDate:
        // A date is stored as ISO "yyyy-MM-dd" text.
        return QVariant(v.toDate().toString(Qt::ISODate));
    case QMetaType::QDateTime:
        // Wall-clock time, as TIMESTAMP (without zone) keeps it on both engines.
        return QVariant(wallClockText(v.toDateTime().toLocalTime()));
    case QMetaType::QTime:
        // Times are always written with milliseconds, for example "09:05:00.000".
        return QVariant(v.toTime().toString(QStringLiteral("HH:mm:ss.zzz")));
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::UInt:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Char:
        // Small and unsigned integer types are widened to qlonglong, and Float below to double.
        return QVariant(v.toLongLong());
    case QMetaType::Float:
        return QVariant(v.toDouble());
    case QMetaType::Bool:
        // A bool is bound as bool only when the dialect has a native boolean and the field is
        // Boolean. Otherwise it becomes 1 or 0; true sent to an Integer field binds 1.
        if (!dialectOf(engine).nativeBoolean || type != FieldType::Boolean)
            return QVariant(v.toBool() ? 1 : 0);
        return v;
    default:
        return v;
    }
}

} // namespace brisel::server
