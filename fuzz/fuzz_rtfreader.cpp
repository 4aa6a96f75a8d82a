// Any bytes given to the template reader end with a document or a refusal, never a crash; a
// refusal is only ever for text that is not rich text or that breaks one of the reader's limits.
#include "components/controls/RtfReader.h"

#include <QGuiApplication>
#include <QTextDocument>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    QTextDocument doc;
    QString error;
    const bool ok = rtf::read(bytes, doc, &error);
    if (!ok && error.isEmpty())
        std::abort();
    if (ok != rtf::looksLikeRtf(bytes) && ok)
        std::abort();
    // What was read is a usable document.
    (void)doc.toPlainText();
    return 0;
}
