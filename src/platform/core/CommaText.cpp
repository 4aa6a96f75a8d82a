/*
 * Turns a list of strings into one comma-separated line and back. toCommaText double-quotes any
 * item that is empty or holds a character up to space, a comma or a double quote, doubling its
 * inner quotes, then joins the items with commas. fromCommaText scans in one pass: it skips
 * leading blanks, reads one quoted or bare item, skips blanks, and takes at most one comma with
 * the blanks after it. Scanning stops at the end of the text or at a NUL character between items.
 */
#include "platform/core/CommaText.h"

#include "platform/core/Exceptions.h"

namespace brisel {

namespace {

bool isBlank(QChar c)
{
    // NUL (code 0) is not counted as a blank, so the reader's outer loop stops at it instead of
    // skipping past it.
    return c.unicode() >= 1 && c.unicode() <= ' ';
}

bool needsQuotes(const QString &s)
{
    // An empty item must be quoted: {""} is written as "" and reads back as one empty item, while
    // an empty text reads back as no items at all.
    if (s.isEmpty())
        return true;
    for (QChar c : s) {
        if (c.unicode() <= ' ' || c == QLatin1Char(',') || c == QLatin1Char('"'))
            return true;
    }
    return false;
}

} // namespace

QString toCommaText(const QStringList &items)
{
    QStringList out;
    out.reserve(items.size());
    for (const QString &s : items) {
        // For example, a"b becomes "a""b" and "x y" becomes "x y" in quotes, while abc is written
        // bare.
        if (needsQuotes(s))
            out.append(QLatin1Char('"') + QString(s).replace(QLatin1String("\""), QLatin1String("\"\"")) + QLatin1Char('"'));
        else
            out.append(s);
    }
    return out.join(QLatin1Char(','));
}

QStringList fromCommaText(const QString &text)
{
    // The length is checked before any scanning, so an oversized text costs no parsing.
    if (text.size() > kMaxCommaTextLength)
        throw ConvertError(QStringLiteral("Lista separada por comas demasiado larga (%1 caracteres).").arg(text.size()));
    QStringList out;
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n && isBlank(text.at(i)))
        ++i;
    while (i < n && text.at(i).unicode() != 0) {
        QString item;
        if (text.at(i) == QLatin1Char('"')) {
            ++i;
            while (i < n) {
                if (text.at(i) == QLatin1Char('"')) {
                    // Inside quotes a doubled quote is one literal quote: "a""b" gives a"b.
                    if (i + 1 < n && text.at(i + 1) == QLatin1Char('"')) {
                        item += QLatin1Char('"');
                        i += 2;
                        continue;
                    }
                    // A single quote closes the item. Text that follows it without a comma, as in
                    // "a"b, is read as a separate item.
                    ++i;
                    break;
                }
                item += text.at(i++);
            }
        } else {
            const qsizetype start = i;
            // A bare item ends at a comma or at any character up to space, including NUL.
            while (i < n && text.at(i).unicode() > ' ' && text.at(i) != QLatin1Char(','))
                ++i;
            item = text.mid(start, i - start);
        }
        out.append(item);
        while (i < n && isBlank(text.at(i)))
            ++i;
        if (i < n && text.at(i) == QLatin1Char(',')) {
            // Only a comma that is the last character adds an empty item: "a," gives {a, ""}, but
            // "a, " gives just {a}.
            if (i + 1 >= n)
                out.append(QString());
            // Only one comma is consumed here, so in "a,,b" the second comma is read as an empty
            // bare item.
            do
                ++i;
            while (i < n && isBlank(text.at(i)));
        }
    }
    return out;
}

} // namespace brisel
