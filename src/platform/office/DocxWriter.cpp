/*
 * Writes a minimal Word package with libzip into a scratch file reserved by PendingFile, and moves
 * it onto the requested name only after a successful zip_close. Of the five parts, four are
 * constant and only the document part depends on the Page sizes. Every failure throws through
 * fail, and the PendingFile destructor then removes the scratch file, so the file already at that
 * name stays as it was.
 */
#include "platform/office/DocxWriter.h"

#include "platform/core/Exceptions.h"
#include "platform/office/PendingFile.h"

#include <QByteArray>
#include <QFile>
#include <vector>

#include <zip.h>

namespace brisel::office {

namespace {

// Content types cover any .rels or .xml part by extension, with overrides that mark
// word/document.xml as the main document and word/styles.xml as its styles.
const QByteArray kContentTypes = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/><Override PartName="/word/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml"/></Types>)";

// The package relationship that points the reader at word/document.xml as the office document.
const QByteArray kRels = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/></Relationships>)";

// Relationships of the document part: its target styles.xml is resolved relative to word/, so it
// names word/styles.xml.
const QByteArray kDocumentRels = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/></Relationships>)";

// Defaults for every run are Arial at w:sz 20 half-points (10 pt) in Spanish, and Normal is the
// default paragraph style.
const QByteArray kStyles = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<w:styles xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:docDefaults><w:rPrDefault><w:rPr><w:rFonts w:ascii="Arial" w:hAnsi="Arial" w:cs="Arial"/><w:sz w:val="20"/><w:lang w:val="es-ES"/></w:rPr></w:rPrDefault><w:pPrDefault/></w:docDefaults><w:style w:type="paragraph" w:default="1" w:styleId="Normal"><w:name w:val="Normal"/><w:qFormat/></w:style></w:styles>)";

QByteArray documentPart(const DocxWriter::Page &p)
{
    // Builds one empty paragraph, then the section properties. arg fills %1 to %6 in order, so the
    // default Page gives w:w="12240" w:h="15840" and margins 1417, 1701, 1417, 1701 for top,
    // right, bottom and left. The header, footer and gutter distances stay fixed.
    return QByteArray(R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><w:body><w:p/><w:sectPr>)")
        + QStringLiteral(R"(<w:pgSz w:w="%1" w:h="%2"/><w:pgMar w:top="%3" w:right="%4" w:bottom="%5" w:left="%6" w:header="708" w:footer="708" w:gutter="0"/>)")
              .arg(p.width)
              .arg(p.height)
              .arg(p.top)
              .arg(p.right)
              .arg(p.bottom)
              .arg(p.left)
              .toLatin1()
        + "</w:sectPr></w:body></w:document>";
}

[[noreturn]] void fail(const QString &path, const QString &why)
{
    throw Exception(QStringLiteral("No se pudo escribir el documento \"%1\": %2").arg(path, why));
}

} // namespace

void DocxWriter::writeEmpty(const QString &path, const Page &page)
{
    PendingFile pending(path);
    int error = 0;
    const QByteArray local = QFile::encodeName(pending.path());
    // ZIP_TRUNCATE is needed because PendingFile has already created the scratch file, so the
    // archive must start over it rather than open it.
    zip_t *zip = zip_open(local.constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!zip) {
        zip_error_t ze;
        // zip_open reports only an error code, which is turned into text through a zip_error_t.
        zip_error_init_with_code(&ze, error);
        const QString why = QString::fromLocal8Bit(zip_error_strerror(&ze));
        zip_error_fini(&ze);
        fail(path, why);
    }
    // The buffers must live until zip_close writes them.
    const std::vector<std::pair<const char *, QByteArray>> parts{{"[Content_Types].xml", kContentTypes},
                                                                 {"_rels/.rels", kRels},
                                                                 {"word/document.xml", documentPart(page)},
                                                                 {"word/styles.xml", kStyles},
                                                                 {"word/_rels/document.xml.rels", kDocumentRels}};
    for (const auto &[name, data] : parts) {
        zip_source_t *src = zip_source_buffer(zip, data.constData(), zip_uint64_t(data.size()), 0);
        if (!src || zip_file_add(zip, name, src, ZIP_FL_ENC_UTF_8) < 0) {
            // A source that zip_file_add refused is still the caller's to free.
            if (src)
                zip_source_free(src);
            const QString why = QString::fromLocal8Bit(zip_strerror(zip));
            // Closes the archive without writing anything, before fail throws.
            zip_discard(zip);
            fail(path, why);
        }
    }
    // The archive is only written out here. A failed close leaves it open, so it is discarded as
    // well.
    if (zip_close(zip) != 0) {
        const QString why = QString::fromLocal8Bit(zip_strerror(zip));
        zip_discard(zip);
        fail(path, why);
    }
    // Reached only when every part was written; this moves the scratch file onto path.
    pending.commit();
}

} // namespace brisel::office
