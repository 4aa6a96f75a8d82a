// The TCP road's encoding keeps every value type of the in-process road.
#include "platform/appserver/WireCodec.h"
#include "platform/core/Exceptions.h"

#include <QCborArray>
#include <QCborMap>
#include <QDateTime>
#include <QStringList>
#include <QPointF>
#include <QUuid>
#include <gtest/gtest.h>

using namespace brisel;

namespace {

// A frame carries a CBOR map, so the value travels under the single key "v" and comes back as a
// peer would decode it.
QVariant throughBytes(const QVariant &v)
{
    // Encode, frame, unframe and decode, as a value crosses the wire.
    QByteArray bytes = wire::frame(QCborMap{{QStringLiteral("v"), wire::encodeValue(v)}});
    QCborMap m;
    // takeFrame must see one whole frame and consume exactly its bytes. The emptiness check below
    // catches a length prefix that disagrees with the body.
    EXPECT_TRUE(wire::takeFrame(bytes, m));
    EXPECT_TRUE(bytes.isEmpty());
    return wire::decodeValue(m.value(QStringLiteral("v")));
}

} // namespace

TEST(WireCodec, ValuesKeepTheirTypes)
{
    // Each case sits at the edge of its type. It includes the lowest int, 2^53+1 (a double cannot
    // hold it exactly), the largest qulonglong, a float, an empty string and bytes with NUL and
    // 0xff. It also has a leap day, local and UTC date-times, a list holding a null string, and
    // nested containers whose inner values keep narrow types.
    const QVariant cases[] = {
        QVariant(),
        QVariant(true),
        QVariant::fromValue(qint16(-12)),
        QVariant(int(-2147483647 - 1)),
        QVariant(qlonglong(9007199254740993LL)),
        QVariant::fromValue(quint16(65535)),
        QVariant(uint(4000000000u)),
        QVariant(qulonglong(18446744073709551615ULL)),
        QVariant::fromValue(uchar(200)),
        QVariant(1234.5678),
        QVariant::fromValue(1.5f),
        QVariant(QStringLiteral("")),
        QVariant(QStringLiteral("ñandú \"x\" 'y'")),
        QVariant(QByteArray("\x00\x01\xff", 3)),
        QVariant(QDate(2024, 2, 29)),
        QVariant(QTime(23, 59, 59, 999)),
        QVariant(QDateTime(QDate(2023, 1, 2), QTime(3, 4, 5, 6))),
        QVariant(QDateTime(QDate(2023, 1, 2), QTime(3, 4, 5, 6), Qt::UTC)),
        QVariant(QStringList{QStringLiteral("a"), QString()}),
        QVariant(QUuid::createUuid()),
        QVariant(QVariantList{1, QVariantList{QVariant::fromValue(qint16(2)), QVariant()}, QStringLiteral("x")}),
        QVariant(QVariantMap{{QStringLiteral("COD"), QVariant::fromValue(qint16(3))}, {QStringLiteral("F"), QDate(2020, 1, 1)}}),
    };
    for (const QVariant &v : cases) {
        const QVariant back = throughBytes(v);
        // The type is compared apart from the value, so a value that comes back equal but as
        // another type still fails.
        EXPECT_EQ(back.metaType().id(), v.metaType().id()) << v.typeName();
        EXPECT_EQ(back, v) << v.typeName() << " " << v.toString().toStdString();
    }
    // Null and empty stay apart.
    EXPECT_FALSE(throughBytes(QVariant()).isValid());
    // An empty string must not come back as a null one.
    EXPECT_FALSE(throughBytes(QVariant(QStringLiteral(""))).toString().isNull());
    // QDateTime equality compares moments, so only the time spec shows whether UTC survived.
    EXPECT_EQ(throughBytes(QVariant(QDateTime(QDate(2023, 1, 2), QTime(3, 4), Qt::UTC))).toDateTime().timeSpec(), Qt::UTC);
}

TEST(WireCodec, UnsupportedValueIsRefused)
{
    // A type with no encoding throws rather than being dropped or altered.
    EXPECT_THROW(wire::encodeValue(QVariant::fromValue(QPointF(1, 2))), Exception);
}

TEST(WireCodec, PacketDeltaAndResultSurvive)
{
    Packet p;
    p.fields = {FieldMeta{QStringLiteral("COD_EMPR"), FieldType::SmallInt, 0, 0, 0, true, true, false, QStringLiteral("GN_EMPRE.COD_EMPR")},
                FieldMeta{QStringLiteral("SALDO"), FieldType::Currency, 0, 19, 4, false, false, true, {}}};
    // The second row's null cell must survive as a null.
    p.rows = {{QVariant::fromValue(qint16(1)), 10.25}, {QVariant::fromValue(qint16(2)), QVariant()}};
    p.uniqueKeys = {{QStringLiteral("SALDO")}};
    const Packet p2 = wire::decodePacket(wire::encodePacket(p));
    EXPECT_EQ(p2.fields, p.fields);
    EXPECT_EQ(p2.rows, p.rows);
    EXPECT_EQ(p2.uniqueKeys, p.uniqueKeys);
    // The first cell must still be a Short, not a wider integer.
    EXPECT_EQ(p2.rows.at(0).at(0).metaType().id(), QMetaType::Short);

    RowChange c;
    c.kind = UpdateKind::Modify;
    c.original = p.rows.at(0);
    c.current = {QVariant::fromValue(qint16(1)), 11.0};
    // Only the second column is marked as changed.
    c.changed = QBitArray(2);
    c.changed.setBit(1);
    // A Delta is sent with its field list alongside the changes.
    const Delta d = wire::decodeDelta(wire::encodeDelta(Delta{p.fields, {c}}));
    ASSERT_EQ(d.changes.size(), 1);
    EXPECT_EQ(d.changes.at(0).kind, UpdateKind::Modify);
    EXPECT_EQ(d.changes.at(0).original, c.original);
    EXPECT_EQ(d.changes.at(0).current, c.current);
    EXPECT_EQ(d.changes.at(0).changed, c.changed);

    ApplyResult r;
    r.errors = {ApplyError{3, QStringLiteral("mal"), 2}};
    // assigned holds one entry keyed 1 whose map carries a value for the change.
    r.assigned = {{1, QVariantMap{{QStringLiteral("RAD_CONT"), 7}}}};
    r.rolledBack = true;
    const ApplyResult r2 = wire::decodeApplyResult(wire::encodeApplyResult(r));
    ASSERT_EQ(r2.errors.size(), 1);
    EXPECT_EQ(r2.errors.at(0).changeIndex, 3);
    EXPECT_EQ(r2.errors.at(0).message, QStringLiteral("mal"));
    EXPECT_EQ(r2.errors.at(0).errorCode, 2);
    EXPECT_EQ(r2.assigned, r.assigned);
    EXPECT_TRUE(r2.rolledBack);

    // One parameter has a typed value and one has none. The name and type must come back, and the
    // missing value must stay invalid.
    const Params params{{QStringLiteral("PSM_COD_EMPR"), FieldType::SmallInt, QVariant::fromValue(qint16(1))}, {QStringLiteral("P"), FieldType::String, QVariant()}};
    const Params back = wire::decodeParams(wire::encodeParams(params));
    ASSERT_EQ(back.size(), 2);
    EXPECT_EQ(back.at(0).name, params.at(0).name);
    EXPECT_EQ(back.at(0).type, FieldType::SmallInt);
    EXPECT_EQ(back.at(0).value, params.at(0).value);
    EXPECT_FALSE(back.at(1).value.isValid());
}

TEST(WireCodec, FramesArriveInPieces)
{
    // Two frames back to back are fed one byte at a time. takeFrame returns false until a frame is
    // complete, and the inner loop drains each frame as it completes, so the order is kept.
    const QByteArray whole = wire::frame(QCborMap{{QStringLiteral("op"), QStringLiteral("fetch")}}) + wire::frame(QCborMap{{QStringLiteral("op"), QStringLiteral("call")}});
    QByteArray buffer;
    QStringList ops;
    for (char byte : whole) {
        buffer.append(byte);
        QCborMap m;
        while (wire::takeFrame(buffer, m))
            ops.append(m.value(QStringLiteral("op")).toString());
    }
    EXPECT_EQ(ops, (QStringList{QStringLiteral("fetch"), QStringLiteral("call")}));

    // The header alone announces 0x7fffffff bytes, far over the cap. takeFrame throws without
    // waiting for the body.
    QByteArray huge("\x7f\xff\xff\xff", 4);
    QCborMap m;
    EXPECT_THROW(wire::takeFrame(huge, m), Exception);
    // The announced two bytes are all present but are not a readable map, so this throws instead
    // of returning false.
    QByteArray garbage("\x00\x00\x00\x02\xff\xff", 6);
    EXPECT_THROW(wire::takeFrame(garbage, m), Exception);
}

TEST(WireCodec, LimitsHoldBeforeAnyValueIsBuilt)
{
    QCborMap m;
    // The cap the caller gives wins over the road's own.
    QByteArray small = wire::frame(QCborMap{{QStringLiteral("op"), QString(200, QLatin1Char('x'))}});
    // takeFrame consumes from its buffer, so each attempt starts from a fresh copy.
    QByteArray copy = small;
    EXPECT_THROW(wire::takeFrame(copy, m, 100), Exception);
    copy = small;
    EXPECT_TRUE(wire::takeFrame(copy, m, 1000));

    // Many tiny values: refused by count, not by size.
    QCborArray many;
    // Five thousand small integers fit well inside the byte cap. Only the value-count limit tells
    // 1000 from 10000 apart.
    for (int i = 0; i < 5000; ++i)
        many.append(i);
    QByteArray bytes = wire::frame(QCborMap{{QStringLiteral("args"), many}});
    copy = bytes;
    EXPECT_THROW(wire::takeFrame(copy, m, wire::kMaxFrameSize, 1000), Exception);
    copy = bytes;
    EXPECT_TRUE(wire::takeFrame(copy, m, wire::kMaxFrameSize, 10000));

    // Deep nesting.
    QCborValue deep(1);
    // The arrays, plus the map around them, nest deeper than kMaxFrameDepth.
    for (int i = 0; i < wire::kMaxFrameDepth + 5; ++i)
        deep = QCborArray{deep};
    copy = wire::frame(QCborMap{{QStringLiteral("v"), deep}});
    EXPECT_THROW(wire::takeFrame(copy, m), Exception);

    // The announced size is known from the first four bytes.
    EXPECT_EQ(wire::announcedFrameSize(QByteArray("\x00\x01", 2)), -1);
    // The header is read big-endian: 01 00 00 00 is 2^24 = 16777216.
    EXPECT_EQ(wire::announcedFrameSize(QByteArray("\x01\x00\x00\x00", 4)), 16777216);

    // A reply over the cap is refused, not sent with a wrapped length.
    EXPECT_THROW(wire::frame(QCborMap{{QStringLiteral("v"), QByteArray(2048, 'a')}}, 1024), Exception);
}
