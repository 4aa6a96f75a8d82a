#pragma once
// Sentence-like proper case (the suite's unit UCaseSensitive).
#include <QString>

/// The text in lower case, then with its first character and every letter "a" to "z" that directly
/// follows a blank or a period in upper case. Only the plain letters change in that second pass: an
/// accented letter at the start or after a blank stays lower case.
QString StrToFrase(const QString &text);
