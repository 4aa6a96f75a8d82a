/*
 * Turns the parameter text of web links into three-digit groups and back, and rewrites a link's
 * parameters for one record. scrambleUrlParams and unscrambleUrlParams undo each other for texts
 * of at most kUrlScramblerMaxLength characters that do not hold kTerminator. rewriteWebLink
 * unscrambles the text after "K=", edits it and scrambles it again, so the scrambler's checks also
 * apply to the rewritten link.
 */
#include "components/controls/UrlScrambler.h"

#include "platform/core/Exceptions.h"

#include <QList>
#include <QStringList>

namespace brisel {

namespace {

const QChar kTerminator = QLatin1Char('~');

[[noreturn]] void tooLong()
{
    throw Exception(QStringLiteral("Los parámetros del vínculo superan los %1 caracteres permitidos.").arg(kUrlScramblerMaxLength));
}

[[noreturn]] void holdsTerminator()
{
    throw Exception(QStringLiteral("Los parámetros del vínculo no pueden contener el carácter \"~\"."));
}

} // namespace

QString scrambleUrlParams(const QString &text)
{
    if (text.size() > kUrlScramblerMaxLength)
        tooLong();
    if (text.contains(kTerminator))
        holdsTerminator();
    const qsizetype n = text.size();
    QList<int> groups(n);
    qsizetype front = 0;
    qsizetype back = n - 1;
    // For "abc": i = 0 puts 'a' (197) in the last slot, i = 1 puts 'b' (198) in the first, and i =
    // 2 puts 'c' (199) in the middle, giving "198199197".
    for (qsizetype i = 0; i < n; ++i) {
        // Each code is at least the offset, 100, so it always takes at least three digits; codes
        // above 999 are the only ones that need a check.
        const int code = text.at(i).unicode() + kUrlScramblerOffset;
        if (code > 999)
            throw Exception(QStringLiteral("Los parámetros del vínculo contienen el carácter \"%1\", que no se puede enviar.").arg(text.at(i)));
        // 1-based odd positions (i even) fill from the back, even ones from the front
        if (i % 2 == 1)
            groups[front++] = code;
        else
            groups[back--] = code;
    }
    QString out;
    out.reserve(n * 3);
    for (int g : groups)
        out += QString::number(g);
    return out;
}

QString unscrambleUrlParams(const QString &digits)
{
    if (digits.size() % 3 != 0)
        throw ConvertError(QStringLiteral("'%1' no es un texto de parámetros válido").arg(digits));
    const qsizetype n = digits.size() / 3;
    if (n > kUrlScramblerMaxLength)
        tooLong();
    QList<QChar> groups;
    groups.reserve(n);
    for (qsizetype g = 0; g < n; ++g) {
        int v = 0;
        for (qsizetype k = 0; k < 3; ++k) {
            const QChar c = digits.at(g * 3 + k);
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                throw ConvertError(QStringLiteral("'%1' no es un texto de parámetros válido").arg(digits));
            v = v * 10 + (c.unicode() - '0');
        }
        // Groups below the offset stand for no character. Any group from 100 to 999 is accepted,
        // so 999 decodes to code 899.
        if (v < kUrlScramblerOffset)
            throw ConvertError(QStringLiteral("'%1' no es un texto de parámetros válido").arg(digits));
        groups.append(QChar(char16_t(v - kUrlScramblerOffset)));
    }
    // position 1 takes the last group, 2 the first, 3 the second-to-last, 4 the second...
    QString out;
    out.reserve(n);
    qsizetype front = 0;
    qsizetype back = n - 1;
    for (qsizetype i = 0; i < n; ++i)
        out += (i % 2 == 0) ? groups.at(back--) : groups.at(front++);
    // A group of 226 decodes to "~", so the decoded text is checked for it as well.
    if (out.contains(kTerminator))
        holdsTerminator();
    return out;
}

QString rewriteWebLink(const QString &target, int company, const QString &filter, const QString &what)
{
    // k is where "K=" starts, so k + 2 is the first digit. left(k + 2) keeps the address up to and
    // including "K=" in its original case.
    const qsizetype k = target.indexOf(QLatin1String("K="), 0, Qt::CaseInsensitive);
    if (k < 0)
        throw Exception(QStringLiteral("El vínculo de %1 no lleva parámetros (\"K=\"): %2").arg(what, target));
    QStringList items = unscrambleUrlParams(target.mid(k + 2)).split(QLatin1Char('&'));
    if (items.size() < 3)
        throw Exception(QStringLiteral("El vínculo de %1 necesita al menos 3 parámetros y tiene %2.").arg(what).arg(items.size()));
    // The third item carries the company: its leading digits, wherever they occur in it.
    QString &third = items[2];
    qsizetype digits = 0;
    // Only ASCII digits count. For company 7, "12x" becomes "7x"; an item that does not start with
    // a digit is left as it is.
    while (digits < third.size() && third.at(digits).isDigit() && third.at(digits).unicode() < 128)
        ++digits;
    if (digits > 0)
        third.replace(third.left(digits), QString::number(company));
    QString params = items.join(QLatin1Char('&'));
    // Fewer than 6 "&" means fewer than 7 items. With the minimum of 3 items ("a&b&c"), the filter
    // is added as a fourth item, &"filter".
    if (params.count(QLatin1Char('&')) < 6)
        params += QStringLiteral("&\"") + filter + QLatin1Char('"');
    else
        params += QStringLiteral(" \"") + filter + QLatin1Char('"');
    // The second scramble checks the longer text again, so a filter that takes it past 255
    // characters, or that holds "~", throws here.
    return target.left(k + 2) + scrambleUrlParams(params);
}

} // namespace brisel
