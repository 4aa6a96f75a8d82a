#pragma once
// How far a user may type into an editor of a data field. A string field keeps at most its size;
// an editor that took more would show text the record never holds, and the surplus would go without
// a word when the field cuts it. So every data-aware editor stops at the field's size while the user
// types or pastes. A value set from code still meets the field's own cut: that road is the field's.
class QLineEdit;

namespace brisel {
class Field;

/// The most characters a user may type for `field`: its size for a string field that has one; 0
/// (no bound of the field's own) for any other field or none.
int typingLimit(const Field *field);

/// Gives `editor` the bound of `field`; an editor of a field without one keeps the line edit's
/// own maximum. Nothing for a null editor.
void limitTyping(QLineEdit *editor, const Field *field);
/// Gives `editor` the bound `limit`; 0 gives it back the line edit's own maximum.
void limitTyping(QLineEdit *editor, int limit);

} // namespace brisel
