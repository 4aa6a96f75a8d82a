// The comma text of the log-in's company lists over arbitrary text: the reader never crashes, and
// what it reads the writer gives back unchanged.
#include "platform/core/CommaText.h"
#include "platform/core/Exceptions.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    QStringList items;
    try {
        items = brisel::fromCommaText(text);
    } catch (const brisel::ConvertError &) {
        return 0;
    }
    if (brisel::fromCommaText(brisel::toCommaText(items)) != items)
        __builtin_trap();
    return 0;
}
