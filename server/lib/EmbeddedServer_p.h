#pragma once
// Internals of EmbeddedServer shared by the files that implement it, one concern each:
// SqlAdmission.cpp (client text made ready for the engine), Fetch.cpp (catalogue and typing of rows),
// Apply.cpp (deltas), Login.cpp (log-in and sessions), Methods.cpp (the other late-bound methods),
// EmbeddedServer.cpp (the object, call routing and registration).
#include "lib/Catalog.h"
#include "lib/ClientConnection.h"
#include "lib/Dialect.h"
#include "lib/EngineFailure.h"
#include "lib/EmbeddedServer.h"
#include "platform/core/Exceptions.h"

#include <QHash>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <optional>

namespace brisel::server {

/// A client statement made ready for the engine.
struct ClientSql {
    QString text;          ///< placeholders as the engine reads them
    QStringList params;    ///< parameter names in order of occurrence ("" for "?")
    QString firstKeyword;  ///< upper case
};

inline QString engineText(const QSqlError &e) { return clientEngineMessage(e); }

inline bool sameName(const QString &a, const char *b) { return a.compare(QLatin1String(b), Qt::CaseInsensitive) == 0; }

inline QString noSessionMessage()
{
    return QStringLiteral("No hay una sesión abierta en el servidor de aplicaciones: inicie sesión primero.");
}

/// Statements that return rows (what a fetch runs).
bool returnsRows(const QString &keyword);
/// Whether `keyword` begins a statement of either engine (false for a misspelt first word).
bool knownStatement(const QString &keyword);
/// Statements that would step outside one call's transaction or the server's own database.
bool forbiddenStatement(const QString &keyword);
void requireArgs(const QVariantList &args, int count, const QString &method);

struct EmbeddedServer::Private {
    std::shared_ptr<ServerDatabase> database;
    Engine engine = Engine::Sqlite;
    /// What the engine does differently: logic asks this, never `engine`.
    const Dialect *dialect = nullptr;
    /// The server's own work: sessions, rights, the log-in once its password is right (the password
    /// itself is read by the database's LoginReader). Client text never runs here.
    QSqlDatabase internal;
    /// Where the session rows live apart (Dialect::sessionStoreApart): the server's connection to their
    /// store, so that a log-in writes its row without the database's writer turn. Elsewhere unused:
    /// the session rows are written on `internal`.
    QSqlDatabase sessions;
    /// Everything the client's text touches, under the engine's boundary.
    std::unique_ptr<ClientConnection> client;
    std::optional<ServerSession> session;
    /// The session's place in its user's share (network sessions only).
    std::unique_ptr<UserShares::Ticket> sessionShare;
    /// The session has read a document number or kept the answer of an apply: it may hold
    /// reservations and answers to give up when it ends.
    bool sessionNumbered = false;
    /// The applies with an identity this connection has kept an answer for, counted: the oldest
    /// answers of a session are let go as new ones come.
    qint64 appliesRemembered = 0;
    QString protocol;
    QString computer;
    QString peerAddress;
    int replyWaitMs = 0;                ///< see EmbeddedServer::setClientWait()
    std::function<bool()> clientPresent;
    /// Opens `internal` and `client` (the first log-in with a right password). Throws DatabaseError.
    void openConnections();
    /// Whether a log-in needs no connection to the database itself: its reads go through the
    /// database's LoginReader, its session row to a store apart, and its session's mark is not held by
    /// a connection. A log-in then opens only the session store, and an office of programs that all
    /// log in at once does not make every one of them read the whole schema twice before it answers.
    bool logInNeedsOnlySessionStore() const { return dialect->sessionStoreApart && dialect->sessionMarksInFile; }
    /// The session's log-in opened only the session store: its first call opens the rest.
    bool connectionsDeferred = false;
    /// The one road by which a connection the database dropped (a restart, a backend ended by the
    /// cluster or by the server's own watchdog) is replaced: every call of a session goes through it
    /// before it touches the database, and so may anything of the server that finds a connection gone.
    /// A session survives while its row says it is open; otherwise it is forgotten (`session` empty).
    /// Throws DatabaseError with the unreachable-database message while the database cannot be reached.
    void ensureConnections();
    /// Closes every engine connection (the session, if any, stays).
    void closeConnections() noexcept;
    /// A call of the session: refused without one; connections made whole; reservations renewed.
    void beginCall(EmbeddedServer &self);
    /// What a client's database session must be told at log-in and again on a new connection.
    void applySessionSettings();
    QHash<QString, TableInfo> tables;   ///< by upper-case name
    QHash<quint32, TableInfo> pgTables; ///< by relation oid

    const ServerLimits &limits() const { return database->options().limits; }
    bool tokenChecks() const { return database->options().tokenChecks; }

    void requireSession() const
    {
        if (!session)
            throw Exception(noSessionMessage());
    }
    void forgetCatalog()
    {
        tables.clear();
        pgTables.clear();
        admitted.clear();
    }
    const TableInfo &tableInfo(const QString &name);
    const TableInfo &tableInfoByOid(quint32 oid);
    const ProviderDef &provider(const QString &name) const;

    // SqlAdmission.cpp
    /// Our friendly refusal of the server's own tables (only while token checks are on).
    void refuseInternal(const QString &name) const;
    ClientSql prepareClientSql(const QString &sql) const;
    QVariantList bindValues(const QStringList &names, const Params &params) const;
    /// The table a statement provider applies to: the first table of its FROM.
    static QString fromTable(const QString &text);

    // The server's own statements on the internal connection.
    QSqlQuery runInternal(const QString &sql, const QVariantList &values) { return runOn(internal, sql, values); }
    void execInternal(const QString &sql) { execOn(internal, sql); }
    /// Runs `work` in one write transaction of the internal connection.
    void internalTransaction(const std::function<void()> &work) { writeTransaction(internal, work); }
    /// The connection the session rows are written on, and the same three on it.
    QSqlDatabase &sessionDb() { return sessions.isValid() ? sessions : internal; }
    QSqlQuery runSessions(const QString &sql, const QVariantList &values) { return runOn(sessionDb(), sql, values); }
    void sessionTransaction(const std::function<void()> &work) { writeTransaction(sessionDb(), work); }
    QSqlQuery runOn(QSqlDatabase &db, const QString &sql, const QVariantList &values);
    void execOn(QSqlDatabase &db, const QString &sql);
    /// Runs `work` in one write transaction of `db`, in the writers' turn of its database.
    void writeTransaction(QSqlDatabase &db, const std::function<void()> &work);

    // Fetch.cpp
    /// A client text made ready once and the table it applies to, kept by text for the statements a
    /// client repeats (the audit trail's reopen and insert run once per audited row).
    struct Admitted {
        ClientSql sql;
        QString target;
        /// The columns a fetch of the text described, for the target it was described for, kept while
        /// the result keeps its shape (and until the catalogue is forgotten, this list with it).
        struct Described {
            QString target;
            QByteArray shape; ///< ClientRows::shape() of the result described
            QList<FieldMeta> fields;
            QList<bool> typeFromValues;
        };
        mutable std::optional<Described> described;
    };
    QHash<QString, Admitted> admitted;
    /// prepareClientSql() and fromTable() of `text`, from the kept ones when the same text was admitted
    /// under the same checks and date format. Throws what prepareClientSql() throws.
    const Admitted &admit(const QString &text);
    QList<FieldMeta> describe(ClientRows &rows, const QString &target, QList<bool> &typeFromValues);
    /// With a sink, the rows go to it as they are read (where a computed column takes its type from its
    /// values, once its first rows have told it).
    /// `known` keeps the description of the columns between fetches of one admitted text.
    /// With `out` the rows leave the process as they come (EmbeddedServer::streamRows): once their types
    /// are known each row is written into `out.part`, the rows held until then go to the sink, and only
    /// what waits here counts against the packet cap.
    struct PartOut {
        wire::RowsPartWriter &part;
        const std::function<void()> &rowWritten;
    };
    Packet fetch(const ClientSql &cs, const QString &target, const QVariantList &values, const RowSink *sink = nullptr,
                 std::optional<Admitted::Described> *known = nullptr, const PartOut *out = nullptr);
    /// A fetch through provider `providerName` (its table when `commandText` is empty).
    Packet fetchProvider(EmbeddedServer &server, const QString &providerName, const QString &commandText, const Params &params,
                         const RowSink *sink, const PartOut *out = nullptr);

    // Apply.cpp
    void applyChange(const TableInfo &table, const std::optional<CounterDef> &counterDef, const Delta &delta, int index,
                     const QList<const ColumnInfo *> &columns, ApplyResult &result, bool &locked);

    // Login.cpp
    QVariant programLogin(QVariantList &args);
    /// Closes the open session (its end time recorded) and forgets it.
    void endSession() noexcept;
    /// Records the end of session `id` (`onlyOpen`: unless one is recorded) and gives up the document
    /// numbers it holds (`numbered`: it read some). Throws DatabaseError.
    void closeSessionRecord(int id, bool numbered, bool onlyOpen);

    // Methods.cpp
    QVariant ejecutarSql(QVariantList &args);
    QVariant diviPol(QVariantList &args);
    QVariant generic(EmbeddedServer &self, QVariantList &args);
    QVariant asignaEmpresa(QVariantList &args);
    QVariant actualizarSalidas(QVariantList &args);
};

} // namespace brisel::server
