#pragma once
// The demo's people: the employees of the three demo companies with one contract each. A fixed
// sequence picks their names, dates and salaries, so that every fresh demo database holds the same
// people, on SQLite and on PostgreSQL alike.
#include <QSqlQuery>

namespace brisel::server {

/// Inserts the demo employees and their contracts through `q`, inside the caller's transaction, into
/// tables that hold none of them; returns the employees added (300). Throws DatabaseError.
int insertDemoEmployees(QSqlQuery &q);

} // namespace brisel::server
