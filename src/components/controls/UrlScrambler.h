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

/// The address a web link opens for a record: the parameter text after "K=" (any case) unscrambled,
/// the leading digits of its third "&" item replaced by `company`, `filter` appended in double quotes
/// (after "&" while the text holds fewer than 6 "&", after a blank otherwise), scrambled again behind
/// the same address. `what` names the link in the messages. Throws brisel::Exception when the target
/// has no "K=" or fewer than three items.
QString rewriteWebLink(const QString &target, int company, const QString &filter, const QString &what);

} // namespace brisel
