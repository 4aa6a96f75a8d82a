#pragma once
// Text for a terminal. The suite builds its messages with carriage returns for message boxes; on a
// terminal a bare carriage return sends the cursor back and the next line overwrites the last.
#include <QString>

namespace brisel {

/// The text with every "\r\n" and every bare "\r" turned into "\n".
QString consoleText(const QString &text);

/// Writes the text to standard error as one line (line breaks as consoleText gives them), in the
/// terminal's encoding, and flushes.
void printError(const QString &text);

} // namespace brisel
