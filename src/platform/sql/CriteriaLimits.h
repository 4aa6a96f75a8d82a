#pragma once
// Limits on the selection criteria users type or load from files: a criterion is outside input
// (typed, or read from a saved-selection file anyone can edit), so its size and nesting are checked
// before it is parsed, and every road into the condition builder is held to the same limits.
#include <QtGlobal>

namespace brisel::sql {

/// Default length of the longest criterion, in characters: an IN list of a few hundred codes fits;
/// a text longer than this is not a criterion anyone types.
inline constexpr int kDefaultMaxCriterionLength = 4000;
/// Default deepest parenthesis nesting of a criterion: real conditions stay within a handful of levels,
/// and the parser's recursion is bounded by this.
inline constexpr int kDefaultMaxCriterionDepth = 32;
/// Largest saved-selection file read: one criterion per field row and an ordering: every row at its longest
/// criterion fits; a file past this is refused unread.
inline constexpr qint64 kMaxSelectionFileBytes = 4 * 1024 * 1024;

/// Characters of the longest criterion accepted.
int maxCriterionLength();
/// Sets the limit for later criteria; zero or less restores the default.
void setMaxCriterionLength(int characters);

/// Deepest parenthesis nesting accepted in a criterion.
int maxCriterionDepth();
/// Sets the limit for later criteria; zero or less restores the default.
void setMaxCriterionDepth(int levels);

} // namespace brisel::sql
