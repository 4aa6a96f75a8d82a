#pragma once
// Date literals in the session's date format. PostgreSQL reads '12/05/2024' by its DateStyle; SQLite
// keeps dates as ISO text and would compare the literal as text. On SQLite the server therefore turns
// such a literal into ISO form before the statement runs, where it is compared with a DATE or
// TIMESTAMP column; on PostgreSQL it sets the session's DateStyle from the same format.
#include "lib/Catalog.h"

#include <QDateTime>
#include <QString>
#include <functional>
#include <optional>

namespace brisel::server {

/// The catalogue's columns of a table (an empty TableInfo when there is no such table).
using TableLookup = std::function<TableInfo(const QString &table)>;

/// `sql` with every string literal written in `dateFormat` (the client's letters, "dd/mm/yyyy",
/// optionally followed by a time hh:mm[:ss[.zzz]]) that is compared with a DATE or TIMESTAMP column
/// (=, <>, <, >, <=, >=, BETWEEN, IN; not LIKE) rewritten in the form the server stores: "yyyy-MM-dd"
/// for DATE, "yyyy-MM-dd HH:mm:ss.zzz" for TIMESTAMP. A column's type comes from the tables the
/// statement names (through their aliases at any depth); a column whose table cannot be told, or
/// that is a date in one candidate table and not in another, is left alone, as is every other text.
/// Throws DatabaseError when the SET list of an UPDATE gives a date column a text that is no date (not
/// in `dateFormat`, not ISO, not a word PostgreSQL reads as a date), as PostgreSQL refuses it.
QString rewriteDateLiterals(const QString &sql, const QString &dateFormat, const TableLookup &lookup);

/// `text` read in `dateFormat`; `hasTime` tells whether a time followed the date. Month names
/// ("mmm") are the English ones, as PostgreSQL reads them; two-digit years fall in 1970-2069.
std::optional<QDateTime> parseSessionDate(const QString &text, const QString &dateFormat, bool *hasTime = nullptr);

/// The DateStyle that makes PostgreSQL read `dateFormat` ("ISO, DMY", "ISO, MDY" or "ISO, YMD").
QString postgresDateStyle(const QString &dateFormat);

} // namespace brisel::server
