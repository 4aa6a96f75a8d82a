#pragma once
// The stand-in server's tables and providers, one list for both engines. To add a table, add one
// TableDef to buildTables() in Schema.cpp: createSchema() creates it on both engines and its provider
// "DtsP" + the name in mixed case without the underscore (GN_NOTAS -> DtsPGnNotas) exists at once.
// Providers named otherwise go in providerExceptions().
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace brisel::server {

enum class Engine { Sqlite, Postgres };

struct TableDef {
    QString name;       ///< upper case, as the client writes it
    /// One CREATE TABLE in the portable subset: SMALLINT, INTEGER, BIGINT, VARCHAR(n), CHAR(n),
    /// NUMERIC(p,s), DATE, TIMESTAMP, TIME, TEXT, BLOB (BYTEA on PostgreSQL), PRIMARY KEY (...).
    QString ddl = {};
    /// Server-only (passwords, sessions): no client statement may name it.
    bool internal = false;
    /// The session rows: where the engine keeps them apart (Dialect::sessionStoreApart) the table lives
    /// in a store of its own beside the database, which a log-in writes without waiting for any
    /// client's write to the database itself.
    bool sessionStore = false;
    /// Users and their rights: the log-in and the session start read them, but a client that could write
    /// them would make herself administrator of every company. Changed only by the server's set-up.
    bool clientReadOnly = false;
    /// Written by the server on the client's own connection, inside the client's transaction, so that
    /// it commits with the client's change or not at all: the client's database role may insert rows
    /// and do nothing else with them. Internal too.
    bool clientInsertOnly = false;
    /// Where the engine keeps the server's own tables in a schema of their own (Dialect::internalTablesApart):
    /// whether this one lives there. A table the client's own transaction writes stays where the client
    /// role reaches it, with the insert right alone.
    bool apart() const { return internal && !clientInsertOnly; }
    /// Columns no client statement may read (a user's own mailbox password): the server hands each
    /// session its own user's value through a method.
    QStringList secretColumns = {};
    /// A column the server numbers on insert when the row brings NULL or 0: MAX + 1 among the rows
    /// that share the `counterScope` columns, reserved inside the apply's transaction.
    QString counterColumn = {};
    QStringList counterScope = {};
    /// Numbers every insert, also one that brings its own number: a number the client read as
    /// MAX + 1 is only a guess that another client may have drawn too.
    bool counterAlways = false;
    /// Scope values compared without regard to case and trailing blanks (names typed by people).
    bool counterScopeFolded = false;
    /// Other tables whose rows hold numbers of the same series (same counter and scope column names):
    /// a new number lies above theirs too, so that it never picks up rows a deleted record left.
    QStringList counterAlsoIn = {};
    /// Statements run after the table exists, also on databases an older build made, so each must be
    /// idempotent ("CREATE UNIQUE INDEX IF NOT EXISTS ..."): keys that came after the table did.
    QStringList indexes = {};
};

/// Every table, in creation order.
const QList<TableDef> &schemaTables();
/// The table definition of `name` (case-insensitive); nullptr when unknown.
const TableDef *findTable(const QString &name);
/// The DDL of a table for an engine.
QString tableDdl(const TableDef &table, Engine engine);
/// The columns of a table in the order of its DDL, upper case.
QStringList tableColumns(const TableDef &table);
/// Whether `column` of `table` is one no client may read (both by any spelling of their names).
bool isSecretColumn(const QString &table, const QString &column);

/// A column the server numbers on insert (see TableDef::counterColumn).
struct CounterDef {
    QString table;
    QString column;
    QStringList scope;
    bool always = false;
    bool scopeFolded = false;
    QStringList alsoIn = {};
};
/// Declares the counter of a table created outside the schema (a module's own table, a test's).
void registerCounter(const CounterDef &counter);
/// The counter of `table`: its TableDef's, else a registered one.
std::optional<CounterDef> findCounter(const QString &table);

/// A provider by name: `table` empty means it runs the client's statement and applies to the table
/// of its FROM (as DtsPTemporal does).
struct ProviderDef {
    QString name;
    QString table;
};
/// The provider `name` (case-insensitive); nullptr when the server has no such provider.
const ProviderDef *findProvider(const QString &name);

} // namespace brisel::server
