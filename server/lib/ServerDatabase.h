#pragma once
// The database behind the stand-in server and its settings: an SQLite file, a shared in-memory SQLite
// database, or PostgreSQL. Each server object opens its own connection to it; schema creation, the
// demo seed and users go through here.
#include <functional>
#include "lib/ConnectionShares.h"
#include "lib/Schema.h"
#include "lib/ServerLimits.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QMap>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <atomic>
#include <memory>
#include <mutex>

namespace brisel::server {

class LoginReader;

/// A user to create: the password is stored only as a PBKDF2 hash.
struct UserDef {
    QString code;
    QString name;
    QString password;
    QString type = QStringLiteral("C");  ///< "C", "D" or "A"
    QString state = QStringLiteral("A"); ///< "A" active; anything else blocks the log-in
    QString blockedMessage;              ///< shown when the log-in is blocked
    QList<qint16> companies;
    /// Nine "S"/"N" flags per program (modify, insert, delete, query, reports, group update by record,
    /// group update, group delete by record, group delete); "*" stands for every other program.
    QMap<QString, QString> rights;
};

struct Dialect;

class ServerDatabase {
public:
    struct Options {
        /// PostgreSQL only: the schema the tables live in (created by createSchema()); empty: "public".
        QString pgSchema;
        /// Date format of the sessions (the client's letters), sent at log-in.
        QString dateFormat = QStringLiteral("dd/mm/yyyy");
        /// The log-in answers status 2: the client must hold a launch token from the menu program.
        bool requireLaunchToken = false;
        /// The same for these programs only (codes compared without regard to case).
        QStringList launchTokenPrograms;
        qint16 threadCount = 4;
        bool trace = false;
        QString serverVersion = QStringLiteral("1.0.0");
        int passwordIterations = 100000;
        /// What one client may cost the server.
        ServerLimits limits;
        /// Our own reading of client SQL in front of the engine's checks, for friendlier messages. The
        /// engine refuses the same statements without it (tests switch it off to show that).
        bool tokenChecks = true;
        /// PostgreSQL: the login role client statements run under. It owns nothing and has no rights on
        /// the server's own tables; createSchema() (or ensureClientAccess()) creates it and grants it the rest.
        QString pgClientRole = QStringLiteral("brisel_cliente");
        /// Its password where the cluster asks for one: BRISEL_PG_CLIENT_PASSWORD, else none. The start
        /// tries it (checkClientLogin()) and refuses to go on when the role cannot log in.
        QString pgClientPassword = qEnvironmentVariable("BRISEL_PG_CLIENT_PASSWORD");
    };

    /// Opens a database: "postgres:<conninfo>" (or "postgresql:"), ":memory:" (a fresh shared in-memory
    /// SQLite database that lives as long as this object), an SQLite URI "file:NAME?mode=memory&cache=shared",
    /// or an SQLite file path. Throws brisel::DatabaseError when it cannot be opened.
    static std::shared_ptr<ServerDatabase> open(const QString &location, const Options &options);
    static std::shared_ptr<ServerDatabase> open(const QString &location) { return open(location, Options()); }
    ~ServerDatabase();
    ServerDatabase(const ServerDatabase &) = delete;
    ServerDatabase &operator=(const ServerDatabase &) = delete;

    Engine engine() const;
    /// What this database's engine does differently; the server's logic asks it.
    const Dialect &dialect() const;
    const Options &options() const { return m_options; }
    Options &options() { return m_options; }
    /// Database name and server as the log-in reports them.
    QString databaseName() const;
    QString serverName() const;

    /// A new connection in the calling thread, ready for client SQL (functions, pragmas, search path).
    /// The caller removes it with closeConnection(). Throws brisel::DatabaseError.
    QSqlDatabase openConnection() const;
    static void closeConnection(QSqlDatabase &db);
    /// A new connection of the server's in the calling thread on which it writes the session rows: on an
    /// engine that keeps them apart (Dialect::sessionStoreApart) the session store beside the database,
    /// elsewhere the same as openConnection(). Never for client text. Throws brisel::DatabaseError.
    QSqlDatabase openSessionConnection() const;
    /// openConnection() on which the session rows can also be read and written by their table's plain
    /// name (the session store attached where it is apart): for the server's set-up and for whoever
    /// looks at the sessions from outside (tests). Never for client text. Throws brisel::DatabaseError.
    QSqlDatabase openConnectionWithSessions() const;
    /// PostgreSQL: a new connection logged in as the client role (Options::pgClientRole), configured as
    /// openConnection() configures its own. SQLite: the same as openConnection(). Throws DatabaseError.
    QSqlDatabase openClientConnection() const;
    /// PostgreSQL: logs in once as the client role and out again, so that a server whose clients could
    /// not log in (the cluster asks a password and BRISEL_PG_CLIENT_PASSWORD is not set, or not that
    /// one) stops at its start with a message naming the role and the setting, not at a client's first
    /// log-in. Nothing on SQLite. Throws DatabaseError.
    void checkClientLogin() const;
    /// What the log-ins check passwords against, read on connections of its own (created at first use).
    LoginReader &loginReader() const;
    /// The sessions per user opened over the network (ServerLimits::maxConnectionsPerUser).
    UserShares &userShares() const { return m_userShares; }
    /// PostgreSQL: the owner's connection as a libpq connection string, for the connection the server's
    /// watchdog opens outside Qt to end a client's session. Holds the password: never logged or shown.
    QString ownerConnectionString() const;
    /// PostgreSQL: creates the client role if missing and gives it the plain tables of the schema (now and
    /// later ones), nothing of the server's own tables and no right to create objects. Nothing on SQLite.
    void ensureClientAccess();
    /// PostgreSQL, once per database by a superuser (brisel-appserver --setup): takes from every
    /// ordinary role what would let one client watch, cancel, end or starve another (other sessions'
    /// statements, cancel and terminate, advisory locks, large objects, temporary tables, statistics
    /// views, the uncapped text builders); `owner`, the role the server runs as, keeps the lock that
    /// orders servers starting at once. Idempotent. Nothing on SQLite. Throws DatabaseError.
    void setupClientIsolation(const QString &owner = {});

    /// Creates every table of the schema that does not exist yet (and the PostgreSQL schema), the session
    /// store (prepareSessionStore()), and on SQLite the triggers that refuse a text longer than its column.
    void createSchema();
    /// Gathers the planner's statistics where the engine needs to be asked (Dialect::statisticsAtStart);
    /// a failure only leaves the planner guessing. createSchema() calls it; a start without it should.
    void refreshStatistics() const;
    /// Where the session rows live apart: creates the tables of their store and moves there the rows an
    /// older build kept in the database itself. Idempotent; a start that does not create the schema
    /// calls it. Nothing where the session rows live with the rest.
    void prepareSessionStore();
    /// What a seed puts in the empty database besides companies, countries and the demo user.
    enum class SeedRows {
        Basic,
        WithEmployees ///< a fourth company and the demo's 300 employees with their contracts
    };
    /// Demo data, into an empty database once: a few companies, countries and divisions, and the demo
    /// user with every right on every program. `demoPassword` empty: BRISEL_DEMO_PASSWORD, else "demo".
    /// A database seeded before (or holding companies or countries of its own) is left as it is, rows
    /// its users deleted included; so is a demo user made before (its password, mailbox and rights).
    /// Returns whether it filled the database.
    bool seed(const QString &demoUser = QStringLiteral("DEMO"), const QString &demoPassword = {}, SeedRows rows = SeedRows::Basic);
    /// Creates or replaces a user with its password, companies and rights.
    void createUser(const UserDef &user);
    /// PostgreSQL: drops the schema with everything in it (tests); nothing on SQLite.
    void dropSchema();

    /// Marks session `id` as held by this running server (`db`: the server's own connection of the
    /// session, whose end ends the mark where the engine keeps it), and takes the mark off. A session
    /// without a mark is one no server holds any more: releaseAbandonedSessions() closes it. Never throw:
    /// a mark not taken only lets a later start close the session sooner.
    void holdSession(QSqlDatabase &db, int id) const noexcept;
    void letGoSession(QSqlDatabase &db, int id) const noexcept;
    /// Whether session `id` is still held by a running program, read from its mark where the marks are
    /// locks on a file (a program killed has let go of its locks): false only where it is known to be
    /// no one's. True where it cannot be told (PostgreSQL, where a dropped connection drops the mark
    /// until the session's next call; a store in memory).
    bool sessionHeld(int id) const noexcept;
    /// At start: closes the rows of the sessions that no running server holds (a server killed, a
    /// machine that went down) and gives up the document numbers they held, so that a number is issued
    /// at once. Sessions of servers still running on the same database are left alone. Returns how
    /// many were closed. Throws DatabaseError.
    int releaseAbandonedSessions();

    /// PostgreSQL: runs `work` in the turn servers take at their start for what belongs to the whole
    /// cluster (roles, their settings and the database's rights, kept in rows every database shares).
    /// Whoever changes those beside a server (a set-up, a clean-up of roles) takes it too, or a server
    /// starting meanwhile meets "tuple concurrently updated". Elsewhere `work` runs as it is.
    void inClusterTurn(const std::function<void()> &work) const;

    /// Closes every connection of its own (the log-in reader's threads, the keepers of an in-memory
    /// database) while the program can still close them; a connection opened afterwards is refused.
    /// The object may then outlive the program's run (a static) and be destroyed at its exit.
    void shutDown() noexcept;
    /// shutDown() on every database of the process.
    static void shutDownAll() noexcept;

private:
    ServerDatabase() = default;
    /// A table of an older build whose text columns the schema now declares wider: widened, rows kept.
    /// True when the table was made again under the whole current definition (SQLite).
    bool widenColumns(QSqlQuery &q, const TableDef &t, const QSet<QString> &present, const QHash<QString, int> &widths) const;
    void configure(QSqlDatabase &db) const;
    /// PostgreSQL: the text builders client statements may use (||, LPAD, RPAD, REPEAT, REPLACE) with a
    /// length cap in `schema`, ahead of the catalogue's.
    void capTextBuilders(QSqlQuery &q, const QString &schema) const;
    /// PostgreSQL: creates the client role when missing, with no rights of its own, and puts back its
    /// configured password and its settings (`super`: also those only a superuser sets).
    void prepareClientRole(QSqlQuery &q, const QString &role, bool super) const;
    static QString quotedDatabaseName(QSqlQuery &q);
    void isolateClientRole(QSqlQuery &q, const QString &owner) const;
    /// Whether the client role has lost what setupClientIsolation() takes.
    bool clientRoleIsolated(QSqlQuery &q, const QString &role) const;
    /// PostgreSQL: makes the schema of the server's own tables beside `schema` when missing and moves
    /// there those an older build kept in `schema` (rows, indexes and rights go with them).
    void moveInternalTables(QSqlQuery &q, const QString &schema) const;
    /// The schema the connection of `q` works in (the server's).
    static QString currentSchema(QSqlQuery &q);
    QSqlDatabase openAs(const QString &user, const QString &password) const;
    /// PostgreSQL: the turn of servers starting at once on any database of the cluster, for what
    /// belongs to the whole cluster (the client role and its settings); held until the connection it
    /// returns is closed. Taken in the cluster's maintenance database; where this owner may not enter
    /// one, an invalid connection, and the turn is the database's own lock alone.
    QSqlDatabase takeClusterTurn() const;
    QSqlDatabase openAs(const QString &user, const QString &password, const QString &driverDatabase) const;
    /// Runs `work` in one transaction on a connection of its own; `beforeTransaction` runs first, outside it.
    void runInTransaction(const std::function<void(QSqlQuery &)> &work,
                          const std::function<void(QSqlQuery &)> &beforeTransaction = nullptr) const;
    /// The same on `db`, which it closes afterwards.
    static void runInTransactionOn(QSqlDatabase db, const std::function<void(QSqlQuery &)> &work,
                                   const std::function<void(QSqlQuery &)> &beforeTransaction = nullptr);
    /// Creates `t` when it does not exist; with `upgrade`, adds the columns and widths an older build lacks.
    void createOrUpgradeTable(QSqlQuery &q, const TableDef &t, bool upgrade) const;
    /// Where the session rows live apart: makes the store's tables on `db` when the store is not
    /// there (a first start, or a store removed while the server runs), session numbers going on
    /// above every number the database's reservations name.
    void ensureSessionTables(QSqlDatabase &db) const;
    /// The declared text lengths of a table's columns as the catalogue has them (column, length).
    QList<QPair<QString, int>> textWidths(QSqlQuery &q, const TableDef &t) const;

    const Dialect *m_dialect = nullptr;
    Options m_options;
    /// PostgreSQL: where and as whom; empty on a database file.
    QString m_pgHost, m_pgUser, m_pgPassword, m_pgDatabase;
    int m_pgPort = -1;
    QString m_keeper;       ///< connection holding a shared in-memory database open
    QString m_sessionsKeeper;   ///< the same for the in-memory session store
    QString m_sessionsDriverDatabase; ///< where the session rows live apart: the store's name for the driver
    QString m_driverDatabase;   ///< the database name the driver opens
    QString m_connectOptions;   ///< the driver's connect options
    QString m_databaseName, m_serverName; ///< as the log-in reports them
    bool m_writeAheadLog = false; ///< SQLite file: journal in write-ahead mode
    mutable std::mutex m_loginReaderMutex;
    mutable std::unique_ptr<LoginReader> m_loginReader;
    mutable UserShares m_userShares;
    /// Session marks: the database's key (PostgreSQL), or the lock file beside the store and this
    /// object's descriptor of it (SQLite; empty for an in-memory store, whose sessions end with the process).
    int sessionMarkKey() const;
    bool canMarkSessions(QSqlDatabase &db) const;
    /// Whether no server holds session `id`; where the mark is the engine's (`db` a connection of the
    /// caller's own), the caller then holds it until letGoSession(), so that no server takes it back
    /// while the caller closes it.
    bool takeAbandoned(QSqlDatabase &db, int id) const;
    QString m_markFile;
    int m_markFd = -1;
    mutable std::atomic<int> m_canMark{-1}; ///< -1 not asked yet
    std::atomic<bool> m_shutDown{false};
};

/// Whether `name` is a plain identifier that may be spliced into a statement (schemas, roles).
bool isPlainIdentifier(const QString &name);

/// PostgreSQL: the schema beside the server's schema `schema` that holds the server's own tables
/// (Dialect::internalTablesApart). The client role has no USAGE on it, so no spelling of a client's
/// statement resolves their names, and none takes a lock on them while the engine plans it.
QString internalSchemaOf(const QString &schema);

/// Runs one statement with positional values; throws brisel::DatabaseError with the engine's text.
/// Used by the server's own code (never with client text).
void runStatement(QSqlQuery &query, const QString &sql, const QVariantList &values = {});

} // namespace brisel::server
