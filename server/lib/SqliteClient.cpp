// The client connection on SQLite: the server's database file (or shared memory) under a SqliteGuard.
#include "lib/ClientConnection.h"
#include "lib/Dialect.h"
#include "lib/EngineFailure.h"
#include "lib/NumberingRunner.h"
#include "lib/ServerDatabase.h"
#include "lib/SqliteGuard.h"
#include "lib/SqliteWriters.h"
#include "platform/core/Exceptions.h"
#include "platform/core/IsoDate.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlResult>
#include <QDate>
#include <QDeadlineTimer>
#include <QDateTime>
#include <QHash>
#include <QTime>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <array>
#include <atomic>
#include <mutex>
#include <vector>

namespace brisel::server {

namespace {

QString engineMessage(sqlite3 *h) { return QString::fromUtf8(sqlite3_errmsg(h)).trimmed(); }

/// What the client reads of the engine's last failure on `h`: a full disk, a read-only file or the
/// write lock held elsewhere in the system's words.
QString clientMessage(sqlite3 *h) { return clientEngineMessage(QString::number(sqlite3_errcode(h)), engineMessage(h)); }

// Prepared statements of one connection, kept by their text so that the statements a client repeats
// (the audit trail's reopen and insert, transaction control, the server's own look-ups) are parsed
// and authorised once. The authorizer's answer depends on the text and on whether the statement is
// the server's own, so both make the key; a statement in use is never handed out twice.
class StatementCache {
public:
    explicit StatementCache(sqlite3 *handle) : m_handle(handle) {}
    ~StatementCache() { clear(); }
    StatementCache(const StatementCache &) = delete;
    StatementCache &operator=(const StatementCache &) = delete;

    struct Lease {
        sqlite3_stmt *stmt = nullptr;
        /// Unique to the prepared statement in this process: a statement prepared again (after an
        /// eviction, or for a second use of a busy text) never takes an earlier one's serial.
        quint64 serial = 0;
        QString key; ///< where a kept statement is kept; null for one used once
    };

    /// A statement ready to bind and step; throws DatabaseError with the engine's text.
    Lease acquire(const QString &sql, bool trusted)
    {
        QString key;
        key.reserve(sql.size() + 1);
        key.append(trusted ? QLatin1Char('S') : QLatin1Char('C'));
        key.append(sql);
        auto it = m_entries.find(key);
        if (it != m_entries.end() && !it->busy) {
            it->busy = true;
            it->lastUse = ++m_tick;
            return {it->stmt, it->serial, key};
        }
        sqlite3_stmt *stmt = prepare(sql);
        const quint64 serial = nextSerial();
        if (it != m_entries.end())
            return {stmt, serial, {}}; // the cached one is in use further up
        if (m_entries.size() >= kMaxStatements)
            evictOne();
        m_entries.insert(key, Entry{stmt, true, ++m_tick, serial});
        return {stmt, serial, key};
    }

    /// Gives a statement back: reset (its read lock and bindings let go) and kept, or finalized.
    void release(const Lease &lease) noexcept
    {
        if (!lease.stmt)
            return;
        sqlite3_reset(lease.stmt);
        if (lease.key.isNull()) {
            sqlite3_finalize(lease.stmt);
            return;
        }
        sqlite3_clear_bindings(lease.stmt);
        const auto it = m_entries.find(lease.key);
        if (it != m_entries.end() && it->stmt == lease.stmt) {
            it->busy = false;
            return;
        }
        sqlite3_finalize(lease.stmt); // evicted while in use
    }

    void clear() noexcept
    {
        for (const Entry &e : std::as_const(m_entries))
            if (!e.busy)
                sqlite3_finalize(e.stmt);
        m_entries.clear();
    }

private:
    // Enough for every statement one screen repeats; each costs a few kilobytes of the engine's memory.
    static constexpr qsizetype kMaxStatements = 64;

    struct Entry {
        sqlite3_stmt *stmt = nullptr;
        bool busy = false;
        quint64 lastUse = 0;
        quint64 serial = 0;
    };

    static quint64 nextSerial()
    {
        static std::atomic<quint64> serials{0};
        return ++serials;
    }

    sqlite3_stmt *prepare(const QString &sql)
    {
        sqlite3_stmt *stmt = nullptr;
        const void *tail = nullptr;
        const int rc = sqlite3_prepare16_v3(m_handle, sql.utf16(), int(sql.size() * sizeof(QChar)), SQLITE_PREPARE_PERSISTENT, &stmt, &tail);
        if (rc != SQLITE_OK) {
            sqlite3_finalize(stmt);
            throw DatabaseError(engineMessage(m_handle));
        }
        if (!stmt) {
            // The engine also answers this way when the text is longer than its length cap allows.
            const bool blank = std::all_of(sql.cbegin(), sql.cend(), [](QChar c) { return c.isSpace() || c == u';'; });
            if (!blank)
                throw DatabaseError(QStringLiteral("La sentencia SQL supera el tamaño máximo que admite el servidor de aplicaciones (%1 bytes).")
                                        .arg(sqlite3_limit(m_handle, SQLITE_LIMIT_LENGTH, -1)));
            throw DatabaseError(QStringLiteral("La sentencia SQL está vacía."));
        }
        if (tail) {
            const qsizetype used = (static_cast<const QChar *>(tail) - sql.constData());
            if (!QStringView(sql).mid(used).trimmed().isEmpty()) {
                sqlite3_finalize(stmt);
                throw DatabaseError(QStringLiteral("Solo se admite una sentencia SQL por llamada."));
            }
        }
        return stmt;
    }

    void evictOne() noexcept
    {
        auto victim = m_entries.end();
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it)
            if (!it->busy && (victim == m_entries.end() || it->lastUse < victim->lastUse))
                victim = it;
        if (victim == m_entries.end())
            return;
        sqlite3_finalize(victim->stmt);
        m_entries.erase(victim);
    }

    sqlite3 *m_handle;
    QHash<QString, Entry> m_entries;
    quint64 m_tick = 0;
};

// Binds as the Qt driver binds: nulls (also null texts and byte arrays) as NULL, integers as 64-bit,
// texts as UTF-16, anything else as its text.
void bindValues(sqlite3_stmt *stmt, const QVariantList &values)
{
    if (sqlite3_bind_parameter_count(stmt) != values.size())
        throw DatabaseError(QStringLiteral("La sentencia espera %1 valores y recibió %2.").arg(sqlite3_bind_parameter_count(stmt)).arg(values.size()));
    for (int i = 0; i < values.size(); ++i) {
        const QVariant &v = values.at(i);
        const int at = i + 1;
        int rc = SQLITE_OK;
        if (!v.isValid() || v.isNull()) {
            rc = sqlite3_bind_null(stmt, at);
        } else {
            switch (v.metaType().id()) {
            case QMetaType::QByteArray: {
                const QByteArray *b = static_cast<const QByteArray *>(v.constData());
                rc = b->isNull() ? sqlite3_bind_null(stmt, at) : sqlite3_bind_blob(stmt, at, b->constData(), int(b->size()), SQLITE_TRANSIENT);
                break;
            }
            case QMetaType::Bool:
            case QMetaType::Int:
            case QMetaType::UInt:
            case QMetaType::Short:
            case QMetaType::UShort:
            case QMetaType::Char:
            case QMetaType::SChar:
            case QMetaType::UChar:
            case QMetaType::Long:
            case QMetaType::LongLong: rc = sqlite3_bind_int64(stmt, at, v.toLongLong()); break;
            case QMetaType::ULong:
            case QMetaType::ULongLong: rc = sqlite3_bind_int64(stmt, at, sqlite3_int64(v.toULongLong())); break;
            case QMetaType::Double:
            case QMetaType::Float: rc = sqlite3_bind_double(stmt, at, v.toDouble()); break;
            case QMetaType::QString: {
                const QString *s = static_cast<const QString *>(v.constData());
                rc = s->isNull() ? sqlite3_bind_null(stmt, at)
                                 : sqlite3_bind_text16(stmt, at, s->utf16(), int(s->size() * sizeof(QChar)), SQLITE_TRANSIENT);
                break;
            }
            default: {
                QString s;
                if (v.metaType().id() == QMetaType::QDateTime)
                    s = v.toDateTime().toString(Qt::ISODateWithMs);
                else if (v.metaType().id() == QMetaType::QTime)
                    s = v.toTime().toString(QStringLiteral("hh:mm:ss.zzz"));
                else
                    s = v.toString();
                rc = sqlite3_bind_text16(stmt, at, s.utf16(), int(s.size() * sizeof(QChar)), SQLITE_TRANSIENT);
                break;
            }
            }
        }
        if (rc != SQLITE_OK)
            throw DatabaseError(engineMessage(sqlite3_db_handle(stmt)));
    }
}

// "HH:mm:ss" or "HH:mm:ss.zzz" (exactly 8 or 12 bytes).
QTime isoTime(const char *p, int n)
{
    if ((n != 8 && n != 12) || p[2] != ':' || p[5] != ':' || (n == 12 && p[8] != '.'))
        return {};
    const int h = asciiDigits(p, 0, 2), m = asciiDigits(p, 3, 2), s = asciiDigits(p, 6, 2), z = n == 12 ? asciiDigits(p, 9, 3) : 0;
    return h < 0 || m < 0 || s < 0 || z < 0 ? QTime() : QTime(h, m, s, z);
}

class SqliteRows : public ClientRows {
public:
    SqliteRows(StatementCache &cache, StatementCache::Lease lease, bool hasRow, qint64 changes, SqliteGuard &guard, int timeoutMs, bool clock)
        : m_cache(cache), m_lease(lease), m_stmt(lease.stmt), m_guard(guard), m_timeoutMs(timeoutMs), m_clock(clock),
          m_count(sqlite3_column_count(m_stmt)), m_pending(hasRow), m_done(!hasRow), m_changes(changes)
    {
    }
    ~SqliteRows() override
    {
        if (m_clock)
            m_guard.stopClock();
        m_cache.release(m_lease);
    }
    int columnCount() const override { return m_count; }
    ColumnSource column(int i) const override
    {
        ColumnSource c;
        const auto text16 = [](const void *p) { return p ? QString::fromUtf16(static_cast<const char16_t *>(p)) : QString(); };
        // as the Qt driver names a column: what follows the last dot
        c.name = text16(sqlite3_column_name16(m_stmt, i));
        const qsizetype dot = c.name.lastIndexOf(QLatin1Char('.'));
        if (dot >= 0)
            c.name = c.name.mid(dot + 1);
        c.table = text16(sqlite3_column_table_name16(m_stmt, i));
        c.column = text16(sqlite3_column_origin_name16(m_stmt, i));
        c.declared = text16(sqlite3_column_decltype16(m_stmt, i));
        return c;
    }
    // The engine prepares a statement again by itself when the schema it was made for changed
    // (counted by SQLITE_STMTSTATUS_REPREPARE); until then its columns stay as they were.
    QByteArray shape() const override
    {
        const quint64 parts[2] = {m_lease.serial, quint64(sqlite3_stmt_status(m_stmt, SQLITE_STMTSTATUS_REPREPARE, 0))};
        return QByteArray(reinterpret_cast<const char *>(parts), sizeof parts);
    }
    bool next() override
    {
        // the first row was stepped to when the statement ran
        if (m_pending) {
            m_pending = false;
            return true;
        }
        if (m_done)
            return false;
        const int rc = sqlite3_step(m_stmt);
        if (rc == SQLITE_ROW)
            return true;
        m_done = true;
        if (rc == SQLITE_DONE)
            return false;
        if (m_guard.timedOut())
            throw DatabaseError(statementTimeoutMessage(m_timeoutMs));
        if ((rc & 0xff) == SQLITE_NOMEM && m_clock && !m_guard.memoryRefusal().isEmpty())
            throw DatabaseError(m_guard.memoryRefusal());
        throw DatabaseError(clientMessage(sqlite3_db_handle(m_stmt)));
    }
    QVariant value(int i) const override
    {
        switch (sqlite3_column_type(m_stmt, i)) {
        case SQLITE_NULL: return QVariant();
        case SQLITE_INTEGER: return QVariant(qlonglong(sqlite3_column_int64(m_stmt, i)));
        case SQLITE_FLOAT: return QVariant(sqlite3_column_double(m_stmt, i));
        case SQLITE_BLOB: return QVariant(blob(i));
        default: return QVariant(text(i));
        }
    }
    // What a value reads as in the field's type, for the storage classes a column of that type holds
    // (a date: its text "yyyy-MM-dd" and the date); None: anything else, which goes the general way.
    struct Plain {
        enum Kind { None, Null, Short, Int, Long, Real, Bool, Text, Date } kind = None;
        qint64 n = 0;
        double d = 0;
        const char *p = nullptr;
        int size = 0;
        QDate date;
    };
    Plain plain(int i, FieldType type) const
    {
        Plain v;
        const int storage = sqlite3_column_type(m_stmt, i);
        if (storage == SQLITE_NULL) {
            v.kind = Plain::Null;
            return v;
        }
        const auto whole = [&](Plain::Kind kind) {
            if (storage == SQLITE_INTEGER) {
                v.kind = kind;
                v.n = sqlite3_column_int64(m_stmt, i);
            }
        };
        switch (type) {
        case FieldType::SmallInt: whole(Plain::Short); break;
        case FieldType::Integer: whole(Plain::Int); break;
        case FieldType::LargeInt: whole(Plain::Long); break;
        case FieldType::Boolean: whole(Plain::Bool); break;
        case FieldType::Float:
        case FieldType::Currency:
        case FieldType::BCD:
        case FieldType::FMTBcd:
            if (storage == SQLITE_FLOAT || storage == SQLITE_INTEGER) {
                v.kind = Plain::Real;
                v.d = storage == SQLITE_FLOAT ? sqlite3_column_double(m_stmt, i) : double(sqlite3_column_int64(m_stmt, i));
            }
            break;
        case FieldType::String:
        case FieldType::FixedChar:
        case FieldType::WideString:
        case FieldType::FixedWideChar:
        case FieldType::Memo:
        case FieldType::WideMemo:
            if (storage == SQLITE_TEXT) {
                v.kind = Plain::Text;
                v.p = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, i));
                v.size = sqlite3_column_bytes(m_stmt, i);
            }
            break;
        case FieldType::Date:
            if (storage == SQLITE_TEXT && sqlite3_column_bytes(m_stmt, i) == 10) {
                v.p = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, i));
                v.date = isoDateAt(v.p);
                if (v.date.isValid())
                    v.kind = Plain::Date;
            }
            break;
        case FieldType::DateTime:
        case FieldType::TimeStamp:
        case FieldType::Time:
        case FieldType::Blob:
        case FieldType::Graphic:
        case FieldType::Bytes:
        case FieldType::VarBytes:
        default:
            break;
        }
        return v;
    }
    // The value read once, in the field's type, for the storage classes a column of that type holds;
    // anything else goes the general way.
    QVariant typedValue(int i, FieldType type) const override
    {
        const Plain v = plain(i, type);
        switch (v.kind) {
        case Plain::Null: return QVariant();
        case Plain::Short: return QVariant::fromValue(qint16(int(v.n)));
        case Plain::Int: return QVariant(int(v.n));
        case Plain::Long: return QVariant(qlonglong(v.n));
        case Plain::Real: return QVariant(v.d);
        case Plain::Bool: return QVariant(v.n != 0);
        case Plain::Text: return QVariant(text(i));
        case Plain::Date: return QVariant(v.date);
        case Plain::None: break;
        }
        const int storage = sqlite3_column_type(m_stmt, i);
        switch (type) {
        case FieldType::DateTime:
        case FieldType::TimeStamp:
            if (storage == SQLITE_TEXT) {
                const int n = sqlite3_column_bytes(m_stmt, i);
                const char *p = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, i));
                if ((n == 19 || n == 23) && (p[10] == ' ' || p[10] == 'T')) {
                    const QDate d = isoDateAt(p);
                    const QTime t = isoTime(p + 11, n - 11);
                    if (d.isValid() && t.isValid())
                        return QVariant(QDateTime(d, t));
                }
            }
            break;
        case FieldType::Time:
            if (storage == SQLITE_TEXT) {
                const QTime t = isoTime(reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, i)), sqlite3_column_bytes(m_stmt, i));
                if (t.isValid())
                    return QVariant(t);
            }
            break;
        case FieldType::Blob:
        case FieldType::Graphic:
        case FieldType::Bytes:
        case FieldType::VarBytes:
            if (storage == SQLITE_BLOB)
                return QVariant(blob(i));
            break;
        default:
            break;
        }
        return fromStored(value(i), type);
    }
    // The plain values straight from the engine's bytes, each written as its variant would be; the
    // rest the general way.
    int writeTyped(int i, FieldType type, wire::RowsPartWriter &out) const override
    {
        const Plain v = plain(i, type);
        switch (v.kind) {
        case Plain::Null: out.null(); return -1;
        case Plain::Short: out.smallInt(qint16(int(v.n))); return -1;
        case Plain::Int: out.integer(int(v.n)); return -1;
        case Plain::Long: out.largeInt(qlonglong(v.n)); return -1;
        case Plain::Real: out.real(v.d); return -1;
        case Plain::Bool: out.boolean(v.n != 0); return -1;
        case Plain::Text: {
            int k = 0;
            while (k < v.size && quint8(v.p[k]) < 0x80)
                ++k;
            if (k < v.size)
                break; // not ASCII: as the variant's text
            out.ascii(v.p, v.size); // its own UTF-8, a character a byte
            return v.size;
        }
        case Plain::Date: out.isoDate(v.p); return -1; // a valid date's text is what the writer writes of it
        case Plain::None: break;
        }
        return ClientRows::writeTyped(i, type, out);
    }
    qint64 rowsAffected() const override { return m_changes; }
    qint64 storedBytes(int i) const override
    {
        const int storage = sqlite3_column_type(m_stmt, i);
        return storage == SQLITE_TEXT || storage == SQLITE_BLOB ? sqlite3_column_bytes(m_stmt, i) : 0;
    }

private:
    QString text(int i) const
    {
        const char *p = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, i));
        const int n = sqlite3_column_bytes(m_stmt, i);
        if (n == 0) {
            static const QString empty = QStringLiteral(""); // empty, never null: null is NULL
            return empty;
        }
        return QString::fromUtf8(p, n);
    }
    QByteArray blob(int i) const
    {
        const char *p = static_cast<const char *>(sqlite3_column_blob(m_stmt, i));
        return QByteArray(p, sqlite3_column_bytes(m_stmt, i));
    }

    StatementCache &m_cache;
    StatementCache::Lease m_lease;
    sqlite3_stmt *m_stmt;
    SqliteGuard &m_guard;
    int m_timeoutMs;
    bool m_clock;
    int m_count;
    bool m_pending;
    bool m_done;
    qint64 m_changes;
};

class SqliteClient : public ClientConnection {
public:
    SqliteClient(const ServerDatabase &database)
        : ClientConnection(sqliteDialect(), database.options().limits)
    {
        m_db = database.openConnection();
        const QVariant v = m_db.driver()->handle();
        sqlite3 *h = v.isValid() && qstrcmp(v.typeName(), "sqlite3*") == 0 ? *static_cast<sqlite3 *const *>(v.constData()) : nullptr;
        if (!h) {
            ServerDatabase::closeConnection(m_db);
            throw DatabaseError(QStringLiteral("La conexión de SQLite no está abierta."));
        }
        m_guard = std::make_unique<SqliteGuard>(h, m_limits);
        m_handle = h;
        m_statements = std::make_unique<StatementCache>(h);
    }
    ~SqliteClient() override
    {
        // every statement goes before the connection: the engine will not close with one open
        m_statements.reset();
        m_guard.reset();
        // the planner's statistics of what this client used, now that no client text runs here
        {
            QSqlQuery q(m_db);
            for (const QString &statement : sqliteDialect().statisticsOnClose) {
                if (!q.exec(statement))
                    break;
            }
        }
        ServerDatabase::closeConnection(m_db);
    }

    QString placeholder(int) const override { return QStringLiteral("?"); }

    void begin(bool write) override
    {
        // A write transaction holds the database's only writer: all of its statements together (an
        // apply of many rows) get the time one statement gets, so no client holds the others longer.
        // The clock starts before the wait for the writer's turn and for the engine's lock: a writer
        // kept waiting by another (a client here, a backup or a shell elsewhere) is refused within
        // its own limit, never after it.
        // A call whose client waits for its answer ends within that wait too: writeLimitMs() is the
        // shorter of the two.
        m_writeLimitMs = write ? writeLimitMs() : 0;
        m_writeClock = m_writeLimitMs > 0;
        if (m_writeClock)
            m_writeDeadline = QDeadlineTimer(m_writeLimitMs);
        m_writing = write;
        if (write) {
            const QString name = m_db.databaseName();
            m_writerTurn = takeWriterTurn(name, m_writeClock ? m_writeDeadline : QDeadlineTimer(QDeadlineTimer::Forever));
            if (turnRefused(m_writerTurn, name)) {
                m_writeClock = false;
                throw DatabaseError(engineFailureMessage(EngineFailure::Busy));
            }
            if (m_writeClock)
                sqlite3_busy_timeout(m_handle, int(qMax<qint64>(1, m_writeDeadline.remainingTime())));
        }
        try {
            exec(write ? m_dialect.writeBegin : m_dialect.readBegin);
        } catch (...) {
            endWrite();
            throw;
        }
    }
    void commit() override
    {
        try {
            exec("COMMIT");
        } catch (...) {
            rollback();
            throw;
        }
        endWrite();
    }
    void rollback() noexcept override
    {
        {
            SqliteGuard::TrustedScope trusted(*m_guard);
            QSqlQuery(m_db).exec(QStringLiteral("ROLLBACK"));
        }
        endWrite();
    }
    bool readOnly(const QString &sql) override
    {
        m_guard->clearRefused();
        const StatementCache::Lease lease = m_statements->acquire(sql, false);
        const bool readOnly = sqlite3_stmt_readonly(lease.stmt);
        m_statements->release(lease);
        return readOnly;
    }
    void savepoint() override { exec("SAVEPOINT brisel_row"); }
    void releaseSavepoint() override { exec("RELEASE SAVEPOINT brisel_row"); }
    void rollbackToSavepoint() override
    {
        // A write the time limit stopped takes its whole transaction with it (the engine's rule for an
        // interrupted change): the savepoint is gone, and the call fails whole for that reason.
        if (sqlite3_get_autocommit(m_handle))
            throw DatabaseError(m_guard->timedOut() ? statementTimeoutMessage(m_limits.statementTimeoutMs)
                                                    : QStringLiteral("La transacción fue anulada por un error anterior."));
        exec("ROLLBACK TO SAVEPOINT brisel_row");
        exec("RELEASE SAVEPOINT brisel_row");
    }

    std::unique_ptr<ClientRows> run(const QString &sql, const QVariantList &values, RunAs as) override
    {
        std::optional<SqliteGuard::TrustedScope> trusted;
        if (as == RunAs::Server)
            trusted.emplace(*m_guard);
        m_guard->clearRefused();
        const StatementCache::Lease lease = m_statements->acquire(sql, as == RunAs::Server);
        try {
            // BEGIN and COMMIT count as read-only for the engine; the authorizer has refused them already.
            if (as == RunAs::ClientReadOnly && !sqlite3_stmt_readonly(lease.stmt))
                throw DatabaseError(QStringLiteral("La consulta no es de solo lectura: una consulta no puede modificar datos."));
            bindValues(lease.stmt, values);
        } catch (...) {
            m_statements->release(lease);
            throw;
        }
        const bool clock = as != RunAs::Server;
        if (clock) {
            qint64 ms = m_limits.statementTimeoutMs;
            if (m_writeClock)
                ms = ms > 0 ? qMin(ms, m_writeDeadline.remainingTime()) : m_writeDeadline.remainingTime();
            if (m_writeClock && ms <= 0) {
                m_statements->release(lease);
                throw DatabaseError(timeLimitMessage());
            }
            m_guard->startClock(int(ms));
        }
        const int rc = sqlite3_step(lease.stmt);
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
            const bool timedOut = clock && m_guard->timedOut();
            if (clock)
                m_guard->stopClock();
            const int code = sqlite3_extended_errcode(m_handle);
            const QString message = clientMessage(m_handle);
            m_statements->release(lease);
            if (timedOut)
                throw DatabaseError(timeLimitMessage());
            if ((code & 0xff) == SQLITE_NOMEM && clock && !m_guard->memoryRefusal().isEmpty())
                throw DatabaseError(m_guard->memoryRefusal());
            if (code == SQLITE_CONSTRAINT_PRIMARYKEY || code == SQLITE_CONSTRAINT_UNIQUE)
                throw DatabaseError(duplicateKeyMessage());
            throw DatabaseError(message);
        }
        const qint64 changes = sqlite3_stmt_readonly(lease.stmt) ? 0 : sqlite3_changes(m_handle);
        return std::make_unique<SqliteRows>(*m_statements, lease, rc == SQLITE_ROW, changes, *m_guard, m_limits.statementTimeoutMs, clock);
    }

    TableInfo readTable(const QString &name) override
    {
        SqliteGuard::TrustedScope trusted(*m_guard);
        return readSqliteTableInfo(m_db, name);
    }
    TableInfo readTableByOid(quint32) override { return {}; }

private:
    void endWrite() noexcept
    {
        if (m_writeClock)
            sqlite3_busy_timeout(m_handle, kSqliteBusyTimeoutMs);
        m_writeClock = false;
        m_writing = false;
        m_writerTurn = {};
    }

    // Transaction control, run often: prepared once per connection.
    void exec(const char *sql)
    {
        SqliteGuard::TrustedScope trusted(*m_guard);
        const StatementCache::Lease lease = m_statements->acquire(QString::fromLatin1(sql), true);
        const int rc = sqlite3_step(lease.stmt);
        if (rc != SQLITE_DONE && rc != SQLITE_ROW) {
            const QString message = clientMessage(m_handle);
            m_statements->release(lease);
            throw DatabaseError(message);
        }
        m_statements->release(lease);
    }

    std::unique_ptr<SqliteGuard> m_guard;
    WriterTurn m_writerTurn;
    // The time-limit message of a statement stopped in a write transaction: the call's own when the
    // wait of its client was the shorter.
    QString timeLimitMessage() const
    {
        if (m_writeClock && !m_callDeadline.isForever() && (m_limits.statementTimeoutMs <= 0 || m_writeLimitMs < m_limits.statementTimeoutMs))
            return callOutOfTimeMessage(m_callBudgetMs);
        return statementTimeoutMessage(m_limits.statementTimeoutMs);
    }

    bool m_writeClock = false;
    qint64 m_writeLimitMs = 0;
    QDeadlineTimer m_writeDeadline;
    sqlite3 *m_handle = nullptr;
    std::unique_ptr<StatementCache> m_statements;
};

} // namespace

std::unique_ptr<ClientConnection> openSqliteClient(const ServerDatabase &database) { return std::make_unique<SqliteClient>(database); }

ClientConnection::~ClientConnection() = default;

qint64 ClientConnection::writeLimitMs() const
{
    qint64 ms = qMax(0, m_limits.statementTimeoutMs);
    if (!m_callDeadline.isForever()) {
        const qint64 left = qMax<qint64>(1, m_callDeadline.remainingTime());
        ms = ms > 0 ? qMin(ms, left) : left;
    }
    return ms;
}

void ClientConnection::checkCommit() const
{
    if (!m_writing)
        return;
    if (m_clientPresent && !m_clientPresent()) {
        std::fprintf(stderr, "brisel-appserver: el cliente se fue antes de la respuesta; su cambio se deshizo.\n");
        throw DatabaseError(clientGoneMessage());
    }
    if (!m_callDeadline.isForever() && m_callDeadline.hasExpired())
        throw DatabaseError(callOutOfTimeMessage(m_callBudgetMs));
}

std::unique_ptr<ClientConnection> ClientConnection::open(const ServerDatabase &database)
{
    return database.dialect().openClient(database);
}

// The SqliteGuard's hooks into the engine: the engine's action codes become the guard's names (a code
// the guard does not name is Other, which it refuses) and its verdicts the engine's answers.
namespace {

SqliteGuard::Action guardAction(int code)
{
    using A = SqliteGuard::Action;
    switch (code) {
    case SQLITE_SELECT:
        return A::Select;
    case SQLITE_RECURSIVE:
        return A::Recursive;
    case SQLITE_READ:
        return A::Read;
    case SQLITE_INSERT:
        return A::Insert;
    case SQLITE_UPDATE:
        return A::Update;
    case SQLITE_DELETE:
        return A::Delete;
    case SQLITE_FUNCTION:
        return A::Function;
    case SQLITE_CREATE_TABLE:
        return A::CreateTable;
    case SQLITE_CREATE_TEMP_TABLE:
        return A::CreateTempTable;
    case SQLITE_DROP_TABLE:
        return A::DropTable;
    case SQLITE_DROP_TEMP_TABLE:
        return A::DropTempTable;
    case SQLITE_CREATE_VIEW:
        return A::CreateView;
    case SQLITE_CREATE_TEMP_VIEW:
        return A::CreateTempView;
    case SQLITE_DROP_VIEW:
        return A::DropView;
    case SQLITE_DROP_TEMP_VIEW:
        return A::DropTempView;
    case SQLITE_CREATE_INDEX:
        return A::CreateIndex;
    case SQLITE_CREATE_TEMP_INDEX:
        return A::CreateTempIndex;
    case SQLITE_DROP_INDEX:
        return A::DropIndex;
    case SQLITE_DROP_TEMP_INDEX:
        return A::DropTempIndex;
    case SQLITE_ALTER_TABLE:
        return A::AlterTable;
    case SQLITE_REINDEX:
        return A::Reindex;
    case SQLITE_ANALYZE:
        return A::Analyze;
    default:
        return A::Other;
    }
}

int authorizerHook(void *self, int code, const char *a, const char *b, const char *database, const char *trigger)
{
    const SqliteGuard::Verdict v = static_cast<SqliteGuard *>(self)->authorize(guardAction(code), a, b, database, trigger);
    return v == SqliteGuard::Allow ? SQLITE_OK : SQLITE_DENY;
}

int progressHook(void *self) { return static_cast<SqliteGuard *>(self)->expired() ? 1 : 0; }

// LIKE and GLOB in place of the engine's: the same matching (the engine's own GLOB matcher, which a
// case-sensitive LIKE is translated to), refused before it starts when the pattern could make it
// compare the pattern at every position of a long text.
std::atomic<qint64> g_patternMatchWork{0};

bool patternTooCostly(sqlite3_context *ctx, const unsigned char *pattern, int patternBytes, int textBytes, char anyRun)
{
    const qint64 work = g_patternMatchWork;
    if (work <= 0 || !std::memchr(pattern, anyRun, size_t(patternBytes)) || qint64(patternBytes) * textBytes <= work)
        return false;
    const QByteArray message = QStringLiteral("El patrón de LIKE o GLOB de %1 bytes es demasiado costoso sobre un texto de %2 bytes; acorte el "
                                              "patrón o el texto.")
                                   .arg(patternBytes)
                                   .arg(textBytes)
                                   .toUtf8();
    sqlite3_result_error(ctx, message.constData(), int(message.size()));
    return true;
}

// One character of UTF-8 as the engine reads it (a lead byte and the continuation bytes after it).
int utf8CharBytes(const unsigned char *p, int left)
{
    int n = 1;
    if (p[0] >= 0xc0) {
        while (n < left && (p[n] & 0xc0) == 0x80)
            ++n;
    }
    return n;
}

void likeFunction(sqlite3_context *ctx, int argc, sqlite3_value **argv)
{
    const unsigned char *pattern = sqlite3_value_text(argv[0]);
    const int patternBytes = sqlite3_value_bytes(argv[0]);
    const unsigned char *text = sqlite3_value_text(argv[1]);
    const int textBytes = sqlite3_value_bytes(argv[1]);
    sqlite3 *db = sqlite3_context_db_handle(ctx);
    if (patternBytes > sqlite3_limit(db, SQLITE_LIMIT_LIKE_PATTERN_LENGTH, -1)) {
        sqlite3_result_error(ctx, "LIKE or GLOB pattern too complex", -1);
        return;
    }
    QByteArray escape;
    if (argc == 3) {
        const unsigned char *e = sqlite3_value_text(argv[2]);
        const int eBytes = sqlite3_value_bytes(argv[2]);
        if (!e || eBytes == 0 || utf8CharBytes(e, eBytes) != eBytes) {
            sqlite3_result_error(ctx, "ESCAPE expression must be a single character", -1);
            return;
        }
        escape = QByteArray(reinterpret_cast<const char *>(e), eBytes);
    }
    if (!pattern || !text)
        return; // NULL
    if (patternTooCostly(ctx, pattern, patternBytes, textBytes, '%'))
        return;
    // The same pattern in GLOB's letters: its wildcards for LIKE's, GLOB's own special letters as
    // one-letter classes, an escaped letter as itself.
    QByteArray glob;
    glob.reserve(patternBytes * 3 + 1);
    for (int i = 0; i < patternBytes;) {
        const int n = utf8CharBytes(pattern + i, patternBytes - i);
        const QByteArrayView c(pattern + i, n);
        i += n;
        bool literal = false;
        QByteArrayView letter = c;
        if (!escape.isEmpty() && c == escape) {
            if (i >= patternBytes) { // an escape with nothing after it matches nothing
                sqlite3_result_int(ctx, 0);
                return;
            }
            const int m = utf8CharBytes(pattern + i, patternBytes - i);
            letter = QByteArrayView(pattern + i, m);
            i += m;
            literal = true;
        }
        if (!literal && letter == "%")
            glob.append('*');
        else if (!literal && letter == "_")
            glob.append('?');
        else if (letter == "*" || letter == "?" || letter == "[")
            glob.append('[').append(letter.data(), letter.size()).append(']');
        else
            glob.append(letter.data(), letter.size());
    }
    sqlite3_result_int(ctx, sqlite3_strglob(glob.constData(), reinterpret_cast<const char *>(text)) == 0 ? 1 : 0);
}

void globFunction(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    const unsigned char *pattern = sqlite3_value_text(argv[0]);
    const int patternBytes = sqlite3_value_bytes(argv[0]);
    const unsigned char *text = sqlite3_value_text(argv[1]);
    const int textBytes = sqlite3_value_bytes(argv[1]);
    if (patternBytes > sqlite3_limit(sqlite3_context_db_handle(ctx), SQLITE_LIMIT_LIKE_PATTERN_LENGTH, -1)) {
        sqlite3_result_error(ctx, "LIKE or GLOB pattern too complex", -1);
        return;
    }
    if (!pattern || !text)
        return;
    if (patternTooCostly(ctx, pattern, patternBytes, textBytes, '*'))
        return;
    // the text's own terminator ends it for the matcher, as for the engine's GLOB
    sqlite3_result_int(ctx, sqlite3_strglob(reinterpret_cast<const char *>(pattern), reinterpret_cast<const char *>(text)) == 0 ? 1 : 0);
}

// The engine's heap in shares: every block the engine takes carries, in a small header, the share it
// was taken for (the client connection whose statement was running on that thread, or none), so that
// the block is counted to it until it is freed, on whatever thread. A block refused for a share makes
// the engine fail that statement for want of memory, as its heap limit would, and nothing else.
// The whole heap is counted here too, with atomic counters: the engine's own count of its memory takes
// one process-wide lock around every block taken and freed (the copy of a growing value included), so
// one client's long values would make every other connection, a log-in's too, queue for that lock.
// The engine's count is switched off, and its heap limit is this one.
struct MemoryShares {
    static constexpr int kShares = 4096;
    static constexpr int kHeader = 8; // keeps the engine's 8-byte alignment
    sqlite3_mem_methods base{};
    std::atomic<bool> active{false};
    std::atomic<qint64> perShare{0};  ///< 0: no cap
    std::atomic<qint64> clientCap{0}; ///< all shares together; 0: no cap
    std::atomic<qint64> clientUsed{0};
    std::atomic<qint64> heapCap{0};   ///< the whole heap, the server's own work included; 0: no cap
    std::atomic<qint64> heapUsed{0};
    std::array<std::atomic<qint64>, kShares> used{};
    std::mutex mutex;
    std::vector<int> unused;
    int next = 1; ///< share 0 is the server's own work, counted only in the whole heap
};
MemoryShares g_memory;
thread_local int t_share = 0;
thread_local int t_refused = 0; ///< 1: the connection's share, 2: all clients' part of the heap

bool admit(int share, qint64 bytes)
{
    if (share) {
        const qint64 per = g_memory.perShare.load(std::memory_order_relaxed);
        if (per > 0 && g_memory.used[size_t(share)].load(std::memory_order_relaxed) + bytes > per) {
            t_refused = 1;
            return false;
        }
        const qint64 cap = g_memory.clientCap.load(std::memory_order_relaxed);
        if (cap > 0 && g_memory.clientUsed.load(std::memory_order_relaxed) + bytes > cap) {
            t_refused = 2;
            return false;
        }
    }
    const qint64 heap = g_memory.heapCap.load(std::memory_order_relaxed);
    if (heap > 0 && g_memory.heapUsed.load(std::memory_order_relaxed) + bytes > heap) {
        if (share)
            t_refused = 2;
        return false;
    }
    return true;
}

void charge(int share, qint64 bytes)
{
    g_memory.heapUsed.fetch_add(bytes, std::memory_order_relaxed);
    if (!share)
        return;
    g_memory.used[size_t(share)].fetch_add(bytes, std::memory_order_relaxed);
    g_memory.clientUsed.fetch_add(bytes, std::memory_order_relaxed);
}

int shareOf(void *raw) { return *static_cast<qint32 *>(raw); }

void *sharedMalloc(int n)
{
    const int share = t_share;
    if (!admit(share, n))
        return nullptr;
    void *raw = g_memory.base.xMalloc(n + MemoryShares::kHeader);
    if (!raw)
        return nullptr;
    *static_cast<qint32 *>(raw) = share;
    charge(share, g_memory.base.xSize(raw));
    return static_cast<char *>(raw) + MemoryShares::kHeader;
}

void sharedFree(void *p)
{
    if (!p)
        return;
    void *raw = static_cast<char *>(p) - MemoryShares::kHeader;
    charge(shareOf(raw), -qint64(g_memory.base.xSize(raw)));
    g_memory.base.xFree(raw);
}

void *sharedRealloc(void *p, int n)
{
    void *raw = static_cast<char *>(p) - MemoryShares::kHeader;
    const int share = shareOf(raw);
    const qint64 before = g_memory.base.xSize(raw);
    if (n + MemoryShares::kHeader > before && !admit(share, n + MemoryShares::kHeader - before))
        return nullptr;
    void *grown = g_memory.base.xRealloc(raw, n + MemoryShares::kHeader);
    if (!grown)
        return nullptr;
    charge(share, g_memory.base.xSize(grown) - before);
    return static_cast<char *>(grown) + MemoryShares::kHeader;
}

int sharedSize(void *p) { return p ? g_memory.base.xSize(static_cast<char *>(p) - MemoryShares::kHeader) - MemoryShares::kHeader : 0; }
int sharedRoundup(int n) { return g_memory.base.xRoundup(n + MemoryShares::kHeader) - MemoryShares::kHeader; }
int sharedInit(void *) { return g_memory.base.xInit(g_memory.base.pAppData); }
void sharedShutdown(void *) { g_memory.base.xShutdown(g_memory.base.pAppData); }

int takeMemoryShare()
{
    if (!g_memory.active.load())
        return 0;
    std::lock_guard lock(g_memory.mutex);
    if (!g_memory.unused.empty()) {
        const int share = g_memory.unused.back();
        g_memory.unused.pop_back();
        return share;
    }
    return g_memory.next < MemoryShares::kShares ? g_memory.next++ : 0;
}

void giveMemoryShare(int share)
{
    if (share == 0)
        return;
    if (t_share == share)
        t_share = 0;
    std::lock_guard lock(g_memory.mutex);
    g_memory.unused.push_back(share);
}

} // namespace

bool startSqliteMemoryShares()
{
    static std::once_flag once;
    std::call_once(once, [] {
        sqlite3_mem_methods base{};
        if (sqlite3_config(SQLITE_CONFIG_GETMALLOC, &base) != SQLITE_OK || !base.xMalloc)
            return;
        g_memory.base = base;
        static const sqlite3_mem_methods shared{&sharedMalloc, &sharedFree, &sharedRealloc, &sharedSize,
                                                &sharedRoundup, &sharedInit, &sharedShutdown, nullptr};
        if (sqlite3_config(SQLITE_CONFIG_MALLOC, &shared) != SQLITE_OK)
            return;
        // the heap is counted above, without the engine's lock around every block
        sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
        g_memory.active = true;
    });
    return g_memory.active.load();
}

bool sqliteMemorySharesActive() { return g_memory.active.load(); }

void chargeSqliteMemoryTo(int share)
{
    t_share = share;
    if (share)
        t_refused = 0;
}

QString SqliteGuard::memoryRefusal() const
{
    if (t_refused == 1)
        return QStringLiteral("La consulta necesita más memoria de la que el servidor de aplicaciones concede a una conexión (%1 MB); se canceló.")
            .arg(g_memory.perShare.load() / (1024 * 1024));
    if (t_refused == 2)
        return QStringLiteral("El servidor de aplicaciones no tiene memoria libre para más consultas en este momento; se canceló la consulta. "
                              "Intente más tarde.");
    return QString();
}

SqliteGuard::SqliteGuard(sqlite3 *handle, const ServerLimits &limits)
    : m_handle(handle)
{
    const int maxValueBytes = limits.maxValueBytes;
    sqlite3_set_authorizer(handle, &authorizerHook, this);
    // A fine step: the clock is read every few hundred engine instructions, so a statement ends close
    // to its limit (the functions that could run long inside one instruction are linear: SqliteFunctions).
    sqlite3_progress_handler(handle, 256, &progressHook, this);
    if (maxValueBytes > 0)
        sqlite3_limit(handle, SQLITE_LIMIT_LENGTH, maxValueBytes);
    // Nothing a client sends needs more than this; deeper nesting only costs stack and time.
    sqlite3_limit(handle, SQLITE_LIMIT_EXPR_DEPTH, 200);
    sqlite3_limit(handle, SQLITE_LIMIT_COMPOUND_SELECT, 200);
    sqlite3_limit(handle, SQLITE_LIMIT_ATTACHED, 0);
    // LIKE and GLOB compare a pattern with the text inside one instruction, in time that grows with
    // both lengths: criteria are short, and a long pattern would outlast the time limit.
    sqlite3_limit(handle, SQLITE_LIMIT_LIKE_PATTERN_LENGTH, 1000);
    if (limits.maxFunctionArguments > 0)
        sqlite3_limit(handle, SQLITE_LIMIT_FUNCTION_ARG, limits.maxFunctionArguments);
    g_patternMatchWork = limits.patternMatchWork;
    constexpr int kPure = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
    sqlite3_create_function_v2(handle, "like", 2, kPure, nullptr, &likeFunction, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(handle, "like", 3, kPure, nullptr, &likeFunction, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(handle, "glob", 2, kPure, nullptr, &globFunction, nullptr, nullptr, nullptr);
    m_share = takeMemoryShare();
    if (g_memory.active.load()) {
        g_memory.heapCap = qMax<qint64>(0, limits.sqliteHeapBytes);
        if (m_share) {
            g_memory.perShare = limits.sqliteConnectionHeapBytes;
            g_memory.clientCap = limits.sqliteHeapBytes > 0 ? qMax<qint64>(1, limits.sqliteHeapBytes - limits.sqliteServerReserveBytes) : 0;
        }
    } else if (limits.sqliteHeapBytes > 0) {
        // the heap is not counted here (the engine was in use first): its own limit holds it
        sqlite3_hard_heap_limit64(limits.sqliteHeapBytes);
    }
}

SqliteGuard::~SqliteGuard()
{
    giveMemoryShare(m_share);
    sqlite3_set_authorizer(m_handle, nullptr, nullptr);
    sqlite3_progress_handler(m_handle, 0, nullptr, nullptr);
}


namespace numbering {

namespace {

class SqliteRunner final : public Runner {
public:
    explicit SqliteRunner(sqlite3 *handle) : m_handle(handle) {}
    ~SqliteRunner() override
    {
        // A closed handle keeps its statements until they are finalized, so this is safe either way.
        for (sqlite3_stmt *s : m_kept)
            sqlite3_finalize(s);
    }
    const void *handle() const override { return m_handle; }
    void abandon() noexcept override {}
    std::vector<Outcome> run(std::span<const Step> steps) override
    {
        std::vector<Outcome> out;
        out.reserve(steps.size());
        for (const Step &step : steps) {
            out.emplace_back();
            if (sqlOf(step.stmt, sqliteDialect()))
                exec(step, out.back());
        }
        return out;
    }
    void rollback() noexcept override
    {
        try {
            Outcome ignored;
            if (!sqlite3_get_autocommit(m_handle))
                exec({Rollback, {}}, ignored);
        } catch (...) {
        }
    }

private:
    void exec(const Step &step, Outcome &out)
    {
        sqlite3_stmt *s = statement(step.stmt);
        for (size_t i = 0; i < step.values.size(); ++i)
            sqlite3_bind_int64(s, int(i) + 1, step.values[i]);
        int rc = sqlite3_step(s);
        if (rc == SQLITE_ROW) {
            out.hasRow = true;
            const int n = sqlite3_column_count(s);
            out.row.resize(size_t(n));
            for (int i = 0; i < n; ++i) {
                if (sqlite3_column_type(s, i) != SQLITE_NULL) {
                    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(s, i));
                    out.row[size_t(i)] = QByteArray(text, sqlite3_column_bytes(s, i));
                }
            }
            rc = SQLITE_DONE; // one row is all a numbering read has
        }
        const QString error = rc == SQLITE_DONE ? QString() : QString::fromUtf8(sqlite3_errmsg(m_handle)).trimmed();
        out.changes = sqlite3_changes(m_handle);
        sqlite3_reset(s);
        sqlite3_clear_bindings(s);
        if (rc != SQLITE_DONE)
            failWith(error);
    }
    sqlite3_stmt *statement(Stmt stmt)
    {
        sqlite3_stmt *&s = m_kept[size_t(stmt)];
        if (!s) {
            const char *sql = sqlOf(stmt, sqliteDialect());
            if (sqlite3_prepare_v3(m_handle, sql, -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr) != SQLITE_OK) {
                const QString error = QString::fromUtf8(sqlite3_errmsg(m_handle)).trimmed();
                sqlite3_finalize(s);
                s = nullptr;
                failWith(error);
            }
        }
        return s;
    }
    sqlite3 *m_handle;
    std::array<sqlite3_stmt *, StmtCount> m_kept{};
};

} // namespace

std::unique_ptr<Runner> openSqliteRunner(void *handle) { return std::make_unique<SqliteRunner>(static_cast<sqlite3 *>(handle)); }

} // namespace numbering

void *sqliteHandle(const QSqlDatabase &db)
{
    const QVariant h = db.driver() ? db.driver()->handle() : QVariant();
    return h.isValid() && qstrcmp(h.typeName(), "sqlite3*") == 0 ? *static_cast<void *const *>(h.constData()) : nullptr;
}

bool sqliteConnectionLost(const QSqlDatabase &db)
{
    auto *h = static_cast<sqlite3 *>(sqliteHandle(db));
    if (!h)
        return true;
    // A file removed or replaced under the server (the session store deleted by hand): the connection
    // would go on writing to what no later connection sees; a new one finds the store made again.
    int moved = 0;
    return sqlite3_file_control(h, "main", SQLITE_FCNTL_HAS_MOVED, &moved) == SQLITE_OK && moved != 0;
}

} // namespace brisel::server
