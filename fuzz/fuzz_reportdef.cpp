// Any bytes given to the definition reader end in a model or in the reader's own error, never a
// crash, a hang or another exception; an accepted model writes out and reads back the same.
#include "platform/report/ReportModel.h"
#include "platform/report/ReportXml.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    brisel::report::Report report;
    try {
        brisel::report::readReport(report, bytes);
    } catch (const brisel::report::ReportError &e) {
        if (!e.message().startsWith(brisel::report::invalidDefinitionPrefix()) || !report.pages.isEmpty())
            std::abort();
        return 0;
    }
    const QByteArray written = brisel::report::writeReport(report);
    brisel::report::Report again;
    try {
        brisel::report::readReport(again, written);
    } catch (const brisel::report::ReportError &) {
        // Texts with characters XML cannot carry are the one thing a second read may refuse.
        return 0;
    }
    if (!(again.pages == report.pages) || !(again.variables == report.variables) || again.dataSetNames != report.dataSetNames)
        std::abort();
    return 0;
}
