#pragma once
// Rules of the suite's format letters shared by the converter and the formatter.
#include <QChar>
#include <QString>

namespace brisel {

/// The "m" run at `i` of `format` means minutes: it follows an hour (`lastToken` 'H') and is at most
/// two letters long ("mmm" and "mmmm" are month names wherever they stand). `token` is the upper-cased
/// letter at `i`.
bool minutesAfterHour(const QString &format, qsizetype i, QChar token, QChar lastToken);

} // namespace brisel
