/*
 * consoleText changes carriage-return line breaks into newlines, and printError writes the result
 * to standard error in the local encoding.
 */
#include "platform/core/ConsoleText.h"

#include <cstdio>

namespace brisel {

QString consoleText(const QString &text)
{
    QString out = text;
    // "\r\n" is replaced first so that it becomes one newline and not two.
    out.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    out.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return out;
}

void printError(const QString &text)
{
    const QByteArray bytes = consoleText(text).toLocal8Bit();
    std::fprintf(stderr, "%s\n", bytes.constData());
    std::fflush(stderr);
}

} // namespace brisel
