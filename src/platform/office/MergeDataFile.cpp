/*
 * Streams the merge data file through a byte buffer. add encodes each value to UTF-8 straight into
 * the buffer with a trailing TAB. endLine adds CR LF and flushes to the scratch file once kChunk
 * bytes are gathered. commit writes the rest and hands the file to PendingFile for the move;
 * without commit, the member destructors close the file and then remove the scratch file.
 */
#include "platform/office/MergeDataFile.h"

#include "platform/core/Exceptions.h"

namespace brisel::office {

namespace {

/// Bytes gathered before they go to the file.
constexpr qsizetype kChunk = 256 * 1024;

} // namespace

// m_pending is declared first, so the scratch file exists before m_file opens its path.
MergeDataFile::MergeDataFile(const QString &path) : m_pending(path), m_file(m_pending.path())
{
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw Exception(QStringLiteral("No se pudo crear el archivo %1: %2").arg(m_pending.target(), m_file.errorString()));
    m_buffer.reserve(kChunk + 4096);
    m_buffer += "\xEF\xBB\xBF";
}

MergeDataFile::~MergeDataFile() = default;

void MergeDataFile::add(const QString &text)
{
    // Encoded straight into the buffer: three bytes per UTF-16 unit at most, and the TAB.
    const qsizetype n = text.size();
    const qsizetype at = m_buffer.size();
    // The worst case is sized first. For "año", n is 3, so the buffer grows by 10 bytes; 5 are
    // used (1 + 2 + 1 and the TAB), and the resize at the end drops the rest.
    m_buffer.resize(at + n * 3 + 1);
    char *out = m_buffer.data() + at;
    const char16_t *p = reinterpret_cast<const char16_t *>(text.utf16());
    const char16_t *const end = p + n;
    while (p < end) {
        const char16_t c = *p++;
        if (c < 0x80) {
            *out++ = (c == u'\t' || c == u'\r' || c == u'\n') ? ' ' : char(c);
        } else if (c < 0x800) {
            *out++ = char(0xC0 | (c >> 6));
            *out++ = char(0x80 | (c & 0x3F));
        } else if (QChar::isHighSurrogate(c) && p < end && QChar::isLowSurrogate(*p)) {
            // A valid pair of two units becomes four bytes, within the six reserved for it.
            const char32_t u = QChar::surrogateToUcs4(c, *p++);
            *out++ = char(0xF0 | (u >> 18));
            *out++ = char(0x80 | ((u >> 12) & 0x3F));
            *out++ = char(0x80 | ((u >> 6) & 0x3F));
            *out++ = char(0x80 | (u & 0x3F));
        } else {
            const char16_t v = QChar::isSurrogate(c) ? char16_t(0xFFFD) : c; // a lone half cannot be encoded
            *out++ = char(0xE0 | (v >> 12));
            *out++ = char(0x80 | ((v >> 6) & 0x3F));
            *out++ = char(0x80 | (v & 0x3F));
        }
    }
    *out++ = '\t';
    m_buffer.resize(out - m_buffer.constData());
}

void MergeDataFile::endLine()
{
    m_buffer += "\r\n";
    if (m_buffer.size() >= kChunk)
        flush();
}

void MergeDataFile::writeLine(const QStringList &texts)
{
    for (const QString &t : texts)
        add(t);
    endLine();
}

void MergeDataFile::flush()
{
    if (m_buffer.isEmpty())
        return;
    // A short write throws with the buffer kept, and the scratch file is removed when the object
    // is destroyed.
    if (m_file.write(m_buffer) != m_buffer.size())
        throw Exception(QStringLiteral("No se pudo escribir el archivo %1: %2").arg(m_pending.target(), m_file.errorString()));
    m_buffer.resize(0);
    if (m_buffer.capacity() < kChunk)
        m_buffer.reserve(kChunk + 4096);
}

void MergeDataFile::commit()
{
    flush();
    // Pushes QFile's own buffer to the system before the close and the rename, so a late write
    // error still throws here.
    if (!m_file.flush())
        throw Exception(QStringLiteral("No se pudo escribir el archivo %1: %2").arg(m_pending.target(), m_file.errorString()));
    m_file.close();
    m_pending.commit();
}

} // namespace brisel::office
