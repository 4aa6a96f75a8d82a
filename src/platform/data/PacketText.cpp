/*
 * Converts a Packet to and from one base64 line. Writing puts the encoded packet under a single
 * "packet" key of a CBOR map, frames the map and base64-encodes the frame. Reading reverses each
 * step and rejects text that is too large, not base64, incomplete, followed by extra bytes or
 * missing the key. Every failure comes out as one Exception whose message starts with the same
 * prefix.
 */
#include "platform/data/PacketText.h"

#include "platform/appserver/WireCodec.h"
#include "platform/core/Exceptions.h"

#include <QCborMap>

namespace brisel {

namespace {

const QString kPacketKey = QStringLiteral("packet");

[[noreturn]] void invalid(const QString &reason)
{
    throw Exception(QStringLiteral("Paquete de datos no válido: ") + reason);
}

} // namespace

QString packetToText(const Packet &packet)
{
    QCborMap message;
    message.insert(kPacketKey, wire::encodePacket(packet));
    return QString::fromLatin1(wire::frame(message).toBase64());
}

Packet packetFromText(const QString &text, qint64 maxBytes)
{
    const QString trimmed = text.trimmed();
    // base64 holds three bytes in four characters; the length prefix adds four bytes
    if (qint64(trimmed.size()) > (maxBytes + 4 + 2) / 3 * 4)
        invalid(QStringLiteral("demasiado grande"));
    const auto decoded = QByteArray::fromBase64Encoding(trimmed.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // An empty text decodes without error to no bytes, so it is refused here explicitly.
    if (!decoded || trimmed.isEmpty())
        invalid(QStringLiteral("no es texto base64"));
    QByteArray buffer = *decoded;
    QCborMap message;
    try {
        if (!wire::takeFrame(buffer, message, maxBytes))
            invalid(QStringLiteral("incompleto"));
    } catch (const Exception &e) {
        // An exception that already carries the prefix passes on unchanged, so the prefix is never
        // doubled.
        if (e.message().startsWith(QLatin1String("Paquete de datos no válido")))
            throw;
        invalid(e.message());
    }
    // The text must hold exactly one frame; any bytes left after it are refused.
    if (!buffer.isEmpty())
        invalid(QStringLiteral("sobran datos al final"));
    if (!message.contains(kPacketKey))
        invalid(QStringLiteral("no contiene un paquete"));
    try {
        return wire::decodePacket(message.value(kPacketKey));
    } catch (const Exception &e) {
        invalid(e.message());
    }
}

} // namespace brisel
