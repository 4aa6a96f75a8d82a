#pragma once
// The words a statement may start with, and what the server answers when a query starts with another.
// The server's admission and the client's own checks read the same lists and the same texts, so a
// query the client wraps before sending (the report designer asks for its columns only) is told about
// in the words the server would use for the query itself.
#include <QString>

namespace brisel::sql {

/// `keyword` (upper case) starts a statement that returns rows: SELECT, WITH, VALUES.
bool returnsRows(const QString &keyword);
/// `keyword` (upper case) starts a statement of either engine (false for a misspelt first word).
bool knownStatement(const QString &keyword);
/// Statements that would step outside one call's transaction or the server's own database.
bool forbiddenStatement(const QString &keyword);

/// The refusal for a query whose first word is `keyword` (upper case; empty when the text has no
/// word), in the system's Spanish; empty when such a statement returns rows.
QString notAQueryText(const QString &keyword);

/// The refusal for `sql` as a query, from its own text alone: unreadable text (an open quote, comment
/// or parenthesis), no statement, or a first word that does not start a query. Empty when none.
QString queryTextError(const QString &sql);

} // namespace brisel::sql
