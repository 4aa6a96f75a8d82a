#pragma once
// The SQL text tools the whole project uses: literal quoting, identifier checks, adding a condition,
// replacing the ORDER BY, parameters and statement counting. All rewrites go through the tokenizer and
// the statement analysis, never through substring search, and keep the untouched text byte for byte.
#include "platform/sql/SqlStatement.h"
#include "platform/sql/SqlTokenizer.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <utility>

namespace brisel::sql {

/// `text` as an SQL string literal: enclosed in single quotes, every single quote doubled
/// (O'BRIEN -> 'O''BRIEN'). The one quoting helper of the project.
QString quoteLiteral(const QString &text);
/// The value of a string literal written by quoteLiteral (or by a user): quotes removed, '' undone.
/// Returns a null string when `literal` is not exactly one string literal.
QString unquoteLiteral(const QString &literal);

/// A plain SQL name: a letter or "_", then letters, digits, "_", "$" or "#"; at most 128 characters.
bool isValidIdentifier(QStringView name);
/// A plain name or two or three of them joined by "." (ALIAS.COLUMN, SCHEMA.TABLE.COLUMN).
bool isValidQualifiedIdentifier(QStringView name);
/// `name` (plain or qualified) is valid and its last part is one of `knownNames`, ignoring case.
bool isKnownIdentifier(QStringView name, const QStringList &knownNames);

/// Adds `condition` (an SQL boolean expression the program built) to the first branch of the SELECT
/// `sql`: as "WHERE condition" when there is no WHERE, else as "AND condition" after the existing one,
/// which is first wrapped in parentheses when it has a top-level OR; a condition with a top-level OR
/// is parenthesised likewise. The condition goes before GROUP BY, HAVING, UNION and ORDER BY.
/// Throws brisel::Exception when `sql` is not a valid statement or `condition` is not one balanced
/// expression (unterminated quotes or comments, unbalanced parentheses, ";").
QString addCondition(const QString &sql, const QString &condition);

/// Replaces the ORDER BY of the SELECT `sql` with `orderBy` (the item list, "A.COD_EMPL ASC, NOM_EMPL";
/// a leading "ORDER BY" is accepted and dropped); an empty `orderBy` removes the clause; a statement
/// without one gets " ORDER BY " + items at its end (before LIMIT and a trailing ";").
/// Throws brisel::Exception as addCondition does.
QString replaceOrderBy(const QString &sql, const QString &orderBy);

/// The names of the :NAME parameters (and "?" as an empty name) in order of appearance, repeats
/// included; nothing inside strings, quoted identifiers or comments counts.
QStringList parameterNames(const QString &sql);
/// Number of parameter occurrences (parameterNames(sql).size()).
int countParameters(const QString &sql);

/// Number of statements: non-empty pieces separated by ";" outside strings, identifiers and comments.
/// A text that does not tokenize cleanly counts as -1.
int statementCount(const QString &sql);

/// A string literal compared with a column: COL = 'x', 'x' < A.COL, COL BETWEEN 'x' AND 'y',
/// COL [NOT] IN ('x', 'y'), COL [NOT] LIKE 'x', SET COL = 'x'. One entry per literal.
struct LiteralComparison {
    QString column;     ///< as written, qualifier included ("A.FEC_INGR")
    QString columnName; ///< its last part, unquoted ("FEC_INGR")
    Span literal;       ///< the literal, quotes included
    QString value;      ///< the literal's value
};
/// Every string literal of `sql`, at any depth, that is compared with a column.
QList<LiteralComparison> literalComparisons(const QString &sql);

/// `text` with each span replaced by its text. Spans must not overlap; their order does not matter.
QString replaceSpans(const QString &text, QList<std::pair<Span, QString>> replacements);

} // namespace brisel::sql
