// The reader of service replies over arbitrary bytes: an envelope, or a multipart package around one,
// ends read or refused, never a crash, and a refusal always says why.
#include "platform/core/SecretText.h"
#include "platform/soap/SoapMessage.h"
#include "platform/soap/XopPackage.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    // The first byte chooses a plain envelope or a multipart package with the boundary "b".
    const bool multipart = data[0] & 1;
    const QByteArray body(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    QString error;
    QByteArray xml = body;
    std::optional<brisel::soap::XopPackage> package;
    if (multipart) {
        package = brisel::soap::XopPackage::parse("multipart/related; type=\"application/xop+xml\"; boundary=\"b\"", body, &error);
        if (!package) {
            if (error.isEmpty())
                std::abort();
            return 0;
        }
        xml = package->root;
    }
    std::optional<brisel::soap::SoapMessage> msg = brisel::soap::SoapMessage::parse(xml, &error);
    if (!msg) {
        if (error.isEmpty())
            std::abort();
        return 0;
    }
    if (package) {
        error.clear();
        if (!package->resolve(msg->body, &error) && error.isEmpty())
            std::abort();
    }
    // A fault's text is masked before it is shown: the masking reads any text a server may send.
    if (msg->fault)
        (void)brisel::maskSecrets(msg->fault->text(), {QStringLiteral("Secreto#99")});
    (void)msg->body.anyTypeItems();
    return 0;
}
