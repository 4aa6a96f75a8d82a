/*
 * Sorts each value into a kind, then compareValues picks a rule from the pair of kinds: nulls,
 * whole numbers, mixed numbers, moments, texts, texts read as numbers or ISO date-times, and last
 * a plain string comparison that flags the pair as not comparable. valuesMatch builds locate
 * equality on that order.
 */
#include "platform/data/DataValues.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

namespace brisel {

namespace {

enum class Kind { Null, Integer, Float, Text, Date, DateTime, Time, Bool, Other };

// Nulls are Null whatever their type. Chars count as integers, QChar and QByteArray as text, and
// any other type as Other.
Kind kindOf(const QVariant &v)
{
    if (isNullValue(v))
        return Kind::Null;
    switch (v.metaType().id()) {
    case QMetaType::Short: case QMetaType::UShort: case QMetaType::Int: case QMetaType::UInt:
    case QMetaType::Long: case QMetaType::ULong: case QMetaType::LongLong: case QMetaType::ULongLong:
    case QMetaType::Char: case QMetaType::SChar: case QMetaType::UChar:
        return Kind::Integer;
    case QMetaType::Double: case QMetaType::Float:
        return Kind::Float;
    case QMetaType::QString: case QMetaType::QChar: case QMetaType::QByteArray:
        return Kind::Text;
    case QMetaType::QDate:
        return Kind::Date;
    case QMetaType::QDateTime:
        return Kind::DateTime;
    case QMetaType::QTime:
        return Kind::Time;
    case QMetaType::Bool:
        return Kind::Bool;
    default:
        return Kind::Other;
    }
}

template <class T>
int cmp(const T &a, const T &b) { return a < b ? -1 : (b < a ? 1 : 0); }

// A date sits at midnight and a time on 30/12/1899, so a time against a date-time compares as if
// on that day.
QDateTime toMoment(const QVariant &v, Kind k)
{
    if (k == Kind::Date)
        return QDateTime(v.toDate(), QTime(0, 0));
    if (k == Kind::Time)
        return QDateTime(QDate(1899, 12, 30), v.toTime());
    return v.toDateTime();
}

bool isNumeric(Kind k) { return k == Kind::Integer || k == Kind::Float || k == Kind::Bool; }
bool isMoment(Kind k) { return k == Kind::Date || k == Kind::DateTime || k == Kind::Time; }

} // namespace

int compareValues(const QVariant &a, const QVariant &b, bool caseInsensitive, bool *comparable)
{
    if (comparable)
        *comparable = true;
    const Kind ka = kindOf(a), kb = kindOf(b);
    if (ka == Kind::Null || kb == Kind::Null)
        return cmp(int(ka != Kind::Null), int(kb != Kind::Null));
    // Two integers stay in 64 bits, so values beyond a double's exact range still order correctly.
    if (ka == Kind::Integer && kb == Kind::Integer)
        return cmp(a.toLongLong(), b.toLongLong());
    if (isNumeric(ka) && isNumeric(kb))
        return cmp(a.toDouble(), b.toDouble());
    if (isMoment(ka) && isMoment(kb)) {
        if (ka == Kind::Time && kb == Kind::Time)
            return cmp(a.toTime(), b.toTime());
        return cmp(toMoment(a, ka), toMoment(b, kb));
    }
    if (ka == Kind::Text && kb == Kind::Text)
        return a.toString().compare(b.toString(), caseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive);
    // A text against a number or a moment: read the text as that kind.
    if ((ka == Kind::Text && isNumeric(kb)) || (isNumeric(ka) && kb == Kind::Text)) {
        // "12" against 12 reads both as 12.0 and gives 0. A text that is not a number falls
        // through to the later checks.
        bool okA = false, okB = false;
        const double da = a.toDouble(&okA), db = b.toDouble(&okB);
        if (okA && okB)
            return cmp(da, db);
    }
    if ((ka == Kind::Text && isMoment(kb)) || (isMoment(ka) && kb == Kind::Text)) {
        const QVariant &text = ka == Kind::Text ? a : b;
        // Only an ISO text is read. The result keeps the argument order, so the text may be either
        // a or b.
        const QDateTime t = QDateTime::fromString(text.toString(), Qt::ISODate);
        if (t.isValid()) {
            const QDateTime other = ka == Kind::Text ? toMoment(b, kb) : toMoment(a, ka);
            return ka == Kind::Text ? cmp(t, other) : cmp(other, t);
        }
    }
    // Any other mix, or a text that failed to parse, still gets an order from the strings but is
    // flagged not comparable.
    if (comparable)
        *comparable = false;
    return a.toString().compare(b.toString(), caseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive);
}

bool valuesMatch(const QVariant &fieldValue, const QVariant &key, bool caseInsensitive, bool partial)
{
    const bool fn = isNullValue(fieldValue), kn = isNullValue(key);
    if (fn || kn)
        return fn && kn;
    // A prefix match applies only when the field holds text: "Smith" matches the key "Sm". Other
    // kinds need full equality.
    if (partial && kindOf(fieldValue) == Kind::Text)
        return fieldValue.toString().startsWith(key.toString(), caseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive);
    bool comparable = true;
    // An equal string order between kinds that are not comparable does not count as a match.
    return compareValues(fieldValue, key, caseInsensitive, &comparable) == 0 && comparable;
}

} // namespace brisel
