#pragma once
// The UPDATE statement of a group update: every record the master query selects gets the values the
// user typed, plus the audit columns. Widget-free so that the dialog, the master forms and the tests
// share one builder. The statement's parameters are :PST_COD_USUA, :PDT_ACT_HORA, :PST_ACT_ESTA and
// then the master query's own, in their order; every typed value is written as a literal through the
// one quoting helper (text and dates) or only after it was checked to be a number.
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace brisel::gnupdate {

/// One value the user gave: the field (upper case), its type letter ("S", "N", "D") and the text.
struct Assignment {
    QString field;
    QString type;
    QString value;
};

struct UpdateRequest {
    QString engine;          ///< "ORA", "MSSQL", "PG" or "POSTGRESQL"
    QString mainTable;       ///< the master query's main table; blank: the query's first table
    QString sql;             ///< the master query's text
    QStringList keyFields;   ///< the main table's whole primary key from the server's catalogue
    QList<Assignment> assignments;
    /// The working company, set when the main table has COD_EMPR: the statement keeps to it.
    std::optional<qint64> company = std::nullopt;
};

/// True for an optional sign, digits and at most one decimal point (at least one digit).
bool isNumberLiteral(const QString &text);

/// The main table of `sql` when none is named: its first table, upper case; empty when there is none.
QString mainTableOf(const QString &sql);

/// Throws brisel::Exception when the master query cannot be updated as a group (not one SELECT, a
/// UNION, several tables without a key field or without the main table among them).
void checkUpdatable(const UpdateRequest &request);

/// The statement; empty when no assignment has a value. Throws brisel::Exception as checkUpdatable,
/// and when a number field's value is no number (the message names the field).
QString buildUpdateStatement(const UpdateRequest &request);

} // namespace brisel::gnupdate
