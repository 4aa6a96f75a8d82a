// A fetch reply from a hostile server, as the TCP client reads it: straight from the bytes into a
// packet. Nothing may crash, loop or outgrow the input; what it reads, the writer writes back the same.
#include "platform/appserver/WireCodec.h"
#include "platform/core/Exceptions.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray body(reinterpret_cast<const char *>(data), qsizetype(size));
    brisel::Packet packet;
    try {
        packet = brisel::wire::decodePacketReply(body);
    } catch (const brisel::Exception &) {
        return 0;
    }
    try {
        const QByteArray frame = brisel::wire::packetReplyFrame(packet);
        const brisel::Packet again = brisel::wire::decodePacketReply(frame.mid(4));
        if (again.rows.size() != packet.rows.size() || again.fields.size() != packet.fields.size())
            __builtin_trap();
    } catch (const brisel::Exception &) {
        // a value kind the road does not carry may come back refused, never half-written
    }
    return 0;
}
