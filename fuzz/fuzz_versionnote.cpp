// The version-note reader over arbitrary bytes: it must never read outside the image or crash.
#include "platform/core/VersionInfo.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const brisel::VersionNote note = brisel::parseVersionNote(QByteArrayView(reinterpret_cast<const char *>(data), qsizetype(size)));
    if (!note.found && !note.entries.isEmpty())
        __builtin_trap();
    return 0;
}
