#pragma once
// Limits of the report engine. A definition is outside input (a stored row, a file a user picked),
// and so is an expression a designer typed: each limit is checked while reading, before the data
// is kept, and says why it is there.
#include <QtGlobal>

namespace brisel::report {

/// Definitions larger than this are refused unread: real designs are a few hundred kilobytes.
inline constexpr qint64 kMaxDefinitionBytes = 16 * 1024 * 1024;
/// Element nesting deeper than this is refused: the format itself is five levels deep.
inline constexpr int kMaxElementDepth = 32;
/// Elements in one definition: real designs hold a few hundred objects; a hostile file is refused
/// before it builds an enormous model (reading and naming stay well under a second at this size).
inline constexpr int kMaxElements = 50000;
/// Reading one definition, model and names included: a stored design is read on the screen's thread,
/// so a planted row must not freeze the menu entry that opens it.
inline constexpr int kMaxReadMs = 1000;
/// One attribute or text node: a memo of a whole page of text stays well inside it.
inline constexpr int kMaxTextLength = 64 * 1024;
/// Pages of a definition and components (queries) of a report.
inline constexpr int kMaxPages = 64;
inline constexpr int kMaxComponents = 1000;
/// Coordinates and sizes, in report units (over 26 metres: anything bigger is a corrupt number).
inline constexpr double kMaxCoordinate = 100000.0;

/// One expression inside [ ]: longer texts are not expressions a designer writes.
inline constexpr int kMaxExpressionLength = 4096;
/// Nesting of parentheses, calls and signs: bounds the evaluator's recursion.
inline constexpr int kMaxExpressionDepth = 64;
/// Arguments of one function call.
inline constexpr int kMaxCallArguments = 32;
/// Variables that refer to variables: a cycle stops here instead of overflowing the stack.
inline constexpr int kMaxVariableDepth = 16;

/// Pages one run may produce: a runaway report stops with an error instead of filling memory.
inline constexpr int kMaxPreparedPages = 20000;
/// Things drawn in one run (texts, fills, pictures; a few hundred bytes each): a selection too large for
/// the memory of one preview stops with a message instead of exhausting the machine.
inline constexpr qint64 kMaxPreparedItems = 1000000;
/// Pictures larger than this (encoded) are left blank: a logo is a few hundred kilobytes.
inline constexpr qint64 kMaxPictureBytes = 16 * 1024 * 1024;

} // namespace brisel::report
