// A mailbox cell over arbitrary text: splitting and reading never crash, an accepted address is
// plain ASCII with one "@", and the message built from what was accepted has no line that starts a
// header of its own among the recipients.
#include "platform/net/SmtpClient.h"

#include <cstddef>
#include <cstdint>

using namespace brisel::net;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 4096)
        return 0;
    const QString cell = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    MailMessage m;
    m.fromAddress = QStringLiteral("a@b.c");
    for (const QString &entry : splitMailAddresses(cell)) {
        try {
            const MailAddress a = parseMailAddress(entry);
            if (a.address.count(QLatin1Char('@')) != 1)
                __builtin_trap();
            for (QChar c : a.address) {
                if (c.unicode() <= 0x20 || c.unicode() >= 0x7F)
                    __builtin_trap();
            }
            m.to << entry;
        } catch (const SmtpError &) {
        }
    }
    if (m.to.isEmpty())
        return 0;
    const QByteArray raw = buildMailMessage(m);
    const qsizetype to = raw.indexOf("\r\nTo: ");
    const qsizetype end = raw.indexOf("\r\nSubject: ", to);
    if (to < 0 || end < 0)
        __builtin_trap();
    // Inside the To header every line break is a fold: the next line begins with a blank.
    const QByteArray header = raw.mid(to + 2, end - to - 2);
    for (qsizetype i = header.indexOf('\n'); i >= 0; i = header.indexOf('\n', i + 1)) {
        if (i == 0 || header.at(i - 1) != '\r' || i + 1 >= header.size() || header.at(i + 1) != ' ')
            __builtin_trap();
    }
    if (header.contains('\r') && header.count('\r') != header.count('\n'))
        __builtin_trap();
    return 0;
}
