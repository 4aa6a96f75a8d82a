/*
 * Lower-cases the text, then upper-cases each plain letter at the start or after a blank or a
 * period.
 */
#include "components/data/StrToFrase.h"

namespace {

bool isPlainLower(QChar c)
{
    return c >= QLatin1Char('a') && c <= QLatin1Char('z');
}

} // namespace

QString StrToFrase(const QString &text)
{
    QString result = text.toLower();
    for (qsizetype i = 0; i < result.size(); ++i) {
        const bool startsWord = i == 0 || result.at(i - 1) == QLatin1Char(' ') || result.at(i - 1) == QLatin1Char('.');
        if (startsWord && isPlainLower(result.at(i)))
            result[i] = QChar(result.at(i).unicode() - ('a' - 'A'));
    }
    return result;
}
