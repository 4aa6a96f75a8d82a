/*
 * Turns RTF bytes into the contents of a QTextDocument, and also detects RTF and decodes code page
 * 1252 bytes. A Reader walks the bytes once, keeping a State for the current group that is copied
 * onto a stack at each "{" and restored at each "}", so formatting set inside a group ends with
 * it. Control words change that state or emit characters, and plain characters gather in a pending
 * string. flush writes that string through one cursor in the current format, which is why every
 * formatting change flushes first. Font and colour tables fill lookups that charFormat reads, and
 * nesting depth, word length, number length, table sizes and input size are all bounded.
 */
#include "components/controls/RtfReader.h"

#include <QColor>
#include <QHash>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QVector>

namespace rtf {

namespace {

// Code page 1252 from 0x80 to 0x9F; the rest of the page is Latin-1.
const char16_t kCp1252High[32] = {
    0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD,
    0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178,
};

// Maps one byte to a character: with cp1252 on, bytes 0x80 to 0x9F index the table at b - 0x80
// (0x85 reads entry 5); every other byte becomes the code point of the same value, so 0xE9 gives
// U+00E9.
QChar ansiChar(uchar b, bool cp1252)
{
    if (cp1252 && b >= 0x80 && b <= 0x9F)
        return QChar(kCp1252High[b - 0x80]);
    return QChar(b);
}

// Where characters go: Text to the document, FontTable to the current font name, ColorTable only
// to count ";" separators, Skip nowhere.
enum class Dest { Text, FontTable, ColorTable, Skip };

struct State {
    Dest dest = Dest::Text;
    bool bold = false, italic = false, underline = false;
    int font = -1;
    // Font size in half points; the default 24 becomes 12 points in charFormat.
    int halfPoints = 24;
    int colour = 0;
    int align = 0; // 0 left, 1 centre, 2 right, 3 justified
    int uc = 1;
};

// Destinations whose text is not part of the document.
bool skippedDestination(const QByteArray &word)
{
    static const QByteArray words[] = {"stylesheet", "info", "pict", "object", "header", "headerl", "headerr", "headerf", "footer",
                                       "footerl", "footerr", "footerf", "footnote", "filetbl", "revtbl", "listtable", "listoverridetable",
                                       "themedata", "colorschememapping", "latentstyles", "datastore", "xmlnstbl", "rsidtbl", "generator",
                                       "shp", "shppict", "nonshppict", "fldinst", "bkmkstart", "bkmkend", "annotation", "atnid", "atnauthor",
                                       "template", "userprops", "docvar", "pgdsctbl", "mmathPr", "falt", "panose", "fcharset_", "objdata"};
    // A linear search over the list; a word not listed is treated as ordinary text or formatting.
    for (const QByteArray &w : words) {
        if (w == word)
            return true;
    }
    return false;
}

// Holds a reference to the input bytes, so the data must outlive the reader; read() keeps both on
// its own stack frame.
class Reader {
public:
    Reader(const QByteArray &data, QTextDocument &doc) : m_data(data), m_cursor(&doc) {}

    bool run(QString *error)
    {
        qsizetype i = 0;
        while (i < m_data.size() && (m_data[i] == ' ' || m_data[i] == '\r' || m_data[i] == '\n' || m_data[i] == '\t'))
            ++i;
        // Leading blanks are skipped first, the same way looksLikeRtf does, so both accept the
        // same inputs.
        if (!m_data.mid(i, 5).startsWith("{\\rtf"))
            return fail(error, QStringLiteral("not rich text"));
        m_pos = i;
        m_stack.reserve(16);
        while (m_pos < m_data.size()) {
            const char c = m_data[m_pos];
            if (c == '{') {
                ++m_pos;
                if (m_stack.size() >= kMaxDepth)
                    return fail(error, QStringLiteral("groups nested too deep"));
                // A copy of the current state is pushed, and m_groupStart lets a "\*" that comes
                // right after this brace mark the group as skipped.
                m_stack.push_back(m_state);
                m_groupStart = true;
                continue;
            }
            if (c == '}') {
                ++m_pos;
                // Pending text is written before the state is restored, so it keeps the format of
                // the group it was typed in; a closing brace also ends a font-table entry.
                flush();
                if (m_state.dest == Dest::FontTable)
                    endFontEntry();
                // A "}" with no open group left stops reading, and any bytes after it are ignored.
                if (m_stack.isEmpty())
                    break; // end of the document's group
                m_state = m_stack.takeLast();
                m_groupStart = false;
                continue;
            }
            if (c == '\\') {
                if (!controlWord(error))
                    return false;
                m_groupStart = false;
                continue;
            }
            m_groupStart = false;
            ++m_pos;
            // Raw line ends are not text in RTF; paragraphs come only from \par and similar words.
            if (c == '\r' || c == '\n')
                continue;
            if (m_skipChars > 0) {
                --m_skipChars;
                continue;
            }
            addChar(ansiChar(uchar(c), m_cp1252));
        }
        flush();
        return true;
    }

private:
    static bool fail(QString *error, const QString &text)
    {
        if (error)
            *error = text;
        return false;
    }

    bool controlWord(QString *error)
    {
        ++m_pos; // the backslash
        if (m_pos >= m_data.size())
            return true;
        const char c = m_data[m_pos];
        // A non-letter after the backslash is a one-character control symbol.
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) {
            ++m_pos;
            controlSymbol(c);
            return true;
        }
        const qsizetype start = m_pos;
        while (m_pos < m_data.size() && ((m_data[m_pos] >= 'a' && m_data[m_pos] <= 'z') || (m_data[m_pos] >= 'A' && m_data[m_pos] <= 'Z'))) {
            // A word of up to 33 letters is read; a 34th letter fails the whole read.
            if (m_pos - start > 32)
                return fail(error, QStringLiteral("control word too long"));
            ++m_pos;
        }
        const QByteArray word = m_data.mid(start, m_pos - start);
        bool hasParam = false;
        bool negative = false;
        qint64 param = 0;
        if (m_pos < m_data.size() && m_data[m_pos] == '-') {
            negative = true;
            ++m_pos;
        }
        const qsizetype digits = m_pos;
        while (m_pos < m_data.size() && m_data[m_pos] >= '0' && m_data[m_pos] <= '9') {
            // At most nine digits are accepted, so 999999999 is the largest value; a "-" with no
            // digits leaves hasParam false.
            if (m_pos - digits >= 9)
                return fail(error, QStringLiteral("number too long"));
            param = param * 10 + (m_data[m_pos] - '0');
            hasParam = true;
            ++m_pos;
        }
        if (negative)
            param = -param;
        if (m_pos < m_data.size() && m_data[m_pos] == ' ')
            ++m_pos; // the delimiter belongs to the word
        apply(word, hasParam, int(param)); // nine digits at most, so within 32 bits
        return true;
    }

    void controlSymbol(char c)
    {
        switch (c) {
        case '\\':
        case '{':
        case '}':
            textChar(QLatin1Char(c));
            break;
        case '~':
            textChar(QChar(0x00A0));
            break;
        case '_':
            textChar(QChar(0x2011));
            break;
        case '-':
            break; // an optional hyphen
        case '*':
            // "\*" only marks a skipped destination right after "{"; anywhere else it has no
            // effect.
            if (m_groupStart)
                m_state.dest = Dest::Skip; // a destination this reader may not know
            break;
        case '\'': {
            // "\'hh" needs two more bytes; when they are not hex they are still consumed and
            // dropped, and when fewer than two remain nothing is consumed.
            if (m_pos + 2 <= m_data.size()) {
                bool ok = false;
                const uint b = QByteArray(m_data.constData() + m_pos, 2).toUInt(&ok, 16);
                m_pos += 2;
                if (ok)
                    textChar(ansiChar(uchar(b), m_cp1252));
            }
            break;
        }
        case '\r':
        case '\n':
            paragraph(); // "\" then a line end is a paragraph mark
            break;
        default:
            break;
        }
    }

    // A character from an escape: counts against the characters a \u asked to skip.
    void textChar(QChar ch)
    {
        if (m_skipChars > 0) {
            --m_skipChars;
            return;
        }
        addChar(ch);
    }

    void addChar(QChar ch)
    {
        // In the colour table only ";" matters, and in a skipped destination every character is
        // dropped.
        if (m_state.dest == Dest::Text)
            m_pending.append(ch);
        else if (m_state.dest == Dest::FontTable)
            m_fontName.append(ch);
        else if (m_state.dest == Dest::ColorTable && ch == QLatin1Char(';'))
            colourSeparator();
    }

    void apply(const QByteArray &w, bool hasParam, int p)
    {
        // Inside a skipped destination every control word is ignored, including nested
        // destinations, until the group that began it closes.
        if (m_state.dest == Dest::Skip)
            return;
        // Destinations.
        if (w == "fonttbl") {
            m_state.dest = Dest::FontTable;
            return;
        }
        if (w == "colortbl") {
            m_state.dest = Dest::ColorTable;
            m_colours.clear();
            m_r = m_g = m_b = 0;
            m_colourSet = false;
            return;
        }
        if (skippedDestination(w)) {
            // Text gathered before a skipped destination begins is written first, in the format it
            // was typed in.
            flush();
            m_state.dest = Dest::Skip;
            return;
        }
        if (m_state.dest == Dest::ColorTable) {
            if (w == "red") { m_r = p; m_colourSet = true; }
            else if (w == "green") { m_g = p; m_colourSet = true; }
            else if (w == "blue") { m_b = p; m_colourSet = true; }
            return;
        }
        if (m_state.dest == Dest::FontTable) {
            // Each \fN in the font table closes the previous entry and starts a new one for index
            // N.
            if (w == "f") {
                endFontEntry();
                m_fontIndex = p;
            }
            return;
        }
        // Document-wide settings.
        if (w == "ansicpg") {
            // Any other code page turns the table off, and high bytes are then read as Latin-1.
            m_cp1252 = (p == 1252);
            return;
        }
        if (w == "u") {
            int code = p < 0 ? p + 65536 : p;
            textChar(QChar(char16_t(code)));
            m_skipChars = m_state.uc;
            return;
        }
        if (w == "uc") {
            m_state.uc = qBound(0, p, 8);
            return;
        }
        if (w == "par" || w == "sect" || w == "page") {
            paragraph();
            return;
        }
        if (w == "line") {
            textChar(QChar(QChar::LineSeparator));
            return;
        }
        // Table cells become tabs and table rows become paragraphs, so a table is flattened into
        // tab-separated lines.
        if (w == "tab" || w == "cell") {
            textChar(QLatin1Char('\t'));
            return;
        }
        if (w == "row") {
            paragraph();
            return;
        }
        if (w == "emdash") { textChar(QChar(0x2014)); return; }
        if (w == "endash") { textChar(QChar(0x2013)); return; }
        if (w == "bullet") { textChar(QChar(0x2022)); return; }
        if (w == "lquote") { textChar(QChar(0x2018)); return; }
        if (w == "rquote") { textChar(QChar(0x2019)); return; }
        if (w == "ldblquote") { textChar(QChar(0x201C)); return; }
        if (w == "rdblquote") { textChar(QChar(0x201D)); return; }

        // Character and paragraph formatting: pending text keeps the format it was typed in.
        const bool on = !hasParam || p != 0;
        if (w == "b") { flush(); m_state.bold = on; }
        else if (w == "i") { flush(); m_state.italic = on; }
        else if (w == "ul") { flush(); m_state.underline = on; }
        else if (w == "ulnone") { flush(); m_state.underline = false; }
        else if (w == "fs") { flush(); m_state.halfPoints = hasParam && p > 0 ? qMin(p, 2000) : 24; }
        else if (w == "f") { flush(); m_state.font = p; }
        else if (w == "cf") { flush(); m_state.colour = p; }
        else if (w == "plain") { flush(); const int uc = m_state.uc; const Dest d = m_state.dest; const int a = m_state.align; m_state = State{}; m_state.uc = uc; m_state.dest = d; m_state.align = a; }
        else if (w == "pard") { m_state.align = 0; }
        else if (w == "ql") { m_state.align = 0; }
        else if (w == "qc") { m_state.align = 1; }
        else if (w == "qr") { m_state.align = 2; }
        else if (w == "qj") { m_state.align = 3; }
    }

    // The name is trimmed and one trailing ";" is removed. Empty names are dropped, as are entries
    // once 4096 fonts are stored, and a repeated index is replaced by the later name.
    void endFontEntry()
    {
        if (m_fontIndex >= 0) {
            QString name = m_fontName.trimmed();
            if (name.endsWith(QLatin1Char(';')))
                name.chop(1);
            if (!name.isEmpty() && m_fonts.size() < 4096)
                m_fonts.insert(m_fontIndex, name.trimmed());
        }
        m_fontIndex = -1;
        m_fontName.clear();
    }

    // The font is set only when its index is in the table. Colour 0 and empty entries keep the
    // default colour, and \cf2 uses the third entry.
    QTextCharFormat charFormat() const
    {
        QTextCharFormat f;
        f.setFontWeight(m_state.bold ? QFont::Bold : QFont::Normal);
        f.setFontItalic(m_state.italic);
        f.setFontUnderline(m_state.underline);
        f.setFontPointSize(m_state.halfPoints / 2.0);
        if (const auto it = m_fonts.constFind(m_state.font); it != m_fonts.constEnd())
            f.setFontFamilies({*it});
        if (m_state.colour > 0 && m_state.colour < m_colours.size() && m_colours.at(m_state.colour).isValid())
            f.setForeground(m_colours.at(m_state.colour));
        return f;
    }

    void flush()
    {
        if (m_pending.isEmpty())
            return;
        // The first text of a block fixes that block's alignment.
        if (!m_blockStarted)
            startBlock();
        m_cursor.insertText(m_pending, charFormat());
        m_pending.clear();
    }

    void startBlock()
    {
        QTextBlockFormat bf = m_cursor.blockFormat();
        static const Qt::Alignment aligns[] = {Qt::AlignLeft, Qt::AlignHCenter, Qt::AlignRight, Qt::AlignJustify};
        // The index is always 0..3, because only \pard and \ql to \qj set it.
        bf.setAlignment(aligns[m_state.align]);
        m_cursor.setBlockFormat(bf);
        m_blockStarted = true;
    }

    void paragraph()
    {
        // Paragraph marks inside tables or skipped groups are ignored.
        if (m_state.dest != Dest::Text)
            return;
        flush();
        if (!m_blockStarted)
            startBlock();
        // The new block starts with a default block format; startBlock sets its alignment when its
        // first text or paragraph mark arrives.
        m_cursor.insertBlock(QTextBlockFormat(), charFormat());
        m_blockStarted = false;
    }

    // The colour table's ";" ends an entry; an entry without values is the default colour.
    void colourSeparator()
    {
        // Components are clamped to 0..255, and at most 4096 entries are kept.
        if (m_colours.size() < 4096)
            m_colours.append(m_colourSet ? QColor(qBound(0, m_r, 255), qBound(0, m_g, 255), qBound(0, m_b, 255)) : QColor());
        m_r = m_g = m_b = 0;
        m_colourSet = false;
    }

private:
    const QByteArray &m_data;
    QTextCursor m_cursor;
    qsizetype m_pos = 0;
    State m_state;
    QVector<State> m_stack;
    bool m_groupStart = false;
    // On by default; only an \ansicpg naming another code page turns it off.
    bool m_cp1252 = true;
    int m_skipChars = 0;
    QString m_pending;
    bool m_blockStarted = false;
    QHash<int, QString> m_fonts;
    int m_fontIndex = -1;
    QString m_fontName;
    QVector<QColor> m_colours;
    int m_r = 0, m_g = 0, m_b = 0;
    bool m_colourSet = false;
};

} // namespace

bool looksLikeRtf(const QByteArray &data)
{
    qsizetype i = 0;
    while (i < data.size() && (data[i] == ' ' || data[i] == '\r' || data[i] == '\n' || data[i] == '\t'))
        ++i;
    // Only the first five bytes after the blanks are compared, so anything may follow "{\rtf".
    return data.mid(i, 5) == "{\\rtf";
}

bool read(const QByteArray &data, QTextDocument &doc, QString *error)
{
    // The document is cleared first, so a failed read still leaves it changed: empty when the
    // input is too large, or holding what was read before a parse error.
    doc.clear();
    if (data.size() > kMaxInput) {
        if (error)
            *error = QStringLiteral("template too large");
        return false;
    }
    Reader reader(data, doc);
    return reader.run(error);
}

QString fromCp1252(const QByteArray &bytes)
{
    // One character per byte, so the output is as long as the input and decoding never fails.
    QString out(bytes.size(), Qt::Uninitialized);
    QChar *o = out.data();
    for (char b : bytes)
        *o++ = ansiChar(uchar(b), true);
    return out;
}

} // namespace rtf
