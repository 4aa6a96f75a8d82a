#pragma once
// What the two engines do differently, as data filled once per engine (SqliteDialect.cpp,
// PgDialect.cpp): the server's logic asks the dialect and never which engine it runs on, so a third
// engine is one more file of answers. Where a difference is a whole road of its own (a client
// connection, a numbering runner, a catalogue reader) the dialect points to that engine's road.
#include "lib/Catalog.h"
#include "lib/Schema.h"
#include "platform/core/FieldType.h"

#include <QList>
#include <QMap>
#include <QPair>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <memory>

namespace brisel::server {

class ClientConnection;
class ServerDatabase;
namespace numbering { class Runner; }

/// What a new connection of the server is set up with.
struct SessionSetup {
    bool writeAheadLog = false; ///< a database file: journal in write-ahead mode
    QString schema;             ///< the server's schema; empty: the connection's current one
};

struct Dialect {
    Engine engine;
    /// The engine's name in messages.
    QString name;

    // --- Connections ---
    /// The Qt SQL driver that opens it.
    QString qtDriver;
    /// Sets up a new connection of the server (functions, session settings, search path). Throws DatabaseError.
    void (*configure)(QSqlDatabase &db, const SessionSetup &setup);
    /// What a connection for the server's own work on a client's behalf (log-in, sessions, numbering)
    /// runs once opened, so that none of it waits long behind a client's lock or read ("%1": statement
    /// time in ms, "%2": lock wait in ms); empty where the engine's busy wait already bounds it.
    QString serverWorkLimits;

    // --- Type names ---
    /// The binary column type the schema's portable "BLOB" becomes.
    QString blobType;
    /// The schema's "INTEGER PRIMARY KEY" as the engine numbers it itself.
    QString identityKey;
    /// Whether a BOOLEAN column takes true and false; otherwise 1 and 0, as every other flag.
    bool nativeBoolean;

    // --- Transactions and locks ---
    /// Begins a transaction that will write, holding whatever lets no other writer in between.
    const char *writeBegin;
    /// Begins a transaction that only reads.
    const char *readBegin;
    /// Writers of one database file in this process take turns (takeWriterTurn) before they begin:
    /// the engine's own lock is the whole file.
    bool writersTakeTurns;
    /// Locks a table against other writers for the rest of the transaction ("%1": the table); empty
    /// where the write begin already holds the whole database.
    QString shareRowExclusiveLock;
    /// The same, also against other readers that mean to write ("%1": the table).
    QString exclusiveLock;
    /// Whether "SELECT ... FOR UPDATE" locks rows; without it the write begin holds the database.
    bool rowLocks;
    /// Whether a fetch needs a transaction of its own: where the statement's time limit is set per
    /// transaction. Elsewhere one statement reads one state of the database by itself.
    bool fetchInTransaction;
    /// Whether the session rows live in a store of their own beside the database (TableDef::sessionStore),
    /// with a writer lock of their own: where the engine's write lock is the whole database file, a
    /// log-in would otherwise wait for any client's long write.
    bool sessionStoreApart;
    /// Attaches the session store to a server connection under the name "sesiones" (its location bound);
    /// empty where the session rows live with the rest.
    QString attachSessionStore;

    // --- Sessions held by a running server ---
    /// Marks a session as held by the server whose connection runs it, with the database's key and
    /// the session number bound, true when marked; the mark ends with the connection, or with
    /// letGoSessionSql. Empty where the marks are locks on a file beside the session store, which end
    /// with the process (sessionMarksInFile).
    QString holdSessionSql;
    QString letGoSessionSql;
    /// Whether the server's role may mark sessions (one true row).
    QString canHoldSessionsSql;
    bool sessionMarksInFile;

    // --- Equality of a stored value ---
    /// The condition "column equals the value bound here" for a field of `type`. `nullable`: the column
    /// can hold NULL, and NULL matches NULL (a form no index serves on every engine); otherwise plain
    /// equality, which the column's index serves.
    QString (*equalsCondition)(const QString &column, FieldType type, bool nullable);

    // --- Client text ---
    /// Whether CURRENT_DATE, CURRENT_TIMESTAMP and LOCALTIMESTAMP are read from the server's clock in
    /// local time by the server's functions (the engine's own give UTC).
    bool localClockWords;
    /// Whether dates are kept as ISO text, so that date literals in the session's format are rewritten.
    bool dateLiteralsRewritten;
    /// Whether each client session gets the DateStyle of its date format at log-in.
    bool sessionDateStyle;

    // --- Catalogue and column origins ---
    /// The columns of a table by name, read as the server (empty when there is no such table).
    TableInfo (*readTable)(QSqlDatabase &db, const QString &table);
    /// "Does the table exist" with the table's name bound; the name as the catalogue spells it below.
    QString tableExistsSql;
    /// The columns of a table with the table's name bound: name, then width (see columnWidthIsDeclaredType).
    QString tableColumnsSql;
    /// Whether the catalogue keeps unquoted names in lower case.
    bool lowerCaseCatalog;
    /// Whether tableColumnsSql's second column is the declared type (width read from it) or the width.
    bool columnWidthIsDeclaredType;
    /// Makes the engine refuse, in a client's own INSERT and UPDATE of each table, a text longer than
    /// its column's declared length (`widths`: table -> column, length); idempotent, and a later call
    /// with other widths replaces what an earlier one installed. Null where the engine refuses it by itself.
    void (*enforceTextLengths)(QSqlQuery &q, const QMap<QString, QList<QPair<QString, int>>> &widths);
    /// Whether a column's type can be changed in place; otherwise the table is made again.
    bool alterColumnType;
    /// Reads and writes the schema version the database was last made by; empty where the engine keeps
    /// none (every start then looks for what an older build lacks). The write takes the version as "%1".
    QString readSchemaVersion;
    QString writeSchemaVersion;

    // --- Roles and schemas ---
    /// Whether the tables live in a named schema of their own (created, dropped).
    bool namedSchemas;
    /// Whether the server's own tables (TableDef::internal) live in a schema of their own beside the
    /// server's (internalSchemaOf), on which the client role has no USAGE: a client's statement cannot
    /// even resolve their names, so no spelling of one locks them while the engine plans it. The
    /// server's connections find them by their plain names through their search path.
    bool internalTablesApart;
    /// Whether client statements run as a login role of their own, without rights on the server's
    /// tables (the role is created, granted and isolated from the others).
    bool clientRole;

    // --- Planner statistics ---
    /// Gathers the planner's statistics at the server's start, each step bounded in time; empty where
    /// the engine gathers them by itself (PostgreSQL's autovacuum).
    QStringList statisticsAtStart;
    /// Brings them up to date, where the engine keeps them only on request, as a client connection
    /// closes: cheap when the tables it used have not changed much.
    QStringList statisticsOnClose;

    // --- Roads of their own ---
    /// Opens the client connection of `database` in the calling thread. Throws DatabaseError.
    std::unique_ptr<ClientConnection> (*openClient)(const ServerDatabase &database);
    /// The engine's handle behind a driver handle, or null when it is not this engine's or not open.
    void *(*connectionHandle)(const QSqlDatabase &db);
    /// Whether the engine has dropped an idle connection of the server's (sqliteConnectionLost...).
    bool (*connectionLost)(const QSqlDatabase &db);
    /// The numbering statements of the connection with this handle.
    std::unique_ptr<numbering::Runner> (*openNumbering)(void *handle);
};

/// The dialect of `engine`, filled once.
const Dialect &dialectOf(Engine engine);
const Dialect &sqliteDialect();
const Dialect &postgresDialect();

} // namespace brisel::server
