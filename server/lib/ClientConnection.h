#pragma once
// The engine connection a client's statements run on, one per server object. Engine differences live
// behind it: SQLite runs under the SqliteGuard's authorizer; PostgreSQL logs in as the unprivileged
// client role and sends every statement as one prepared statement (the extended protocol), with the
// statement time limit and standard_conforming_strings set in each transaction.
// The server's own work (log-in, sessions) never runs here: it has ServerDatabase::openConnection().
#include "lib/Catalog.h"
#include "lib/Schema.h"
#include "lib/ServerLimits.h"
#include "platform/appserver/WireCodec.h"
#include "platform/core/FieldType.h"

#include <QDeadlineTimer>
#include <QSqlDatabase>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>

namespace brisel::server {

class ServerDatabase;
struct Dialect;

/// What a client reads when a row would repeat the key or a unique value of another row: the
/// engines' own texts are in English and name their internal spelling of the columns.
inline QString duplicateKeyMessage()
{
    return QStringLiteral("Ya existe un registro con la misma llave o el mismo valor único; no se guardó.");
}

/// What a client reads when a text is longer than its column admits: `characters` is the text's length
/// in characters, or negative where it is not known (the engine's own refusal on SQLite).
inline QString textTooLongMessage(const QString &column, qsizetype characters, int limit)
{
    if (characters < 0)
        return QStringLiteral("El valor de %1 tiene más de %2 caracteres y la columna admite %2.").arg(column).arg(limit);
    return QStringLiteral("El valor de %1 tiene %2 caracteres y la columna admite %3.").arg(column).arg(characters).arg(limit);
}

/// Where a result column comes from, as far as the engine tells.
struct ColumnSource {
    QString name;
    QString table;          ///< SQLite: origin table
    QString column;         ///< SQLite: origin column
    QString declared;       ///< SQLite: declared type of an expression's column
    quint32 tableOid = 0;   ///< PostgreSQL: origin relation
    int attnum = 0;         ///< PostgreSQL: origin column number
    FieldType type = FieldType::Unknown; ///< PostgreSQL: from the result's type
    int size = 0;
    int precision = 0;
    int scale = 0;
};

/// The rows of one statement, read forward once. next() may throw DatabaseError (time limit).
class ClientRows {
public:
    virtual ~ClientRows() = default;
    virtual int columnCount() const = 0;
    virtual ColumnSource column(int i) const = 0;
    /// Everything column() tells of every column, in one comparable block: two results with the same
    /// shape describe alike. Empty where the engine does not say (nothing is then kept).
    virtual QByteArray shape() const { return {}; }
    virtual bool next() = 0;
    /// The current row's value; an invalid QVariant for NULL.
    virtual QVariant value(int i) const = 0;
    /// The current row's value as a field of `type` holds it (what fromStored() makes of value(i)).
    /// Engines read it once, straight in that type, where they can.
    virtual QVariant typedValue(int i, FieldType type) const { return fromStored(value(i), type); }
    /// Writes the current row's value `i`, as typedValue(i, type) reads it, into a reply's part:
    /// engines that can, straight from what they hold. The length of a text in characters; -1 for
    /// anything else.
    virtual int writeTyped(int i, FieldType type, wire::RowsPartWriter &out) const
    {
        const QVariant v = typedValue(i, type);
        out.value(v);
        return v.metaType().id() == QMetaType::QString ? int(static_cast<const QString *>(v.constData())->size()) : -1;
    }
    /// What the engine holds of the current row's value `i` as text or bytes, before it is read: a
    /// reader refuses a row growing past its cap before it converts the next long value. 0 for a
    /// number, a date or NULL; -1 where the engine does not say.
    virtual qint64 storedBytes(int i) const
    {
        Q_UNUSED(i);
        return -1;
    }
    virtual qint64 rowsAffected() const = 0;
};

/// Who a statement speaks for. Server: the server's own (transactions, catalogue), unchecked, values
/// marked "?". ForClient: built by the server from checked names on the client's behalf (apply), values
/// marked "?", under the client's boundary and time limit. Client: the client's own text, placeholders
/// already as placeholder() gives them. ClientReadOnly: the same, and the engine must call it read-only.
enum class RunAs { Server, ForClient, Client, ClientReadOnly };

class ClientConnection {
public:
    /// Opens the client connection of `database` in the calling thread. Throws DatabaseError.
    static std::unique_ptr<ClientConnection> open(const ServerDatabase &database);
    virtual ~ClientConnection();
    ClientConnection(const ClientConnection &) = delete;
    ClientConnection &operator=(const ClientConnection &) = delete;

    /// What the engine behind this connection does differently.
    const Dialect &dialect() const { return m_dialect; }
    QSqlDatabase &db() { return m_db; }

    /// The n-th (1-based) placeholder as the engine reads it.
    virtual QString placeholder(int n) const = 0;
    /// Transactions; only the Transaction guard below calls them.
    virtual void begin(bool write) = 0;
    virtual void commit() = 0;
    virtual void rollback() noexcept = 0;
    virtual void savepoint() = 0;
    virtual void releaseSavepoint() = 0;
    virtual void rollbackToSavepoint() = 0;
    /// Runs one statement with positional values. Throws DatabaseError with the engine's text, or
    /// the time-limit message when the statement was stopped.
    virtual std::unique_ptr<ClientRows> run(const QString &sql, const QVariantList &values, RunAs as) = 0;
    /// Whether the engine calls the client text `sql` read-only. SQLite runs such a text in a read
    /// transaction, outside the writers' turn, so a long SELECT sent to be executed holds no one's write.
    /// Throws what run() would throw for a text the engine refuses.
    virtual bool readOnly(const QString &sql) { Q_UNUSED(sql); return false; }
    /// The call that runs now must answer before `deadline` (its client waits no longer; Forever: no
    /// such wait): a write transaction's waits and statements end by then (the writers' turn and the
    /// engine's busy wait, the lock wait, the statement time), with the system's message. `present`
    /// tells whether the client is still there to hear the answer (empty: always).
    void setCallDeadline(QDeadlineTimer deadline, std::function<bool()> present = {})
    {
        m_callDeadline = deadline;
        m_callBudgetMs = deadline.isForever() ? 0 : qMax<qint64>(0, deadline.remainingTime());
        m_clientPresent = std::move(present);
    }
    /// Throws DatabaseError when a write transaction may no longer be committed: its call ran past
    /// its deadline (the client has given up) or its client has gone. Such a change is never saved
    /// after the client was told it failed, or told nothing.
    void checkCommit() const;
    /// The catalogue's columns of a table (by name, or on PostgreSQL by relation oid), read as the server.
    virtual TableInfo readTable(const QString &name) = 0;
    virtual TableInfo readTableByOid(quint32 oid) = 0;

protected:
    ClientConnection(const Dialect &dialect, const ServerLimits &limits) : m_dialect(dialect), m_limits(limits) {}
    /// The time limit of what begins now in a write transaction: the statement limit, cut to what
    /// is left of the call (0: none). Never below 1 ms once the call has a deadline.
    qint64 writeLimitMs() const;
    const Dialect &m_dialect;
    ServerLimits m_limits;
    QSqlDatabase m_db;
    QDeadlineTimer m_callDeadline{QDeadlineTimer::Forever};
    qint64 m_callBudgetMs = 0; ///< what the call had when it began (for its message)
    std::function<bool()> m_clientPresent;
    bool m_writing = false; ///< a write transaction is open (set by the engines' begin, cleared at its end)
};

/// A transaction as a scope: rolled back unless committed.
class Transaction {
public:
    Transaction(ClientConnection &c, bool write) : m_c(c) { c.begin(write); }
    ~Transaction()
    {
        if (!m_done)
            m_c.rollback();
    }
    void commit()
    {
        m_c.checkCommit(); // a refusal leaves m_done unset: the destructor rolls back
        m_done = true;
        m_c.commit();
    }
    void rollback()
    {
        m_done = true;
        m_c.rollback();
    }
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;

private:
    ClientConnection &m_c;
    bool m_done = false;
};

std::unique_ptr<ClientConnection> openSqliteClient(const ServerDatabase &database);
std::unique_ptr<ClientConnection> openPostgresClient(const ServerDatabase &database);
/// The engine's handle behind a driver connection; null when it is another engine's or not open.
void *sqliteHandle(const QSqlDatabase &db);
void *postgresHandle(const QSqlDatabase &db);
/// Whether the engine has dropped an idle connection (a restart, an ended backend), read without
/// waiting: what a call then sends on it could only fail.
bool sqliteConnectionLost(const QSqlDatabase &db);
/// Counts SQLite's memory per client connection from here on, so that each client's statements have a
/// share of the engine's heap (SqliteGuard). Only before the engine's first use in the process; false
/// when it was in use already (then only the process-wide heap limit holds).
bool startSqliteMemoryShares();
/// Whether SQLite's memory is counted per client connection in this process.
bool sqliteMemorySharesActive();
bool postgresConnectionLost(const QSqlDatabase &db);

} // namespace brisel::server
