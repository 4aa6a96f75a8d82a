// A packet's text form from outside (an error list handed over as a string): the size cap, base64,
// the frame reader and the packet decoder. Nothing may crash, loop or outgrow the cap.
#include "platform/core/Exceptions.h"
#include "platform/data/PacketText.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromLatin1(reinterpret_cast<const char *>(data), qsizetype(size));
    try {
        const brisel::Packet p = brisel::packetFromText(text, 1024 * 1024);
        // what was read is written again and reads back
        brisel::packetFromText(brisel::packetToText(p));
    } catch (const brisel::Exception &) {
    }
    return 0;
}
