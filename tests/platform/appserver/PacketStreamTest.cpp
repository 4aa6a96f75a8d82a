// A fetch reply written and read straight between packet and bytes: the same bytes as the tree road,
// the same packet back, failures carried, and hostile bytes refused without a crash.
#include "platform/appserver/WireCodec.h"
#include "platform/core/Exceptions.h"

#include <QCborArray>
#include <QCborMap>
#include <QDateTime>
#include <QUuid>
#include <QtEndian>
#include <gtest/gtest.h>
#include <limits>

using namespace brisel;

namespace {

// Two text fields of size 10 with a unique key over both, then 17 rows, each an edge value in the
// first column and the constant "fila" in the second. The tests rely on the order: row 0 holds a
// null value and row 1 an empty text. QUuid::createUuid makes every call build a different packet,
// so each test compares only against the one packet it built.
Packet sample()
{
    Packet p;
    for (const char *n : {"A", "B"}) {
        FieldMeta f;
        f.name = QString::fromLatin1(n);
        f.type = FieldType::String;
        f.size = 10;
        f.origin = QStringLiteral("T.") + f.name;
        p.fields.append(f);
    }
    p.uniqueKeys = {{QStringLiteral("A"), QStringLiteral("B")}};
    const QVariant values[] = {QVariant(),
                               QVariant(QStringLiteral("")),
                               QVariant(QString::fromUcs4(U"ñ€\U0001F600\U0010FFFD")),
                               QVariant(true),
                               QVariant::fromValue(qint16(-32768)),
                               QVariant(std::numeric_limits<int>::min()),
                               QVariant(qlonglong(std::numeric_limits<qint64>::min())),
                               QVariant(qlonglong(std::numeric_limits<qint64>::max())),
                               QVariant(2.5e-308),
                               QVariant(QDate(1600, 2, 29)),
                               QVariant(QTime(23, 59, 59, 999)),
                               QVariant(QDateTime(QDate(2100, 1, 1), QTime(0, 0, 0, 1))),
                               QVariant(QByteArray("\0\0\x01", 3)),
                               QVariant(QUuid::createUuid()),
                               QVariant(uint(4000000000u)),
                               QVariant(QStringList{QStringLiteral("x"), QString()}),
                               QVariant(QVariantList{1, QStringLiteral("y")})};
    for (const QVariant &v : values)
        p.rows.append(QVariantList{v, QVariant(QStringLiteral("fila"))});
    return p;
}

// Drops the four bytes that come ahead of the body in each frame; for a sealed part the test
// checks that they hold the body's length, big-endian.
QByteArray bodyOf(const QByteArray &frame) { return frame.mid(4); }

// After `head` (bytes that open a row), 200 arrays one inside the other, and a chain of 200 tags.
std::pair<QByteArray, QByteArray> deepAndTagged(const QByteArray &head)
{
    // Each of the 200 bytes opens one more array inside the last, so the input asks for nesting
    // 200 levels deep; the decoder is expected to raise rather than follow it.
    const QByteArray deep = head + QByteArray(200, '\x81');
    QByteArray tags = head;
    // One more byte closes the chain after the 200 tags, so the input is not simply cut off after
    // a tag and only the chain's length is at fault.
    for (int i = 0; i < 200; ++i)
        tags += QByteArray("\xd9\xb1\x00", 3);
    tags += '\x01';
    return {deep, tags};
}

} // namespace

// The streaming writer must give exactly the bytes of putting the packet into a CBOR map under
// "result" beside "ok" and framing that tree, and the streaming reader must give back what the
// tree decoder gives.
TEST(PacketStream, SameBytesAndSamePacketAsTheTreeRoad)
{
    const Packet p = sample();
    const QByteArray streamed = wire::packetReplyFrame(p);
    const QByteArray tree = wire::frame(QCborMap{{QStringLiteral("result"), wire::encodePacket(p)}, {QStringLiteral("ok"), true}});
    EXPECT_EQ(streamed, tree);

    // back is read straight from the bytes; viaTree first parses the body into a CBOR map and then
    // decodes its "result" entry.
    const Packet back = wire::decodePacketReply(bodyOf(streamed));
    const Packet viaTree = wire::decodePacket(wire::parseFrameBody(bodyOf(tree)).value(QStringLiteral("result")));
    ASSERT_EQ(back.rows.size(), p.rows.size());
    EXPECT_EQ(back.fields, viaTree.fields);
    EXPECT_EQ(back.uniqueKeys, viaTree.uniqueKeys);
    for (int i = 0; i < p.rows.size(); ++i) {
        for (int c = 0; c < 2; ++c) {
            const QVariant &got = back.rows.at(i).at(c), &want = viaTree.rows.at(i).at(c);
            // The meta type id is checked apart from equality, so a value that comes back as
            // another numeric type fails even where QVariant equality could accept the converted
            // value.
            EXPECT_EQ(got.metaType().id(), want.metaType().id()) << "row " << i;
            EXPECT_EQ(got, want) << "row " << i;
        }
    }
    // empty text stays apart from null
    EXPECT_TRUE(back.rows.at(1).at(0).isValid());
    EXPECT_FALSE(back.rows.at(1).at(0).toString().isNull());
    EXPECT_FALSE(back.rows.at(0).at(0).isValid());
}

// A reply with "ok" false must raise the exception its "error" entry names, carrying the "message"
// entry. Only DatabaseError is caught here, so a raise of any other type escapes and fails the
// test.
TEST(PacketStream, FailuresAndBadRepliesRaise)
{
    const QByteArray failed = wire::frame(QCborMap{{QStringLiteral("ok"), false}, {QStringLiteral("error"), QStringLiteral("EDatabaseError")},
                                                   {QStringLiteral("message"), QStringLiteral("no existe")}});
    try {
        wire::decodePacketReply(bodyOf(failed));
        ADD_FAILURE() << "a failed reply must raise";
    } catch (const DatabaseError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("no existe"));
    }

    // deep nesting, a chain of tags, a row that is no array, truncated bytes, a too-long length
    const auto [deep, tags] = deepAndTagged(QByteArray("\xa2\x62ok\xf5\x66result\xa1\x64rows\x81\x81", 20));
    // The same bytes as the head with only the last byte changed, so the row slot holds a plain
    // value instead of an array.
    const QByteArray notArray("\xa2\x62ok\xf5\x66result\xa1\x64rows\x81\x01", 20);
    // A valid reply cut at half its size gives the truncated case.
    const QByteArray full = bodyOf(wire::packetReplyFrame(sample()));
    // This head declares an array far longer than the body can hold; the decoder must raise
    // instead of trusting the count.
    const QByteArray hugeLength("\xa2\x62ok\xf5\x66result\xa1\x64rows\x9b\x7f\xff\xff\xff\xff\xff\xff\xff", 27);
    // When an input does not raise, the failure shows at most its first 30 bytes as 60 hex digits.
    for (const QByteArray &bad : {deep, tags, notArray, full.left(full.size() / 2), hugeLength, QByteArray("\x01", 1)})
        EXPECT_THROW(wire::decodePacketReply(bad), Exception) << bad.toHex().left(60).toStdString();
}

// The 2000 added rows of 100-character text come to at least 200000 characters, against the limit
// of 10000 given as the second argument, so writing must raise.
TEST(PacketStream, OversizedReplyIsRefusedWhileWritten)
{
    Packet p = sample();
    for (int i = 0; i < 2000; ++i)
        p.rows.append(QVariantList{QStringLiteral("x").repeated(100), QVariant()});
    EXPECT_THROW(wire::packetReplyFrame(p, 10000), Exception);
}

// Whatever the tree decoder makes of each value, including a date that does not exist (2021-02-30)
// or one in another layout (2021-1-31, 2021/01/31), the direct reader must give the same type and
// value. Only the valid date checked after the loop is pinned to a fixed result.
TEST(PacketStream, TextsAndDatesReadInPlaceAsTheTreeRoadReadsThem)
{
    // {"ok": true, "result": {"rows": [[<value>]]}}
    const QByteArray head("\xa2\x62ok\xf5\x66result\xa1\x64rows\x81\x81", 20);
    // The three bytes put ahead of a text to mark it as a date; the part tests below use the same
    // prefix.
    const QByteArray dateTag("\xd9\xb1\x08", 3);
    // Builds a text item whose byte length fits in its first byte, so it only works for up to 23
    // bytes: text("abc") gives 0x63 followed by "abc", and text("2024-02-29") gives 0x6a followed
    // by its ten characters.
    const auto text = [](const char *s) { return char(0x60 + qstrlen(s)) + QByteArray(s); };
    const QByteArray readable[] = {
        QByteArray("\x7f\x62" "ab" "\x61" "c" "\xff", 7), // a text sent in chunks
        text("\xc3\xb1" "and\xc3\xba"),
        dateTag + text("2024-02-29"), dateTag + text("9999-12-31"), dateTag + text("2021-02-30"),
        dateTag + text("0000-01-01"), dateTag + text("2021-1-31"), dateTag + text("2021/01/31"),
        dateTag + QByteArray("\x7f\x65" "2021-" "\x65" "01-31" "\xff", 14),
    };
    for (const QByteArray &value : readable) {
        const QByteArray body = head + value;
        const QVariant got = wire::decodePacketReply(body).rows.at(0).at(0);
        const QVariant want = wire::decodePacket(wire::parseFrameBody(body).value(QStringLiteral("result"))).rows.at(0).at(0);
        EXPECT_EQ(got.metaType().id(), want.metaType().id()) << value.toHex().toStdString();
        EXPECT_EQ(got, want) << value.toHex().toStdString();
    }
    // Pins one result outright, so the agreement in the loop cannot pass with both readers giving
    // the same wrong answer for a valid date.
    EXPECT_EQ(wire::decodePacketReply(head + dateTag + text("2024-02-29")).rows.at(0).at(0).toDate(), QDate(2024, 2, 29));

    // text that is not UTF-8, and a text longer than the frame
    for (const QByteArray &bad : {head + QByteArray("\x62\xff\xfe", 3), head + QByteArray("\x7a\x7f\xff\xff\xff", 5)})
        EXPECT_THROW(wire::decodePacketReply(bad), Exception) << bad.toHex().toStdString();
}

namespace {

// The rows of a part as the tree road reads them.
QList<QVariantList> partRowsByTree(const QByteArray &body)
{
    // Parses the whole body as a CBOR map and decodes each element of its "part" array with
    // decodeValues. A missing or non-array "part" gives no rows, since QCborValue::toArray returns
    // an empty array then.
    QList<QVariantList> rows;
    for (const QCborValue &row : QCborValue::fromCbor(body).toMap().value(QStringLiteral("part")).toArray())
        rows.append(wire::decodeValues(row));
    return rows;
}

// Compares the row counts, the cell counts, and each cell's meta type id and value. A failed
// ASSERT here returns only from this helper, so the calling test goes on with its next check.
void expectSameRows(const QList<QVariantList> &got, const QList<QVariantList> &want, const std::string &what)
{
    ASSERT_EQ(got.size(), want.size()) << what;
    for (int i = 0; i < want.size(); ++i) {
        ASSERT_EQ(got.at(i).size(), want.at(i).size()) << what << " row " << i;
        for (int c = 0; c < want.at(i).size(); ++c) {
            EXPECT_EQ(got.at(i).at(c).metaType().id(), want.at(i).at(c).metaType().id()) << what << " row " << i;
            EXPECT_EQ(got.at(i).at(c), want.at(i).at(c)) << what << " row " << i;
        }
    }
}

} // namespace

// One writer makes two parts in turn. Each sealed part must carry its length in front, be
// recognised as a part, and decode as the tree decoder reads it. restart() must leave the second
// part with only the rows appended after it.
TEST(PacketStream, PartsWrittenRowByRowReadAsTheTreeRoadReadsThem)
{
    const Packet p = sample();
    wire::RowsPartWriter writer;
    // two parts from one writer: the second holds only its own rows
    for (int round = 0; round < 2; ++round) {
        for (const QVariantList &row : p.rows)
            writer.append(row);
        // The view points into the writer's memory. body is an owned copy, taken before restart(),
        // so it does not depend on the writer's buffer.
        const QByteArrayView frame = writer.sealPart();
        const QByteArray body = frame.sliced(4).toByteArray();
        ASSERT_EQ(qFromBigEndian<quint32>(frame.data()), quint32(body.size()));
        ASSERT_TRUE(wire::isRowsPart(body));
        QList<QVariantList> read;
        wire::decodeRowsPart(body, read);
        expectSameRows(read, partRowsByTree(body), "part");
        // and through a sink, the row list given again for the next row
        QList<QVariantList> sunk;
        // With a sink, each row goes to the callback instead of being appended. read already holds
        // 17 rows and must still hold those 17 for sunk to match it.
        wire::decodeRowsPart(body, read, [&](QVariantList &&row) { sunk.append(row); });
        expectSameRows(sunk, read, "sink");
        writer.restart();
    }

    // the reply after the parts carries the rows written since the last part
    for (const QVariantList &row : p.rows)
        writer.append(row);
    // After the second part, the 17 rows appended again go into the reply together with p's fields
    // and unique keys. The reply must read back with exactly those 17 rows, without the rows of
    // the earlier parts.
    const Packet back = wire::decodePacketReply(bodyOf(writer.replyFrame(p)));
    EXPECT_EQ(back.fields, p.fields);
    EXPECT_EQ(back.uniqueKeys, p.uniqueKeys);
    expectSameRows(back.rows, wire::decodePacketReply(bodyOf(wire::packetReplyFrame(p))).rows, "reply");
}

// Each readable value sits alone in one row under both heads, an array of known length and one
// told by its end. It must decode without raising and match the tree decoder; a raise is reported
// with its message, and the loop moves on to the next value.
TEST(PacketStream, APartsOwnBytesReadAsTheTreeRoadReadsThemOrAreRefused)
{
    // {"part": [[<value>]]}, the rows' array of a known length and told by its end
    const QByteArray heads[] = {QByteArray("\xa1\x64part\x81\x81", 8), QByteArray("\xa1\x64part\x9f\x81", 8)};
    const QByteArray dateTag("\xd9\xb1\x08", 3);
    const auto text = [](const char *s) { return char(0x60 + qstrlen(s)) + QByteArray(s); };
    const QByteArray readable[] = {
        QByteArray("\x7f\x62" "ab" "\x61" "c" "\xff", 7), // a text sent in chunks
        QByteArray("\x5f\x42\x00\x01\x41\x02\xff", 7), // bytes sent in chunks
        text("\xc3\xb1" "and\xc3\xba"), text(""),
        QByteArray("\x3a\x7f\xff\xff\xff", 5), QByteArray("\x1a\x7f\xff\xff\xff", 5), // the ends of an int
        QByteArray("\xd9\xb1\x00\x39\x7f\xff", 6), QByteArray("\xd9\xb1\x01\x3b\x7f\xff\xff\xff\xff\xff\xff\xff", 12),
        QByteArray("\xf9\x3c\x00", 3), QByteArray("\xfa\x3f\xc0\x00\x00", 5), QByteArray("\xfb\x40\x09\x21\xfb\x54\x44\x2d\x18", 9),
        QByteArray("\xf4", 1), QByteArray("\xf5", 1), QByteArray("\xf6", 1), QByteArray("\xf7", 1),
        dateTag + text("2024-02-29"), dateTag + text("2021-02-30"), dateTag + text("2021-1-31"),
        dateTag + QByteArray("\x7f\x65" "2021-" "\x65" "01-31" "\xff", 14),
        QByteArray("\xd9\xb1\x0a", 3) + text("2024-02-29T10:11:12.013"), QByteArray("\xd9\xb1\x09", 3) + text("10:11:12.013"),
        QByteArray("\xd8\x25\x50", 3) + QByteArray(16, '\x11'), // a UUID
        QByteArray("\xd9\xb1\x0b\x82\x61x\x60", 7),              // a string list
        QByteArray("\x82\x01\x61y", 4), QByteArray("\x9f\x01\xff", 3), // lists
        QByteArray("\xa2\x61k\x01\x02\x03", 6),                    // a map, a key that is no text
    };
    for (const QByteArray &head : heads) {
        for (const QByteArray &value : readable) {
            // For the head whose byte at index 6 opens an array told by its end, one more byte
            // after the value closes that array.
            const QByteArray body = head + value + (head.at(6) == '\x9f' ? QByteArray("\xff", 1) : QByteArray());
            SCOPED_TRACE(body.toHex().toStdString());
            QList<QVariantList> read;
            try {
                wire::decodeRowsPart(body, read);
            } catch (const Exception &e) {
                ADD_FAILURE() << e.message().toStdString();
                continue;
            }
            expectSameRows(read, partRowsByTree(body), value.toHex().toStdString());
        }
    }

    // deep nesting, a chain of tags, a row that is no array, truncated, too long, not UTF-8, a stray end,
    // an int beyond 32 bits untagged, a reserved length, a UUID of the wrong size
    const auto [deep, tags] = deepAndTagged(QByteArray("\xa1\x64part\x81\x81", 8));
    // Every bad input below is tried after the known-length head or as a whole body of its own,
    // and each must raise Exception.
    const QByteArray head = heads[0];
    const QByteArray bad[] = {
        deep, tags, QByteArray("\xa1\x64part\x81\x01", 8), head + text("abc").left(3),
        QByteArray("\xa1\x64part\x9b\x7f\xff\xff\xff\xff\xff\xff\xff", 15), head + QByteArray("\x7a\x7f\xff\xff\xff", 5),
        head + QByteArray("\x62\xff\xfe", 3), head + QByteArray("\xff", 1), head + QByteArray("\x1b\x00\x00\x00\x01\x00\x00\x00\x00", 9),
        head + QByteArray("\x1c", 1), head + QByteArray("\xd8\x25\x41\x00", 4), head + QByteArray("\x7f\x41\x00\xff", 4),
        QByteArray("\xa1\x64part\x9f\x81\x01", 8),
    };
    for (const QByteArray &b : bad) {
        QList<QVariantList> read;
        EXPECT_THROW(wire::decodeRowsPart(b, read), Exception) << b.toHex().left(60).toStdString();
    }
}
