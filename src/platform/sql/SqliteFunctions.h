#pragma once
// The PostgreSQL functions the client's SQL uses, registered on an SQLite connection so that the same
// statements run on both engines: on the stand-in server's connections and on a direct connection that
// a module program opens on an SQLite database.
#include <QString>

class QSqlDatabase;

namespace brisel::sql {

/// Longest format TO_CHAR, TO_DATE and TO_TIMESTAMP take, and longest text they read as a date, in
/// characters. The suite's formats are a few characters long; the conversion runs inside one engine
/// instruction, where the statement's time limit cannot stop it, so its input stays short.
constexpr int kMaxDateFormatLength = 256;

/// Registers the functions and sets case-sensitive LIKE on an open SQLite connection. Throws
/// brisel::DatabaseError when the connection is not an SQLite one.
void installSqliteFunctions(QSqlDatabase &db);

/// A PostgreSQL date format ("DD/MM/YYYY HH24:MI:SS") as a Qt one; exposed for the tests.
QString postgresToQtFormat(const QString &pgFormat);

} // namespace brisel::sql
