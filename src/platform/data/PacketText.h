#pragma once
// A data packet as one line of text, for packets that travel inside a string (a batch that hands its
// error rows to another process as a string argument). The text is the packet's CBOR form, as the TCP
// road writes it, in base64: every value keeps its type. Reading treats the text as outside input.
#include "platform/appserver/AppServer.h"

#include <QString>

namespace brisel {

/// Packets larger than this (decoded bytes) are refused: a text this size is not an error list.
inline constexpr qint64 kMaxPacketTextBytes = 64 * 1024 * 1024;

/// The text form of a packet.
QString packetToText(const Packet &packet);
/// The packet of a text written by packetToText. Throws brisel::Exception "Paquete de datos no válido: "
/// + the reason when the text is not one, or decodes to more than `maxBytes`; the size is checked
/// before the text is decoded.
Packet packetFromText(const QString &text, qint64 maxBytes = kMaxPacketTextBytes);

} // namespace brisel
