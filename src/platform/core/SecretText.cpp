#include "platform/core/SecretText.h"

#include <array>

namespace brisel {

namespace {

bool isWord(QChar c)
{
    return c.isLetterOrNumber() || c == u'_';
}

// Where an unquoted value ends: a connection string, a query or a sentence goes on there.
bool endsValue(QChar c)
{
    return c.isSpace() || c == u';' || c == u'&' || c == u',' || c == u'<' || c == u'>' || c == u'"' || c == u'\'';
}

bool namesSecret(QStringView key)
{
    static const std::array<QLatin1String, 6> markers{QLatin1String("pass"), QLatin1String("pwd"), QLatin1String("clave"),
                                                      QLatin1String("contrase"), QLatin1String("token"), QLatin1String("secret")};
    for (const QLatin1String &m : markers) {
        if (key.contains(m, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

} // namespace

QString maskSecrets(QString text, const QStringList &secrets)
{
    static const QString mask = QStringLiteral("****");
    for (const QString &s : secrets) {
        if (s.size() >= 3)
            text.replace(s, mask);
    }
    // One pass: each "=" or ":" looks back over its own key only, so the work is linear in the text
    // (a server's text may be large and is not trusted).
    QString out;
    out.reserve(text.size());
    qsizetype copied = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != u'=' && text[i] != u':')
            continue;
        qsizetype keyEnd = i;
        while (keyEnd > copied && text[keyEnd - 1].isSpace())
            --keyEnd;
        qsizetype keyStart = keyEnd;
        while (keyStart > copied && isWord(text[keyStart - 1]))
            --keyStart;
        if (keyStart == keyEnd || !namesSecret(QStringView(text).sliced(keyStart, keyEnd - keyStart)))
            continue;
        qsizetype start = i + 1;
        while (start < text.size() && text[start].isSpace() && text[start] != u'\n')
            ++start;
        qsizetype end = start;
        if (start < text.size() && (text[start] == u'"' || text[start] == u'\'')) {
            const qsizetype close = text.indexOf(text[start], start + 1);
            end = close < 0 ? text.size() : close + 1;
        } else {
            while (end < text.size() && !endsValue(text[end]))
                ++end;
        }
        if (end == start)
            continue;
        out += QStringView(text).sliced(copied, start - copied);
        out += mask;
        copied = end;
        i = end - 1;
    }
    if (copied == 0)
        return text;
    out += QStringView(text).sliced(copied);
    return out;
}

} // namespace brisel
