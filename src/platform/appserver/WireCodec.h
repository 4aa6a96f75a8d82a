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

/// One frame: the length prefix and the CBOR bytes of `message`.
QByteArray frame(const QCborMap &message);
/// Takes one whole frame off the front of `buffer` into `message`. Returns false while the frame is
/// incomplete; throws brisel::Exception when the length is out of range or the bytes are not CBOR.
bool takeFrame(QByteArray &buffer, QCborMap &message);

/// Runs one request against `server` and builds the reply (what the TCP listener sends back).
/// Exceptions of the call travel in the reply: {"ok": false, "error": class name, "message": text}.
QCborMap dispatch(AppServer &server, const QCborMap &request);
/// Throws the exception a failed reply carries, with its class kept where the platform has one.
void raiseIfFailed(const QCborMap &reply);

} // namespace brisel::wire
