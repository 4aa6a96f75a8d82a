#pragma once
// The TCP road's encoding: every AppServer value as CBOR, with tags where CBOR alone would blur a
// type (16- vs 32- vs 64-bit integers, date vs date-time vs time, string lists). Requests and replies
// travel as length-prefixed frames: a 32-bit big-endian byte count, then one CBOR map.
#include "platform/appserver/AppServer.h"

#include <QByteArray>
#include <QCborMap>
#include <QCborValue>

class QIODevice;

namespace brisel::wire {

/// Frames larger than this are refused (a peer out of step or hostile).
inline constexpr qint64 kMaxFrameSize = 256 * 1024 * 1024;

/// Throws brisel::Exception for a value of a type the road does not carry.
QCborValue encodeValue(const QVariant &value);
/// Throws brisel::Exception for a value this road never writes.
QVariant decodeValue(const QCborValue &value);

QCborValue encodeValues(const QVariantList &values);
QVariantList decodeValues(const QCborValue &value);

QCborValue encodeFieldMeta(const FieldMeta &field);
FieldMeta decodeFieldMeta(const QCborValue &value);
QCborValue encodePacket(const Packet &packet);
Packet decodePacket(const QCborValue &value);
QCborValue encodeParams(const Params &params);
Params decodeParams(const QCborValue &value);
QCborValue encodeDelta(const Delta &delta);
Delta decodeDelta(const QCborValue &value);
QCborValue encodeApplyResult(const ApplyResult &result);
ApplyResult decodeApplyResult(const QCborValue &value);

/// Nesting of arrays and maps in one frame: the road never writes more than a few levels.
inline constexpr int kMaxFrameDepth = 64;

/// One frame: the length prefix and the CBOR bytes of `message`. Throws brisel::Exception when the
/// message is larger than `maxSize` (the length field would not hold it, or the peer would refuse it).
QByteArray frame(const QCborMap &message, qint64 maxSize = kMaxFrameSize);
/// The whole frame of a successful fetch reply ({"result": packet, "ok": true}), the same bytes as
/// frame() of that map, written straight from the packet without a tree of values. Throws
/// brisel::Exception when it grows beyond `maxSize`.
QByteArray packetReplyFrame(const Packet &packet, qint64 maxSize = kMaxFrameSize);
/// The body length a frame at the front of `buffer` announces; -1 while the length prefix is incomplete.
qint64 announcedFrameSize(const QByteArray &buffer);
/// Takes one whole frame off the front of `buffer` into `message`. Returns false while the frame is
/// incomplete; throws brisel::Exception when the length is over `maxSize`, the bytes are not one CBOR
/// map, or the map holds more than `maxItems` values (-1: no count) or nests deeper than kMaxFrameDepth.
/// The checks run on the bytes before any value is built.
bool takeFrame(QByteArray &buffer, QCborMap &message, qint64 maxSize = kMaxFrameSize, qint64 maxItems = -1);

/// Takes one whole frame's body off the front of `buffer`, unparsed, with the same size checks as
/// takeFrame(). Returns false while the frame is incomplete.
bool takeFrameBody(QByteArray &buffer, QByteArray &body, qint64 maxSize = kMaxFrameSize);
/// The message of a frame body taken by takeFrameBody(), with takeFrame()'s checks.
QCborMap parseFrameBody(const QByteArray &body, qint64 maxItems = -1);
/// Reads a fetch reply ({"ok", "result": packet} or a failure) straight from its CBOR bytes into a
/// packet, without building a tree of values first: a large result costs its rows once. Throws the
/// failure the reply carries (as raiseIfFailed) or brisel::Exception when the bytes are not such a reply.
/// With a sink, each row goes to it as soon as it is read instead of into the packet (a failure may
/// come after some rows went).
Packet decodePacketReply(const QByteArray &body, const RowSink &sink = {});

/// A fetch reply may come in parts: frames {"part": [rows]} that each carry the next rows, then the
/// reply itself (packetReplyFrame(), with the fields and the last rows, or a failure that voids the
/// parts). The peer decodes a part while the next one travels.
///
/// The writer of such a reply: each row is written as it comes, into one buffer kept from part to
/// part, so a long result costs no list of values per part and no new buffer per part.
class RowsPartWriter {
public:
    RowsPartWriter();
    /// Writes one more row into the part being built. Throws brisel::Exception for a value the road
    /// does not carry (the part is then void: restart() it).
    void append(const QVariantList &row);
    /// The same row written value by value, the same bytes append() writes for the same values:
    /// beginRow() with the number of values, each value, endRow(). A reader that has its values in
    /// plain form writes them without building a variant each.
    void beginRow(qsizetype values);
    void null();
    void integer(int v);
    void smallInt(short v);
    void largeInt(qlonglong v);
    void real(double v);
    void boolean(bool v);
    /// A text known to be ASCII (its own UTF-8).
    void ascii(const char *text, qsizetype size);
    /// A date given as its text "yyyy-MM-dd", known to be a valid date of years 1 to 9999.
    void isoDate(const char *text);
    void value(const QVariant &v);
    void endRow() { ++m_rows; }
    qsizetype rowCount() const { return m_rows; }
    /// The bytes of the part so far.
    qint64 size() const { return m_out.size(); }
    /// The frame of the rows written since the last restart(), valid until the next append() or
    /// restart(). Throws brisel::Exception when it is larger than `maxSize`.
    QByteArrayView sealPart(qint64 maxSize = kMaxFrameSize);
    /// Starts the next part, keeping the buffer.
    void restart();
    /// The reply itself (packetReplyFrame()'s map) with the fields and keys of `packet` and, as its
    /// rows, those written since the last restart() (the packet's own rows are not read).
    QByteArray replyFrame(const Packet &packet, qint64 maxSize = kMaxFrameSize);

private:
    QByteArray m_out;
    qsizetype m_rows = 0;
};
/// Whether a frame body taken by takeFrameBody() is such a part.
bool isRowsPart(const QByteArray &body);
/// Appends the rows of a part to `rows`, or hands them to `sink`. Throws brisel::Exception when the
/// bytes are not a part.
void decodeRowsPart(const QByteArray &body, QList<QVariantList> &rows, const RowSink &sink = {});

/// Throws the exception a failed reply carries, with its class kept where the platform has one.
void raiseIfFailed(const QCborMap &reply);

} // namespace brisel::wire
