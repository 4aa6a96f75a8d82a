// A data-packet file from outside (a screen's saved dataset): the document reader with its limits and
// the conversion of every row's texts to their columns' types. Nothing may crash, loop or outgrow them.
#include "platform/core/Exceptions.h"
#include "platform/data/DataPacketReader.h"

#include <QBuffer>
#include <QByteArray>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    QBuffer device(&bytes);
    device.open(QIODevice::ReadOnly);
    try {
        const brisel::packetfile::Content content = brisel::packetfile::readDocument(device, QStringLiteral("fuzz.xml"));
        for (const auto &row : content.rows) {
            for (const brisel::FieldMeta &m : content.fields) {
                const auto it = row.constFind(m.name.toUpper());
                if (it == row.constEnd())
                    continue;
                try {
                    brisel::packetfile::valueOf(m.type, *it, QStringLiteral("fuzz.xml"), m.name);
                } catch (const brisel::Exception &) {
                }
            }
        }
    } catch (const brisel::Exception &) {
    }
    return 0;
}
