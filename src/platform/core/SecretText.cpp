#include "platform/core/SecretText.h"

#include <array>

namespace brisel {

namespace {

const QString &maskText()
{
    static const QString mask = QStringLiteral("****");
    return mask;
}

bool isWord(QChar c)
{
    return c.isLetterOrNumber() || c == u'_' || c == u'-';
}

bool isQuote(QChar c)
{
    return c == u'"' || c == u'\'';
}

// Where an unquoted value ends: a connection string, a query or a list goes on there. A blank does
// not end it: "Password=Super Secreto1" is one value.
bool endsValue(QChar c)
{
    return c == u';' || c == u'&' || c == u',' || c == u'<' || c == u'>' || c == u'"' || c == u'\'' || c == u'\r' || c == u'\n';
}

// The characters of a Basic or Bearer credential (and of a JWT).
bool isTokenChar(QChar c)
{
    return c.isLetterOrNumber() || c == u'+' || c == u'/' || c == u'=' || c == u'-' || c == u'.' || c == u'_' || c == u'~';
}

bool namesSecret(QStringView key)
{
    static const std::array<QLatin1String, 7> markers{QLatin1String("pass"), QLatin1String("pwd"), QLatin1String("clave"),
                                                      QLatin1String("contrase"), QLatin1String("token"), QLatin1String("secret"),
                                                      QLatin1String("authorization")};
    for (const QLatin1String &m : markers) {
        if (key.contains(m, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

bool isAuthScheme(QStringView word)
{
    return word.compare(QLatin1String("basic"), Qt::CaseInsensitive) == 0
        || word.compare(QLatin1String("bearer"), Qt::CaseInsensitive) == 0;
}

// Builds the masked text from spans of the original: every stretch not masked is copied once.
class Masker {
public:
    explicit Masker(const QString &text) : m_text(text) { }

    /// Replaces [start, end) by the mask; spans are given in increasing order.
    void mask(qsizetype start, qsizetype end)
    {
        if (m_out.isNull())
            m_out.reserve(m_text.size());
        m_out += QStringView(m_text).sliced(m_copied, start - m_copied);
        m_out += maskText();
        m_copied = end;
    }
    qsizetype copied() const { return m_copied; }
    QString result()
    {
        if (m_out.isNull())
            return m_text;
        m_out += QStringView(m_text).sliced(m_copied);
        return m_out;
    }

private:
    const QString &m_text;
    QString m_out;
    qsizetype m_copied = 0;
};

// The end of the value that starts at `start`: a quoted one (also a JSON string written inside
// another, \"...\") up to its closing quote, any other up to its delimiter.
qsizetype valueEnd(const QString &text, qsizetype start)
{
    const qsizetype n = text.size();
    if (start < n && isQuote(text[start])) {
        const qsizetype close = text.indexOf(text[start], start + 1);
        return close < 0 ? n : close + 1;
    }
    if (start + 1 < n && text[start] == u'\\' && isQuote(text[start + 1])) {
        const QString closing = QString(u'\\') + text[start + 1];
        const qsizetype close = text.indexOf(closing, start + 2);
        return close < 0 ? n : close + 2;
    }
    // A value masked already is the mask alone, ended by a blank or a delimiter: what follows it is
    // the text's own (a message built from masked parts is masked again as it stands).
    const qsizetype after = start + maskText().size();
    if (QStringView(text).sliced(start).startsWith(maskText())) {
        const QChar c = after < n ? text[after] : QChar(u' ');
        if (c.isSpace() || endsValue(c) || isQuote(c) || c == u'\\' || c == u'}' || c == u']' || c == u')')
            return after;
    }
    qsizetype end = start;
    while (end < n && !endsValue(text[end]))
        ++end;
    // A sentence's blanks before the delimiter are not part of the value.
    while (end > start && text[end - 1].isSpace())
        --end;
    return end;
}

} // namespace

QString maskSecrets(QString text, const QStringList &secrets)
{
    for (const QString &s : secrets) {
        if (s.size() >= 3)
            text.replace(s, maskText());
    }
    // One pass: each separator looks back over its own key only and each value is read once, so the
    // work is linear in the text (a server's text may be large and is not trusted).
    Masker out(text);
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (c == u'=' || c == u':') {
            // URL user-info: scheme://user:secret@host.
            if (c == u':' && i + 2 < n && text[i + 1] == u'/' && text[i + 2] == u'/') {
                qsizetype j = i + 3;
                qsizetype colon = -1;
                while (j < n && text[j] != u'@' && text[j] != u'/' && text[j] != u'?' && text[j] != u'#' && !text[j].isSpace()
                       && !isQuote(text[j]) && text[j] != u'<' && text[j] != u'>') {
                    if (text[j] == u':' && colon < 0)
                        colon = j;
                    ++j;
                }
                if (j < n && text[j] == u'@' && colon >= 0 && colon + 1 < j) {
                    out.mask(colon + 1, j);
                    i = j;
                } else {
                    i = j - 1;
                }
                continue;
            }
            // The key: blanks, then a closing quote (JSON, a quoted name; also an escaped one), then
            // the name itself.
            qsizetype keyEnd = i;
            while (keyEnd > out.copied() && text[keyEnd - 1].isSpace())
                --keyEnd;
            if (keyEnd > out.copied() && isQuote(text[keyEnd - 1])) {
                --keyEnd;
                if (keyEnd > out.copied() && text[keyEnd - 1] == u'\\')
                    --keyEnd;
            }
            qsizetype keyStart = keyEnd;
            while (keyStart > out.copied() && isWord(text[keyStart - 1]))
                --keyStart;
            const QStringView key = QStringView(text).sliced(keyStart, keyEnd - keyStart);
            if (key.isEmpty() || !namesSecret(key))
                continue;
            qsizetype start = i + 1;
            while (start < n && text[start].isSpace() && text[start] != u'\n' && text[start] != u'\r')
                ++start;
            // "Authorization: Basic abc=": the scheme stays readable, the credential does not.
            if (key.contains(QLatin1String("authorization"), Qt::CaseInsensitive)) {
                qsizetype w = start;
                while (w < n && text[w].isLetter())
                    ++w;
                if (w < n && text[w] == u' ' && isAuthScheme(QStringView(text).sliced(start, w - start))) {
                    start = w;
                    while (start < n && text[start] == u' ')
                        ++start;
                }
            }
            const qsizetype end = valueEnd(text, start);
            if (end <= start)
                continue;
            out.mask(start, end);
            i = end - 1;
        } else if (c == u'>') {
            // <Password>value</Password>: an element whose name names a secret.
            qsizetype nameStart = i;
            while (nameStart > out.copied() && (isWord(text[nameStart - 1]) || text[nameStart - 1] == u':'))
                --nameStart;
            if (nameStart == i || nameStart == out.copied() || text[nameStart - 1] != u'<'
                || !namesSecret(QStringView(text).sliced(nameStart, i - nameStart)))
                continue;
            qsizetype end = text.indexOf(u'<', i + 1);
            if (end < 0)
                end = n;
            if (end == i + 1)
                continue;
            out.mask(i + 1, end);
            i = end - 1;
        } else if (c == u' ' && i >= 5) {
            // "Basic <credential>" and "Bearer <credential>" wherever they stand. A credential holds a
            // digit or a sign, which keeps "basic information" readable.
            qsizetype w = i;
            while (w > out.copied() && i - w < 7 && text[w - 1].isLetter())
                --w;
            if ((w > 0 && isWord(text[w - 1])) || !isAuthScheme(QStringView(text).sliced(w, i - w)))
                continue;
            qsizetype start = i;
            while (start < n && text[start] == u' ')
                ++start;
            qsizetype end = start;
            bool marked = false;
            while (end < n && isTokenChar(text[end])) {
                marked = marked || !text[end].isLetter();
                ++end;
            }
            if (end - start < 8 || !marked)
                continue;
            out.mask(start, end);
            i = end - 1;
        }
    }
    return out.result();
}

} // namespace brisel
