// A stored record gives back every value exactly as it was stored: its type, its null-ness, its bits.
#include "platform/data/Record.h"

#include <QDateTime>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

using namespace brisel;

namespace {

// The same value: type, null flags, and contents (bitwise for doubles, so that NaN and -0 count).
void expectSame(const QVariant &stored, const QVariant &back, int column)
{
    // Labels every failure with its column and type name, so a failure in the long list points to
    // its value; an invalid variant has no type name, so "invalid" is shown instead.
    SCOPED_TRACE(testing::Message() << "column " << column << " (" << (stored.isValid() ? stored.typeName() : "invalid") << ")");
    ASSERT_EQ(back.isValid(), stored.isValid());
    if (!stored.isValid())
        return;
    // An assertion rather than an expectation, because the conversions below would compare
    // unrelated values if the types differed.
    ASSERT_EQ(back.metaType(), stored.metaType());
    EXPECT_EQ(back.isNull(), stored.isNull());
    switch (stored.metaType().id()) {
    case QMetaType::Double: {
        const double a = stored.toDouble(), b = back.toDouble();
        // Compares the raw bits: NaN never equals itself under ==, and -0.0 == 0.0 holds, so only
        // a bitwise check notices a lost NaN or a lost sign.
        EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
        break;
    }
    case QMetaType::QString:
        // QString() and QString("") compare equal, so null-ness is checked on its own before the
        // contents.
        EXPECT_EQ(back.toString().isNull(), stored.toString().isNull());
        EXPECT_EQ(back.toString(), stored.toString());
        break;
    case QMetaType::QByteArray:
        // As with strings, a null and an empty byte array compare equal, so null-ness is checked
        // separately.
        EXPECT_EQ(back.toByteArray().isNull(), stored.toByteArray().isNull());
        EXPECT_EQ(back.toByteArray(), stored.toByteArray());
        break;
    case QMetaType::QDate:
        EXPECT_EQ(back.toDate().isValid(), stored.toDate().isValid());
        EXPECT_EQ(back.toDate(), stored.toDate());
        break;
    case QMetaType::QTime:
        EXPECT_EQ(back.toTime().isValid(), stored.toTime().isValid());
        EXPECT_EQ(back.toTime(), stored.toTime());
        break;
    case QMetaType::QDateTime:
        // QDateTime equality compares instants, so the same moment in UTC and at an offset would
        // pass; the spec and the offset are checked separately.
        EXPECT_EQ(back.toDateTime().timeSpec(), stored.toDateTime().timeSpec());
        EXPECT_EQ(back.toDateTime().offsetFromUtc(), stored.toDateTime().offsetFromUtc());
        EXPECT_EQ(back.toDateTime(), stored.toDateTime());
        break;
    // Ints, bools, shorts, uints and nested lists fall back to QVariant equality.
    default: EXPECT_EQ(back, stored);
    }
}

// One edge value per kind: untyped and typed nulls, integer extremes, special doubles, invalid
// dates and times, null versus empty strings and byte arrays, embedded zero bytes, and a nested
// list.
QVariantList everyKind()
{
    // Non-ASCII text, so that any narrowing or re-encoding of a stored string shows up.
    const QString unicode = QString::fromUtf8("año \xF0\x9F\x98\x80 \xE2\x82\xAC") + QChar(0xFFFD);
    return {
        QVariant(),
        QVariant(QMetaType::fromType<int>()), // typed null, as a driver reports a NULL column
        QVariant(QMetaType::fromType<QString>()),
        std::numeric_limits<int>::min(),
        std::numeric_limits<int>::max(),
        std::numeric_limits<qlonglong>::min(),
        std::numeric_limits<qlonglong>::max(),
        -0.0,
        std::numeric_limits<double>::quiet_NaN(),
        -std::numeric_limits<double>::infinity(),
        std::numeric_limits<double>::denorm_min(),
        true,
        false,
        QDate(1600, 2, 29),
        QDate(9999, 12, 31),
        QDate(),
        QTime(23, 59, 59, 999),
        QTime(0, 0),
        QTime(),
        QDateTime(QDate(1899, 12, 30), QTime(0, 0, 0, 1)),
        QDateTime(QDate(2262, 4, 11), QTime(23, 47, 16, 854), Qt::UTC),
        QDateTime(QDate(2038, 1, 19), QTime(3, 14, 8), QTimeZone(-3 * 3600)),
        QDateTime(),
        QString(),
        QString(""),
        unicode,
        QByteArray(),
        QByteArray(""),
        QByteArray("\0a\0", 3),
        QVariant(short(-7)),
        QVariant(uint(4000000000u)),
        QVariant(QVariantList{1, QStringLiteral("x")}),
    };
}

TEST(Record, GivesBackEveryKindOfValueExactly)
{
    const QVariantList values = everyKind();
    // The second argument is the record's id, read back on the next line.
    const Record r(values, 7);
    EXPECT_EQ(r.id, 7u);
    ASSERT_EQ(r.size(), values.size());
    // Each value is checked twice: once through value(i) and once through the whole list from
    // values().
    for (int i = 0; i < values.size(); ++i)
        expectSame(values.at(i), r.value(i), i);
    const QVariantList back = r.values();
    ASSERT_EQ(back.size(), values.size());
    for (int i = 0; i < values.size(); ++i)
        expectSame(values.at(i), back.at(i), i);
    // An index below zero or at size() gives an invalid variant rather than failing, and a default
    // Record has size 0.
    EXPECT_FALSE(r.value(-1).isValid());
    EXPECT_FALSE(r.value(int(values.size())).isValid());
    EXPECT_EQ(Record().size(), 0);
    EXPECT_FALSE(Record().value(0).isValid());
}

TEST(Record, PadsWithNullsAndReplacesValues)
{
    // The third argument pads the two given values with invalid variants up to size 4.
    Record r({1, QStringLiteral("a")}, 1, 4);
    ASSERT_EQ(r.size(), 4);
    EXPECT_FALSE(r.value(3).isValid());
    // setValues replaces every value: one is given and it is padded to 3, while the id stays 1.
    r.setValues({QStringLiteral("b")}, 3);
    ASSERT_EQ(r.size(), 3);
    EXPECT_EQ(r.value(0), QVariant(QStringLiteral("b")));
    EXPECT_FALSE(r.value(1).isValid());
    EXPECT_EQ(r.id, 1u);
}

// Copies share the texts, not the record: changing or dropping one leaves the other whole.
TEST(Record, CopiesAndMovesKeepTheirOwnValues)
{
    QString text = QStringLiteral("compartido");
    Record a({text, QDateTime(QDate(2020, 1, 2), QTime(3, 4)), QVariant(QVariantList{1})}, 1);
    {
        Record b = a;
        // The change to copy b must not reach a.
        b.setValues({QStringLiteral("otro")});
        EXPECT_EQ(a.value(0).toString(), text);
        Record c(std::move(b));
        EXPECT_EQ(b.size(), 0); // NOLINT(bugprone-use-after-move): a moved-from record is empty
        EXPECT_EQ(c.value(0).toString(), QStringLiteral("otro"));
        c = a;
        EXPECT_EQ(c.values(), a.values());
        // Assigning a temporary replaces both the values and the id.
        c = Record({42}, 9);
        EXPECT_EQ(c.value(0), QVariant(42));
        EXPECT_EQ(c.id, 9u);
        c = c; // NOLINT: self-assignment keeps the record
        EXPECT_EQ(c.value(0), QVariant(42));
    }
    EXPECT_EQ(a.values(), (QVariantList{text, QDateTime(QDate(2020, 1, 2), QTime(3, 4)), QVariant(QVariantList{1})}));
    QList<Record> list;
    // Inserting at the front 100 times leaves 99..0. Removing index 50 (value 49) shifts 48 into
    // index 50, and 0 stays last, so records survive being moved inside a QList.
    for (int i = 0; i < 100; ++i)
        list.insert(0, Record({i, QString::number(i)}, quint32(i)));
    list.removeAt(50);
    EXPECT_EQ(list.at(50).value(1).toString(), QStringLiteral("48"));
    EXPECT_EQ(list.last().value(0), QVariant(0));
}

} // namespace

TEST(Record, PlainValuesAreSeenInPlace)
{
    const QString text = QStringLiteral("ÁRBOL\tNÓMINA");
    const Record r({QVariant(-7), QVariant(std::numeric_limits<qlonglong>::min()), text, QVariant(), QVariant(1.5),
                    QVariant(QMetaType::fromType<QString>()), QDate(2024, 2, 29), QVariant::fromValue<qint16>(-300),
                    QVariant(QMetaType::fromType<qint16>())},
                   1);
    struct Case {
        int column;
        Record::Plain plain;
        qint64 integer;
    };
    // Integer is given for int, qlonglong and qint16 values, and Text for a string. Null is given
    // for an invalid variant and for column 99, which is out of range. Other is given for a
    // double, a typed null and a date.
    const Case cases[] = {{0, Record::Plain::Integer, -7},
                          {1, Record::Plain::Integer, std::numeric_limits<qlonglong>::min()},
                          {2, Record::Plain::Text, 0},
                          {3, Record::Plain::Null, 0},
                          {4, Record::Plain::Other, 0}, // a double is formatted by its field
                          {5, Record::Plain::Other, 0}, // a typed null keeps its variant
                          {6, Record::Plain::Other, 0},
                          {7, Record::Plain::Integer, -300}, // a small integer is a whole number too
                          {8, Record::Plain::Other, 0},
                          {99, Record::Plain::Null, 0}};
    for (const Case &c : cases) {
        // Both out-parameters are reset for every case, so a value left from an earlier case
        // cannot pass.
        qint64 integer = 0;
        const QString *seen = nullptr;
        EXPECT_EQ(r.plainAt(c.column, integer, seen), c.plain) << c.column;
        if (c.plain == Record::Plain::Integer) {
            EXPECT_EQ(integer, c.integer) << c.column;
        }
        if (c.plain == Record::Plain::Text) {
            // For Text the string comes back through the pointer, which must be set and equal the
            // stored text.
            ASSERT_NE(seen, nullptr);
            EXPECT_EQ(*seen, text);
        }
    }
}
