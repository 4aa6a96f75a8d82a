// The storage service's list of attachments over arbitrary text: the reader either refuses the text
// or gives rows holding only the known columns, never more rows than elements in the text.
#include "components/documents/AdjuntosLista.h"
#include "platform/core/Exceptions.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    QList<brisel::documents::ServiceListRow> rows;
    try {
        rows = brisel::documents::parseServiceList(text);
    } catch (const brisel::Exception &) {
        return 0;
    }
    if (rows.size() > text.count(QLatin1Char('<')))
        __builtin_trap();
    for (const auto &row : rows) {
        if (row.size() > 7)
            __builtin_trap();
    }
    return 0;
}
