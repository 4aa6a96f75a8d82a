#pragma once
// The keyless scrambler of the parameters that web links carry after "K=": every character becomes
// three decimal digits (its code plus a fixed offset), the even positions filling the result from
// the front and the odd ones from the back. The pages that receive the links undo it with the same
// offset. The receiving side works in buffers of 255 characters ended by "~", so a text that does
// not fit, or that holds the "~" itself, is refused here instead of arriving cut.
#include <QString>

namespace brisel {

/// Added to each character code; every code below 900 then takes exactly three digits.
inline constexpr int kUrlScramblerOffset = 100;
/// The longest parameter text (765 digits scrambled).
inline constexpr int kUrlScramblerMaxLength = 255;

/// The digit form of `text`. Throws brisel::Exception when the text is longer than 255 characters,
/// holds "~", or holds a character whose code is 900 or more.
QString scrambleUrlParams(const QString &text);
/// The text back from its digit form. Throws brisel::ConvertError when `digits` is not a whole
/// number of three-digit groups of valid codes, and brisel::Exception when it stands for more than
/// 255 characters or for a text holding "~".
QString unscrambleUrlParams(const QString &digits);

} // namespace brisel
