#pragma once
// The suite's comma text: a list of strings in one line, as the server sends the company codes and
// names at log-in. Items are separated by commas; outside quotes blanks separate too. An item that
// holds a blank, a comma or a double quote (or is empty) is written double-quoted with its inner
// quotes doubled. Writer and reader are one codec: what one writes the other gives back unchanged.
#include <QString>
#include <QStringList>

namespace brisel {

/// Joins `items` into one comma text.
QString toCommaText(const QStringList &items);
/// Splits a comma text. An unterminated quote takes the rest of the text; a comma at the very end
/// stands for one more, empty item. Texts longer than kMaxCommaTextLength are refused (ConvertError).
QStringList fromCommaText(const QString &text);

/// A comma text from outside (a server's reply) is read only up to this length: more is not a list
/// of companies but a peer out of step.
inline constexpr qsizetype kMaxCommaTextLength = 4 * 1024 * 1024;

} // namespace brisel
