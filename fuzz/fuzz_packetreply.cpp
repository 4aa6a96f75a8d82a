// A fetch reply from a hostile server, as the TCP client reads it: straight from the bytes into a
// packet, and the same bytes as the rows of a part. Nothing may crash, loop or outgrow the input;
// what it reads, the writer writes back the same, and a part reads as the tree road reads it.
#include "platform/appserver/WireCodec.h"
#include "platform/core/Exceptions.h"

#include <QCborArray>
#include <QCborMap>
#include <cstddef>
#include <cstdint>

namespace {

void part(const QByteArray &data)
{
    const QByteArray body = QByteArrayLiteral("\xa1\x64part") + data;
    QList<QVariantList> rows;
    try {
        brisel::wire::decodeRowsPart(body, rows);
    } catch (const brisel::Exception &) {
        return;
    }
    // what the part's own reader took, the general one takes alike (where it reads the bytes at all)
    QList<QVariantList> tree;
    try {
        const QCborValue value = QCborValue::fromCbor(body);
        for (const QCborValue &row : value.toMap().value(QStringLiteral("part")).toArray())
            tree.append(brisel::wire::decodeValues(row));
    } catch (const brisel::Exception &) {
        return;
    }
    if (tree.size() != rows.size())
        __builtin_trap();
    for (qsizetype i = 0; i < rows.size(); ++i)
        if (tree.at(i).size() != rows.at(i).size())
            __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray body(reinterpret_cast<const char *>(data), qsizetype(size));
    part(body);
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
