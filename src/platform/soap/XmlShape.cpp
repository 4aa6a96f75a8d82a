/*
 * Scans XML once, as UTF-8 bytes or as UTF-16, counting start tags and the '=' signs outside
 * quoted values in each, and returns a message as soon as either count passes its limit. Units
 * wraps either view so that one template reads code units by index and finds ASCII characters in
 * both. check jumps from each '<' to the next, passing over comments, CDATA sections, processing
 * instructions, declarations and end tags without counting them. A limit of zero or below turns
 * its count off.
 */
#include "platform/soap/XmlShape.h"

#include <cstring>
#include <type_traits>

namespace brisel::soap {

namespace {

// Widening through uchar keeps the bytes of multibyte UTF-8 sequences above 127, so they never
// equal an ASCII character the scan looks for.
inline char16_t unit(char c) { return char16_t(uchar(c)); }
inline char16_t unit(QChar c) { return c.unicode(); }

// The text as code units, so one scan serves bytes (UTF-8) and UTF-16 alike: every character the
// scan looks for is ASCII.
template <typename View>
struct Units {
    View text;
    qsizetype size() const { return text.size(); }
    char16_t operator[](qsizetype i) const { return unit(text[i]); }

    // Long texts (a file in base64) are passed over by the library's own search.
    qsizetype find(char16_t c, qsizetype from) const
    {
        // A start at or past the end finds nothing, which also keeps memchr from being given a
        // negative length.
        if (from >= size())
            return -1;
        if constexpr (std::is_same_v<View, QByteArrayView>) {
            const void *at = std::memchr(text.data() + from, int(c), size_t(size() - from));
            return at ? qsizetype(static_cast<const char *>(at) - text.data()) : -1;
        } else {
            return text.indexOf(QChar(c), from);
        }
    }
    bool startsAt(qsizetype at, const char *literal) const
    {
        const qsizetype len = qsizetype(std::strlen(literal));
        // Too few units left means no match, so the comparison below never reads past the end.
        if (at + len > size())
            return false;
        for (qsizetype k = 0; k < len; ++k) {
            if ((*this)[at + k] != char16_t(literal[k]))
                return false;
        }
        return true;
    }
    /// The position after the next `terminator` (whose first character does not repeat in it).
    qsizetype after(qsizetype from, const char *terminator) const
    {
        const char16_t first = char16_t(terminator[0]);
        for (qsizetype i = find(first, from); i >= 0; i = find(first, i + 1)) {
            if (startsAt(i, terminator))
                return i + qsizetype(std::strlen(terminator));
        }
        // An unterminated comment, CDATA section or instruction swallows the rest of the text,
        // which ends the scan with nothing inside it counted.
        return size();
    }
};

template <typename View>
QString check(View view, const XmlLimits &limits)
{
    const Units<View> text{view};
    const qsizetype n = text.size();
    qint64 elements = 0;
    qsizetype i = 0;
    while (i < n) {
        const qsizetype lt = text.find(u'<', i);
        if (lt < 0)
            break;
        const qsizetype j = lt + 1;
        if (text.startsAt(j, "!--")) {
            i = text.after(j + 3, "-->");
            continue;
        }
        if (text.startsAt(j, "![CDATA[")) {
            i = text.after(j + 8, "]]>");
            continue;
        }
        if (text.startsAt(j, "?")) {
            i = text.after(j + 1, "?>");
            continue;
        }
        if (text.startsAt(j, "!") || text.startsAt(j, "/")) {
            const qsizetype gt = text.find(u'>', j);
            i = gt < 0 ? n : gt + 1;
            continue;
        }
        // The count includes the root, so maxElements 3 lets `<a><b/><c/></a>` through and refuses
        // a fourth start tag; with the limit off nothing is counted.
        if (limits.maxElements > 0 && ++elements > limits.maxElements)
            return QStringLiteral("el documento tiene más de %1 elementos").arg(limits.maxElements);
        int attributes = 0;
        char16_t quote = 0;
        qsizetype k = j;
        for (; k < n; ++k) {
            const char16_t c = text[k];
            // Inside a quoted value nothing counts, so `<a x="1>2" y='='>` has two attributes and
            // its tag ends at the last '>'.
            if (quote) {
                if (c == quote)
                    quote = 0;
            } else if (c == u'"' || c == u'\'') {
                quote = c;
            } else if (c == u'=') {
                if (limits.maxAttributes > 0 && ++attributes > limits.maxAttributes)
                    return QStringLiteral("un elemento tiene más de %1 atributos").arg(limits.maxAttributes);
            } else if (c == u'>') {
                break;
            }
        }
        // A tag that never closes leaves k at n, which ends the outer loop.
        i = k + 1;
    }
    return {};
}

} // namespace

QString xmlShapeError(QByteArrayView xml, const XmlLimits &limits)
{
    return check(xml, limits);
}

QString xmlShapeError(QStringView xml, const XmlLimits &limits)
{
    return check(xml, limits);
}

} // namespace brisel::soap
