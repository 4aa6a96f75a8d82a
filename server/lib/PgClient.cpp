// The client connection on PostgreSQL: logged in as the client role, which owns nothing and has no
// rights on the server's own tables; every statement goes out through the extended protocol (one
// statement per message, values never spliced into the text); every transaction sets its time limit
// and standard_conforming_strings itself, so nothing a client ran in an earlier call carries over.
// Client text is only ever a query or a change of rows: what would change roles, settings or locks
// (ALTER ROLE on itself, SET, DO, LOCK...) the role may do by the engine's rules, so it never gets there.
// A watchdog of the server's own ends a call still running past its limit, whatever it catches.
#include "lib/Catalog.h"
#include "lib/ClientConnection.h"
#include "lib/Dialect.h"
#include "lib/EngineFailure.h"
#include "lib/NumberingRunner.h"
#include "lib/ServerDatabase.h"
#include "platform/core/Exceptions.h"
#include "platform/core/IsoDate.h"
#include "platform/sql/SqlText.h"

#include <QByteArrayList>
#include <QScopeGuard>
#include <QHash>
#include <QLocale>
#include <QSqlDriver>
#include <QDeadlineTimer>
#include <libpq-fe.h>
#include <sys/socket.h>
#include <cerrno>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <span>
#include <utility>
#include <thread>
#include <vector>

namespace brisel::server {

namespace {

constexpr const char *kQueryCanceled = "57014";
constexpr const char *kUniqueViolation = "23505";
constexpr const char *kInsufficientPrivilege = "42501";
constexpr const char *kFeatureNotSupported = "0A000"; // "cached plan must not change result type"

struct ResultDeleter {
    void operator()(PGresult *r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

QString errorText(const PGresult *r, PGconn *conn)
{
    QString text = r ? QString::fromUtf8(PQresultErrorMessage(r)).trimmed() : QString();
    if (text.isEmpty())
        text = QString::fromUtf8(PQerrorMessage(conn)).trimmed();
    return text;
}

QString sqlState(const PGresult *r)
{
    const char *s = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
    return s ? QString::fromLatin1(s) : QString();
}

constexpr const char *kReadOnlyTransaction = "25006";

// What the client reads of a failed statement. In a read-only transaction of our own (a fetch) the
// engine's read-only refusal is the client's statement trying to write, not a read-only database.
QString clientError(const PGresult *r, PGconn *conn, bool readOnlyTransaction = false)
{
    const QString state = sqlState(r);
    if (readOnlyTransaction && state == QLatin1String(kReadOnlyTransaction))
        return errorText(r, conn);
    return clientEngineMessage(state, errorText(r, conn));
}

// One client connection under the watchdog's eye. Armed while a transaction of the client's runs;
// the watchdog acts only on an armed watch, under its mutex, so the connection it signals is the one
// the call runs on.
struct Watch {
    std::mutex mutex;
    PGcancel *cancel = nullptr;
    int pid = 0;
    int socket = -1;
    QByteArray ownerConninfo;
    int graceMs = 0;
    bool armed = false;
    std::atomic<int> stage{0}; ///< 0 untouched, 1 cancelled, 2 ended by the watchdog (this call)
    std::chrono::steady_clock::time_point due;
    ~Watch()
    {
        if (cancel)
            PQfreeCancel(cancel);
    }
};

// The server's own watchdog: a statement that catches the engine's cancel (a handler for
// query_canceled, a limit lifted inside the statement) is cancelled again at its limit plus a grace,
// and its database session ended after one more grace, by the owner, and its socket shut, so the
// thread that serves the client is free whatever the statement does.
class Watchdog {
public:
    // Never destroyed: client connections held by process-wide registries go after every static.
    static Watchdog &instance()
    {
        static Watchdog *w = new Watchdog;
        return *w;
    }
    void add(const std::shared_ptr<Watch> &w)
    {
        std::lock_guard lock(m_mutex);
        m_watches.push_back(w);
        if (!m_started) {
            m_started = true;
            std::thread([this] { loop(); }).detach();
        }
    }
    void remove(const std::shared_ptr<Watch> &w)
    {
        std::lock_guard lock(m_mutex);
        std::erase(m_watches, w);
    }

private:
    Watchdog() = default;
    [[noreturn]] void loop()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait_for(lock, std::chrono::milliseconds(100));
            const auto now = std::chrono::steady_clock::now();
            std::vector<std::shared_ptr<Watch>> due;
            for (const auto &w : m_watches) {
                std::lock_guard guard(w->mutex);
                if (w->armed && w->due <= now)
                    due.push_back(w);
            }
            lock.unlock();
            for (const auto &w : due)
                act(*w);
            lock.lock();
        }
    }
    static void act(Watch &w)
    {
        std::lock_guard guard(w.mutex);
        if (!w.armed || w.due > std::chrono::steady_clock::now())
            return;
        if (w.stage == 0) {
            char error[256];
            if (w.cancel)
                PQcancel(w.cancel, error, int(sizeof error));
            w.stage = 1;
            w.due = std::chrono::steady_clock::now() + std::chrono::milliseconds(w.graceMs);
            return;
        }
        if (w.stage == 1) {
            // The owner ends the backend; the socket is shut so the serving thread returns even when
            // the owner may not (a backend that ignores both still goes when it next writes).
            PGconn *owner = w.pid > 0 ? PQconnectdb(w.ownerConninfo.constData()) : nullptr;
            if (owner && PQstatus(owner) == CONNECTION_OK) {
                const QByteArray pid = QByteArray::number(w.pid);
                const char *values[] = {pid.constData()};
                PQclear(PQexecParams(owner, "SELECT pg_catalog.pg_terminate_backend($1::integer)", 1, nullptr, values, nullptr, nullptr, 0));
            }
            if (owner)
                PQfinish(owner);
            if (w.socket >= 0)
                ::shutdown(w.socket, SHUT_RDWR);
            w.stage = 2;
        }
    }
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::vector<std::shared_ptr<Watch>> m_watches;
    bool m_started = false;
};

// What PostgreSQL's lexer skips before a statement's first word: blanks, line comments and nested
// block comments. The first word decides what kind of statement the engine parses (a keyword, never
// a quoted or escaped name), so this reads it exactly; anything else comes back empty.
QByteArray firstWord(const QByteArray &text)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    for (;;) {
        while (i < n && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r' || text[i] == '\f' || text[i] == '\v'))
            ++i;
        if (i + 1 < n && text[i] == '-' && text[i + 1] == '-') {
            while (i < n && text[i] != '\n' && text[i] != '\r')
                ++i;
            continue;
        }
        if (i + 1 < n && text[i] == '/' && text[i + 1] == '*') {
            int depth = 0;
            while (i < n) {
                if (i + 1 < n && text[i] == '/' && text[i + 1] == '*') {
                    ++depth;
                    i += 2;
                } else if (i + 1 < n && text[i] == '*' && text[i + 1] == '/') {
                    i += 2;
                    if (--depth == 0)
                        break;
                } else {
                    ++i;
                }
            }
            if (depth != 0)
                return {};
            continue;
        }
        break;
    }
    if (i < n && text[i] == '(')
        return QByteArrayLiteral("(");
    qsizetype end = i;
    while (end < n && ((text[end] >= 'A' && text[end] <= 'Z') || (text[end] >= 'a' && text[end] <= 'z') || text[end] == '_'))
        ++end;
    return text.mid(i, end - i).toUpper();
}

// Queries and changes of rows: the statements a client's text may be. Roles, settings, locks, code
// blocks, procedures, cursors and prepared statements of the session are not among them.
void requireRowStatement(const QByteArray &text)
{
    static const QByteArrayList allowed{"SELECT", "WITH", "VALUES", "TABLE", "(", "INSERT", "UPDATE", "DELETE", "MERGE"};
    const QByteArray word = firstWord(text);
    if (!allowed.contains(word))
        throw DatabaseError(QStringLiteral("Sentencia no permitida: %1").arg(word.isEmpty() ? QStringLiteral("?") : QString::fromLatin1(word)));
}

FieldType typeFromOid(Oid oid, int fmod, int &size, int &precision, int &scale)
{
    size = precision = scale = 0;
    switch (oid) {
    case 16: return FieldType::Boolean;
    case 17: return FieldType::Blob;
    case 20: return FieldType::LargeInt;
    case 21: return FieldType::SmallInt;
    case 23: return FieldType::Integer;
    case 26: return FieldType::Integer;
    case 700:
    case 701: return FieldType::Float;
    case 1700:
        if (fmod >= 4) {
            precision = ((fmod - 4) >> 16) & 0xffff;
            scale = (fmod - 4) & 0xffff;
        }
        return FieldType::Float;
    case 1042:
        size = fmod >= 4 ? fmod - 4 : 1;
        return FieldType::FixedChar;
    case 1043:
        size = fmod >= 4 ? fmod - 4 : 0;
        return size > 0 ? FieldType::String : FieldType::Unknown;
    case 1082: return FieldType::Date;
    case 1083: return FieldType::Time;
    case 1114:
    case 1184: return FieldType::DateTime;
    case 790: return FieldType::Currency;
    default: return FieldType::Unknown;
    }
}

// A failed client statement: the time-limit message when the engine or the watchdog stopped it
// (a session the watchdog ended reads as a lost connection), the engine's text otherwise.
[[noreturn]] void throwFailure(const PGresult *r, PGconn *conn, const Watch *watch, int timeoutMs, bool readOnlyTransaction = false)
{
    if (sqlState(r) == QLatin1String(kQueryCanceled) || (watch && watch->stage.load() > 0))
        throw DatabaseError(statementTimeoutMessage(timeoutMs));
    if (sqlState(r) == QLatin1String(kUniqueViolation))
        throw DatabaseError(duplicateKeyMessage());
    if (sqlState(r) == QLatin1String(kInsufficientPrivilege))
        throw DatabaseError(QStringLiteral("Operación no permitida a los clientes del servidor de aplicaciones (%1).").arg(errorText(r, conn)));
    throw DatabaseError(clientError(r, conn, readOnlyTransaction));
}

class PgRows : public ClientRows {
public:
    explicit PgRows(Result r) : m_r(std::move(r)), m_rows(PQntuples(m_r.get())), m_count(PQnfields(m_r.get())) {}
    /// The first chunk of a cursor (kFirstChunk rows at most); the rest is fetched from `conn` as next()
    /// asks, so a result is never held whole and the connection stays free between chunks.
    PgRows(Result first, PGconn *conn, int timeoutMs, std::shared_ptr<Watch> watch)
        : m_r(std::move(first)), m_rows(PQntuples(m_r.get())), m_count(PQnfields(m_r.get())), m_conn(conn), m_timeoutMs(timeoutMs),
          m_more(m_rows == kFirstChunk), m_watch(std::move(watch))
    {
        if (timeoutMs > 0)
            m_deadline = QDeadlineTimer(timeoutMs);
        sizeNextChunk();
    }
    // A chunk is as many rows as fit in kChunkBytes, judged by the rows of the chunk before: small rows
    // come a thousand at a time, long texts a few at a time. The first chunk is small, as nothing is
    // known yet (and a short result needs no second trip).
    static constexpr int kFirstChunk = 8;
    static constexpr int kMaxChunk = 1000;
    static constexpr size_t kChunkBytes = 8 * 1024 * 1024;
    static constexpr const char *kCursorName = "brisel_lectura";
    int columnCount() const override { return m_count; }
    ColumnSource column(int i) const override
    {
        ColumnSource c;
        c.name = QString::fromUtf8(PQfname(m_r.get(), i));
        const Oid table = PQftable(m_r.get(), i);
        c.tableOid = table == InvalidOid ? 0 : quint32(table);
        c.attnum = PQftablecol(m_r.get(), i);
        c.type = typeFromOid(PQftype(m_r.get(), i), PQfmod(m_r.get(), i), c.size, c.precision, c.scale);
        return c;
    }
    QByteArray shape() const override
    {
        QByteArray s;
        const int count = PQnfields(m_r.get());
        for (int i = 0; i < count; ++i) {
            s += PQfname(m_r.get(), i);
            s += '\x1f';
            s += QByteArray::number(quint32(PQftable(m_r.get(), i))) + ' ' + QByteArray::number(PQftablecol(m_r.get(), i)) + ' '
                 + QByteArray::number(quint32(PQftype(m_r.get(), i))) + ' ' + QByteArray::number(PQfmod(m_r.get(), i));
            s += '\x1f';
        }
        return s;
    }
    bool next() override
    {
        if (++m_row < m_rows)
            return true;
        if (!m_more)
            return false;
        // the whole read keeps one time limit, however many chunks it takes
        if (m_timeoutMs > 0 && m_deadline.hasExpired())
            throw DatabaseError(statementTimeoutMessage(m_timeoutMs));
        const int asked = m_chunk;
        // Each chunk runs under what is left of the read's time, not a limit of its own: a chunk whose
        // rows lifted the limit inside the statement still stops with the read.
        QByteArray fetch;
        if (m_timeoutMs > 0)
            fetch = "SET LOCAL statement_timeout = " + QByteArray::number(qMax<qint64>(1, m_deadline.remainingTime())) + "; ";
        fetch += QByteArray("FETCH FORWARD ") + QByteArray::number(asked) + " FROM " + kCursorName;
        Result r(PQexec(m_conn, fetch.constData()));
        if (PQresultStatus(r.get()) != PGRES_TUPLES_OK) {
            m_more = false;
            throwFailure(r.get(), m_conn, m_watch.get(), m_timeoutMs, true);
        }
        m_r = std::move(r);
        m_rows = PQntuples(m_r.get());
        m_row = 0;
        m_more = m_rows == asked;
        sizeNextChunk();
        return m_rows > 0;
    }
    qint64 storedBytes(int i) const override
    {
        PGresult *r = m_r.get();
        if (PQgetisnull(r, m_row, i))
            return 0;
        // bytes travel as hexadecimal text: half of it is what they cost once read
        return PQftype(r, i) == 17 ? PQgetlength(r, m_row, i) / 2 : PQgetlength(r, m_row, i);
    }
    QVariant value(int i) const override
    {
        PGresult *r = m_r.get();
        if (PQgetisnull(r, m_row, i))
            return QVariant();
        const char *text = PQgetvalue(r, m_row, i);
        const int length = PQgetlength(r, m_row, i);
        switch (PQftype(r, i)) {
        case 16: return QVariant(text[0] == 't');
        case 21:
        case 23:
        case 26: return QVariant(QByteArray::fromRawData(text, length).toInt());
        case 20: return QVariant(QByteArray::fromRawData(text, length).toLongLong());
        case 700:
        case 701:
        case 1700:
        case 790: {
            bool ok = false;
            const double d = QByteArray::fromRawData(text, length).toDouble(&ok);
            return ok ? QVariant(d) : QVariant(QString::fromUtf8(text, length));
        }
        case 17: {
            size_t size = 0;
            unsigned char *bytes = PQunescapeBytea(reinterpret_cast<const unsigned char *>(text), &size);
            if (!bytes)
                throw DatabaseError(QStringLiteral("No fue posible leer un valor binario del servidor."));
            QByteArray out(reinterpret_cast<const char *>(bytes), qsizetype(size));
            PQfreemem(bytes);
            return QVariant(out);
        }
        default: return QVariant(QString::fromUtf8(text, length));
        }
    }
    // Dates, clocks and time stamps come in the ISO layouts the session writes (DateStyle ISO): read by
    // position, never through the general date parser. Rows written by one statement share its time
    // stamp, so the last one read is kept.
    QVariant typedValue(int i, FieldType type) const override
    {
        PGresult *r = m_r.get();
        const Oid oid = PQftype(r, i);
        if (oid != 1082 && oid != 1083 && oid != 1114 && oid != 1184)
            return fromStored(value(i), type);
        if (PQgetisnull(r, m_row, i))
            return QVariant();
        const char *text = PQgetvalue(r, m_row, i);
        const int length = PQgetlength(r, m_row, i);
        switch (type) {
        case FieldType::Date:
            if (length == 10) {
                const QDate d = isoDateAt(text);
                if (d.isValid())
                    return QVariant(d);
            }
            break;
        case FieldType::Time:
            if (oid == 1083) {
                const QTime t = isoClockAt(text, length);
                if (t.isValid())
                    return QVariant(t);
            }
            break;
        case FieldType::DateTime:
        case FieldType::TimeStamp:
            if (oid == 1114 || oid == 1184) {
                if (length == m_lastStamp.size() && memcmp(text, m_lastStamp.constData(), size_t(length)) == 0)
                    return m_lastStampValue;
                const QDateTime dt = isoTimeStampAt(text, length);
                if (dt.isValid()) {
                    m_lastStamp = QByteArray(text, length);
                    m_lastStampValue = QVariant(dt);
                    return m_lastStampValue;
                }
            }
            break;
        default: break;
        }
        return fromStored(value(i), type);
    }
    qint64 rowsAffected() const override { return QByteArray(PQcmdTuples(m_r.get())).toLongLong(); }

private:
    void sizeNextChunk()
    {
        if (m_rows <= 0)
            return;
        const size_t perRow = qMax<size_t>(1, PQresultMemorySize(m_r.get()) / size_t(m_rows));
        m_chunk = int(qBound<size_t>(1, kChunkBytes / perRow, kMaxChunk));
    }

    Result m_r;
    int m_row = -1;
    int m_rows;
    int m_count;
    PGconn *m_conn = nullptr;
    int m_timeoutMs = 0;
    bool m_more = false;
    int m_chunk = kFirstChunk;
    QDeadlineTimer m_deadline;
    std::shared_ptr<Watch> m_watch;
    mutable QByteArray m_lastStamp;
    mutable QVariant m_lastStampValue;
};

class PgClient : public ClientConnection {
public:
    explicit PgClient(const ServerDatabase &database)
        : ClientConnection(postgresDialect(), database.options().limits), m_database(database), m_watch(std::make_shared<Watch>())
    {
        m_watch->ownerConninfo = database.ownerConnectionString().toUtf8();
        m_watch->graceMs = qMax(100, m_limits.watchdogGraceMs);
        connect();
        if (m_limits.statementTimeoutMs > 0)
            Watchdog::instance().add(m_watch);
    }
    ~PgClient() override
    {
        Watchdog::instance().remove(m_watch);
        forgetConnection();
        ServerDatabase::closeConnection(m_db);
    }

    QString placeholder(int n) const override { return QLatin1Char('$') + QString::number(n); }

    void begin(bool write) override
    {
        // A session the watchdog ended (or the network lost) is opened again for the next call.
        if (PQstatus(m_conn) != CONNECTION_OK)
            reconnect();
        // One message: the time limit and the string syntax hold for this transaction whatever the
        // client set before; a read-only transaction cannot be made writable once a query has run.
        m_releasePending = false;
        // A change whose client waits for its answer ends within that wait: its statements and its
        // lock waits get at most what is left of the call.
        m_writing = write;
        m_limitMs = write ? writeLimitMs() : qMax(0, m_limits.statementTimeoutMs);
        exec(QStringLiteral("%1; %2; SET LOCAL standard_conforming_strings = on")
                 .arg(QLatin1String(write ? m_dialect.writeBegin : m_dialect.readBegin), limitSettings()));
        arm();
    }
    void commit() override
    {
        m_releasePending = false; // the commit lets every savepoint go
        m_writing = false;
        const auto disarmed = qScopeGuard([this] { disarm(); });
        Result r(PQexec(m_conn, "COMMIT"));
        // A transaction that failed answers COMMIT with ROLLBACK: that is no success.
        if (PQresultStatus(r.get()) != PGRES_COMMAND_OK || qstrcmp(PQcmdStatus(r.get()), "COMMIT") != 0) {
            const QString text = stoppedByWatchdog()                          ? statementTimeoutMessage(m_limits.statementTimeoutMs)
                : PQresultStatus(r.get()) == PGRES_COMMAND_OK ? QStringLiteral("La transacción fue anulada por un error anterior.")
                                                              : clientError(r.get(), m_conn);
            rollback();
            throw DatabaseError(text);
        }
    }
    void rollback() noexcept override
    {
        m_releasePending = false;
        m_writing = false;
        disarm();
        if (PQstatus(m_conn) == CONNECTION_OK)
            Result(PQexec(m_conn, "ROLLBACK"));
    }
    // A row's savepoint is let go together with the next row's savepoint (or by the commit): one round
    // trip a row, not two, on top of the row's own statement.
    void savepoint() override
    {
        const bool release = std::exchange(m_releasePending, false);
        exec(release ? QStringLiteral("RELEASE SAVEPOINT brisel_row; SAVEPOINT brisel_row") : QStringLiteral("SAVEPOINT brisel_row"));
    }
    void releaseSavepoint() override { m_releasePending = true; }
    void rollbackToSavepoint() override
    {
        m_releasePending = false;
        exec(QStringLiteral("ROLLBACK TO SAVEPOINT brisel_row; RELEASE SAVEPOINT brisel_row"));
    }

    std::unique_ptr<ClientRows> run(const QString &sql, const QVariantList &values, RunAs as) override
    {
        // The server's own statements mark values with "?" and hold no literal that could contain one;
        // client text comes with its placeholders numbered already.
        QString numbered = sql;
        if (as == RunAs::Server || as == RunAs::ForClient) {
            numbered.clear();
            int next = 0;
            for (QChar c : sql) {
                if (c == QLatin1Char('?'))
                    numbered += placeholder(++next);
                else
                    numbered += c;
            }
        }
        const QByteArray text = numbered.toUtf8();
        if (as == RunAs::Client || as == RunAs::ClientReadOnly)
            requireRowStatement(text);
        const int n = int(values.size());
        std::vector<QByteArray> storage(static_cast<size_t>(n));
        std::vector<const char *> pointers(static_cast<size_t>(n), nullptr);
        std::vector<int> lengths(size_t(n), 0);
        std::vector<int> formats(size_t(n), 0);
        std::vector<Oid> types(size_t(n), 0);
        for (int i = 0; i < n; ++i) {
            const QVariant &v = values.at(i);
            if (!v.isValid() || v.isNull())
                continue;
            QByteArray &b = storage[size_t(i)];
            switch (v.metaType().id()) {
            case QMetaType::QByteArray:
                b = v.toByteArray();
                formats[size_t(i)] = 1;
                types[size_t(i)] = 17;
                break;
            case QMetaType::Bool:
                b = v.toBool() ? "t" : "f";
                types[size_t(i)] = 16;
                break;
            case QMetaType::Double:
            case QMetaType::Float:
                b = QByteArray::number(v.toDouble(), 'g', QLocale::FloatingPointShortest);
                break;
            default:
                b = v.toString().toUtf8();
                // A value in text form ends at its first NUL on its way to the engine: refused, never cut.
                if (b.contains('\0'))
                    throw DatabaseError(QStringLiteral("Un valor de texto contiene el carácter nulo (código 0), que la base de datos no admite."));
                break;
            }
            pointers[size_t(i)] = b.constData();
            lengths[size_t(i)] = int(b.size());
        }
        if (as == RunAs::ClientReadOnly)
            return readThroughCursor(text, types, pointers, lengths, formats);
        keepInsideCall();
        // Unknown types (0) let the engine read each value as it would read a quoted literal in that place.
        QByteArray statement;
        Result r(executeKept(text, types, pointers, lengths, formats, as, statement));
        const ExecStatusType status = PQresultStatus(r.get());
        if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
            // a kept plan that the schema has outgrown is prepared afresh next time
            if (!statement.isEmpty() && sqlState(r.get()) == QLatin1String(kFeatureNotSupported))
                forgetStatement(statement);
            if (m_writing && m_limitMs < m_limits.statementTimeoutMs && sqlState(r.get()) == QLatin1String(kQueryCanceled))
                throw DatabaseError(callOutOfTimeMessage(m_callBudgetMs));
            throwFailure(r.get(), m_conn, m_watch.get(), m_limits.statementTimeoutMs);
        }
        return std::make_unique<PgRows>(std::move(r));
    }

    TableInfo readTable(const QString &name) override
    {
        if (PQstatus(m_conn) != CONNECTION_OK)
            reconnect();
        return readPostgresTableInfo(m_db, name);
    }
    TableInfo readTableByOid(quint32 oid) override
    {
        if (PQstatus(m_conn) != CONNECTION_OK)
            reconnect();
        return readTableInfoByOid(m_db, oid);
    }

private:
    // A fetch reads its rows through a cursor of the read-only transaction, a chunk at a time: the
    // engine's client library never holds a whole large result, the packet cap is counted as the rows
    // come, and the connection is free between chunks for the catalogue. One statement still: the
    // extended protocol takes exactly one, and a cursor takes only a query.
    std::unique_ptr<ClientRows> readThroughCursor(const QByteArray &text, const std::vector<Oid> &types, const std::vector<const char *> &pointers,
                                                  const std::vector<int> &lengths, const std::vector<int> &formats)
    {
        const auto check = [this](const Result &r, ExecStatusType wanted) {
            if (PQresultStatus(r.get()) != wanted)
                throwFailure(r.get(), m_conn, m_watch.get(), m_limits.statementTimeoutMs, true);
        };
        const QByteArray declare = QByteArray("DECLARE ") + PgRows::kCursorName + " NO SCROLL CURSOR FOR " + text;
        Result d(PQexecParams(m_conn, declare.constData(), int(types.size()), types.data(), pointers.data(), lengths.data(), formats.data(), 0));
        check(d, PGRES_COMMAND_OK);
        Result first(PQexec(m_conn, (QByteArray("FETCH FORWARD ") + QByteArray::number(PgRows::kFirstChunk) + " FROM " + PgRows::kCursorName).constData()));
        check(first, PGRES_TUPLES_OK);
        return std::make_unique<PgRows>(std::move(first), m_conn, m_limits.statementTimeoutMs, m_watch);
    }

    // Statements are parsed and planned once per connection and kept by their text and parameter
    // types (the audit trail's reopen and insert repeat for every row). The client's own free text
    // (execute) may change the schema: it runs unnamed and lets go of every kept plan.
    PGresult *executeKept(const QByteArray &text, const std::vector<Oid> &types, const std::vector<const char *> &pointers,
                          const std::vector<int> &lengths, const std::vector<int> &formats, RunAs as, QByteArray &statement)
    {
        const int n = int(types.size());
        if (as == RunAs::Client) {
            forgetStatements();
            return PQexecParams(m_conn, text.constData(), n, types.data(), pointers.data(), lengths.data(), formats.data(), 0);
        }
        QByteArray key = text;
        key.append('\0');
        key.append(reinterpret_cast<const char *>(types.data()), qsizetype(types.size() * sizeof(Oid)));
        auto it = m_statements.constFind(key);
        if (it == m_statements.constEnd()) {
            if (m_statements.size() >= kMaxStatements)
                forgetStatements();
            const QByteArray name = "brisel_" + QByteArray::number(++m_serial);
            PGresult *prepared = PQprepare(m_conn, name.constData(), text.constData(), n, types.data());
            if (PQresultStatus(prepared) != PGRES_COMMAND_OK)
                return prepared; // the caller reads the engine's error from it
            PQclear(prepared);
            it = m_statements.insert(key, name);
        }
        statement = it.key();
        return PQexecPrepared(m_conn, it.value().constData(), n, pointers.data(), lengths.data(), formats.data(), 0);
    }
    void forgetStatement(const QByteArray &key)
    {
        const QByteArray name = m_statements.take(key);
        if (!name.isEmpty() && PQtransactionStatus(m_conn) == PQTRANS_IDLE)
            Result(PQexec(m_conn, ("DEALLOCATE " + name).constData()));
        // inside a transaction the name is simply never used again (each name is used once)
    }
    void forgetStatements()
    {
        if (m_statements.isEmpty())
            return;
        // DEALLOCATE fails inside a failed transaction; unused names cost the session little until then
        if (PQtransactionStatus(m_conn) != PQTRANS_INERROR)
            Result(PQexec(m_conn, "DEALLOCATE ALL"));
        m_statements.clear();
    }

    // Enough for every statement one screen repeats.
    static constexpr qsizetype kMaxStatements = 64;
    QHash<QByteArray, QByteArray> m_statements;
    quint64 m_serial = 0;

    // The server's own statements (transaction control), sent as they are. Once the watchdog stopped
    // the call's statement, what fails after it (the row's savepoint on a session it ended) fails
    // because of the time limit, and says so, not that the connection was lost.
    void exec(const QString &sql)
    {
        Result r(PQexec(m_conn, sql.toUtf8().constData()));
        if (PQresultStatus(r.get()) != PGRES_COMMAND_OK) {
            if (stoppedByWatchdog())
                throw DatabaseError(statementTimeoutMessage(m_limits.statementTimeoutMs));
            throw DatabaseError(clientError(r.get(), m_conn));
        }
    }
    bool stoppedByWatchdog()
    {
        std::lock_guard lock(m_watch->mutex);
        return m_watch->armed && m_watch->stage.load() > 0;
    }

    void connect()
    {
        m_db = m_database.openClientConnection();
        const QVariant v = m_db.driver()->handle();
        const bool isConn = v.isValid() && (qstrcmp(v.typeName(), "PGconn*") == 0 || qstrcmp(v.typeName(), "pg_conn*") == 0);
        m_conn = isConn ? *static_cast<PGconn *const *>(v.constData()) : nullptr;
        if (!m_conn) {
            ServerDatabase::closeConnection(m_db);
            throw DatabaseError(QStringLiteral("La conexión de PostgreSQL no está abierta."));
        }
        // Notices a client's statements provoke are its own business, not the server's log.
        PQsetNoticeProcessor(m_conn, [](void *, const char *) {}, nullptr);
        // The server's own reads on this connection outside a client's transaction (the catalogue)
        // have limits too.
        exec(QStringLiteral("SET statement_timeout = %1; SET lock_timeout = %2")
                 .arg(qMax(0, m_limits.serverStatementTimeoutMs))
                 .arg(qMax(0, m_limits.serverLockTimeoutMs)));
        std::lock_guard lock(m_watch->mutex);
        if (m_watch->cancel)
            PQfreeCancel(m_watch->cancel);
        m_watch->cancel = PQgetCancel(m_conn);
        m_watch->pid = PQbackendPID(m_conn);
        m_watch->socket = PQsocket(m_conn);
    }
    void reconnect()
    {
        // The session's date style came from the log-in: the engine reported it, the new session gets it.
        const QByteArray dateStyle = PQparameterStatus(m_conn, "DateStyle");
        m_statements.clear();
        forgetConnection();
        ServerDatabase::closeConnection(m_db);
        m_conn = nullptr;
        connect();
        if (!dateStyle.isEmpty())
            exec(QStringLiteral("SET DateStyle TO %1").arg(sql::quoteLiteral(QString::fromLatin1(dateStyle))));
    }
    // The watchdog lets go of a connection before it closes: its socket number may soon be another's.
    void forgetConnection() noexcept
    {
        std::lock_guard lock(m_watch->mutex);
        m_watch->armed = false;
        m_watch->socket = -1;
        m_watch->pid = 0;
        if (m_watch->cancel)
            PQfreeCancel(m_watch->cancel);
        m_watch->cancel = nullptr;
    }
    // The transaction's statement limit and lock wait: the lock wait ends a little before the
    // statement's, so a change queued behind another's lock is told the database is busy.
    QString limitSettings() const
    {
        qint64 lockMs = qMax(0, m_limits.clientLockTimeoutMs);
        if (m_writing && !m_callDeadline.isForever() && m_limitMs > 0)
            lockMs = lockMs > 0 ? qMin(lockMs, qMax<qint64>(1, m_limitMs - kLockAhead)) : qMax<qint64>(1, m_limitMs - kLockAhead);
        return QStringLiteral("SET LOCAL statement_timeout = %1; SET LOCAL lock_timeout = %2").arg(m_limitMs).arg(lockMs);
    }
    // A change of many statements keeps to its call: the limits are cut again once what is left of
    // the call is clearly below them (a round trip per second of a long change, not per statement).
    void keepInsideCall()
    {
        if (!m_writing || m_callDeadline.isForever() || m_limitMs <= 0)
            return;
        const qint64 left = qMax<qint64>(1, m_callDeadline.remainingTime());
        if (left + kRecut >= m_limitMs)
            return;
        if (m_callDeadline.hasExpired())
            throw DatabaseError(callOutOfTimeMessage(m_callBudgetMs));
        m_limitMs = left;
        exec(limitSettings());
    }
    static constexpr qint64 kLockAhead = 250;
    static constexpr qint64 kRecut = 1000;

    void arm()
    {
        if (m_limits.statementTimeoutMs <= 0 && m_limitMs <= 0)
            return;
        std::lock_guard lock(m_watch->mutex);
        m_watch->stage = 0;
        m_watch->due = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_limitMs + m_watch->graceMs);
        m_watch->armed = true;
    }
    void disarm() noexcept
    {
        std::lock_guard lock(m_watch->mutex);
        m_watch->armed = false;
    }

    const ServerDatabase &m_database;
    std::shared_ptr<Watch> m_watch;
    PGconn *m_conn = nullptr;
    bool m_releasePending = false;
    qint64 m_limitMs = 0; ///< the statement limit of the open transaction
};

} // namespace

std::unique_ptr<ClientConnection> openPostgresClient(const ServerDatabase &database) { return std::make_unique<PgClient>(database); }

namespace numbering {

namespace {

// The steps of a call go out together in one pipeline and come back in one round trip; the
// statements are prepared (named) on first use.
class PgRunner final : public Runner {
public:
    explicit PgRunner(PGconn *conn) : m_conn(conn)
    {
        static std::atomic<int> generation{0};
        m_prefix = "brisel_numera_" + QByteArray::number(++generation) + '_';
    }
    ~PgRunner() override
    {
        if (m_abandoned || PQstatus(m_conn) != CONNECTION_OK || PQtransactionStatus(m_conn) == PQTRANS_ACTIVE)
            return;
        for (int i = 0; i < StmtCount; ++i)
            if (m_prepared[size_t(i)])
                PQclear(PQexec(m_conn, ("DEALLOCATE " + name(Stmt(i))).constData()));
    }
    std::vector<Outcome> run(std::span<const Step> steps) override
    {
        if (PQtransactionStatus(m_conn) == PQTRANS_ACTIVE || PQpipelineStatus(m_conn) != PQ_PIPELINE_OFF)
            failWith(QStringLiteral("La conexión del servidor está ocupada con otra sentencia."));
        if (!PQenterPipelineMode(m_conn))
            failWith(QString::fromUtf8(PQerrorMessage(m_conn)).trimmed());
        // What was sent, in order: a preparation (the statement) or a run (the step's index).
        struct Sent {
            bool prepare;
            Stmt stmt;
            int step;
        };
        std::vector<Sent> sent;
        QString error;
        int index = 0;
        for (const Step &step : steps) {
            const char *sql = sqlOf(step.stmt, postgresDialect());
            const int at = index++;
            if (!sql)
                continue;
            const bool control = step.stmt == Begin || step.stmt == Commit || step.stmt == Rollback;
            if (control) {
                if (!PQsendQueryParams(m_conn, sql, 0, nullptr, nullptr, nullptr, nullptr, 0)) {
                    error = QString::fromUtf8(PQerrorMessage(m_conn)).trimmed();
                    break;
                }
                sent.push_back({false, step.stmt, at});
                continue;
            }
            if (!m_prepared[size_t(step.stmt)]) {
                if (!PQsendPrepare(m_conn, name(step.stmt).constData(), numbered(sql).constData(), 0, nullptr)) {
                    error = QString::fromUtf8(PQerrorMessage(m_conn)).trimmed();
                    break;
                }
                sent.push_back({true, step.stmt, at});
            }
            std::vector<QByteArray> texts;
            std::vector<const char *> values;
            texts.reserve(step.values.size());
            for (qint64 v : step.values) {
                texts.push_back(QByteArray::number(v));
                values.push_back(texts.back().constData());
            }
            if (!PQsendQueryPrepared(m_conn, name(step.stmt).constData(), int(values.size()), values.data(), nullptr, nullptr, 0)) {
                error = QString::fromUtf8(PQerrorMessage(m_conn)).trimmed();
                break;
            }
            sent.push_back({false, step.stmt, at});
        }
        std::vector<Outcome> out(steps.size());
        if (!PQpipelineSync(m_conn) && error.isEmpty())
            error = QString::fromUtf8(PQerrorMessage(m_conn)).trimmed();
        // Every result up to the sync is read, so that the connection leaves pipeline mode clean.
        size_t next = 0;
        int nulls = 0;
        for (;;) {
            PGresult *r = PQgetResult(m_conn);
            if (!r) {
                if (++nulls > 1 && PQstatus(m_conn) != CONNECTION_OK) {
                    if (error.isEmpty())
                        error = QString::fromUtf8(PQerrorMessage(m_conn)).trimmed();
                    break;
                }
                continue;
            }
            nulls = 0;
            const ExecStatusType status = PQresultStatus(r);
            if (status == PGRES_PIPELINE_SYNC) {
                PQclear(r);
                break;
            }
            if (next < sent.size()) {
                const Sent &s = sent[next++];
                if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
                    if (error.isEmpty())
                        error = status == PGRES_PIPELINE_ABORTED ? QStringLiteral("La transacción fue anulada por un error anterior.")
                                                                 : QString::fromUtf8(PQresultErrorMessage(r)).trimmed();
                } else if (s.prepare) {
                    m_prepared[size_t(s.stmt)] = true;
                } else if (s.stmt == Commit && qstrcmp(PQcmdStatus(r), "COMMIT") != 0) {
                    if (error.isEmpty())
                        error = QStringLiteral("La transacción fue anulada por un error anterior.");
                } else {
                    Outcome &o = out[size_t(s.step)];
                    o.changes = QByteArray(PQcmdTuples(r)).toLongLong();
                    if (PQntuples(r) > 0) {
                        o.hasRow = true;
                        const int n = PQnfields(r);
                        o.row.resize(size_t(n));
                        for (int i = 0; i < n; ++i)
                            if (!PQgetisnull(r, 0, i))
                                o.row[size_t(i)] = QByteArray(PQgetvalue(r, 0, i), PQgetlength(r, 0, i));
                    }
                }
            }
            PQclear(r);
        }
        PQexitPipelineMode(m_conn);
        if (!error.isEmpty() || PQpipelineStatus(m_conn) != PQ_PIPELINE_OFF)
            failWith(error);
        return out;
    }
    const void *handle() const override { return m_conn; }
    void abandon() noexcept override { m_abandoned = true; }
    void rollback() noexcept override
    {
        if (PQstatus(m_conn) == CONNECTION_OK && PQpipelineStatus(m_conn) == PQ_PIPELINE_OFF && PQtransactionStatus(m_conn) != PQTRANS_IDLE)
            PQclear(PQexec(m_conn, "ROLLBACK"));
    }

private:
    QByteArray name(Stmt s) const { return m_prefix + QByteArray::number(int(s)); }
    static QByteArray numbered(const char *sql)
    {
        QByteArray out;
        int n = 0;
        for (const char *c = sql; *c; ++c) {
            if (*c == '?')
                out += '$' + QByteArray::number(++n);
            else
                out += *c;
        }
        return out;
    }
    PGconn *m_conn;
    QByteArray m_prefix;
    std::array<bool, StmtCount> m_prepared{};
    bool m_abandoned = false;
};

} // namespace

std::unique_ptr<Runner> openPostgresRunner(void *handle) { return std::make_unique<PgRunner>(static_cast<PGconn *>(handle)); }

} // namespace numbering

void *postgresHandle(const QSqlDatabase &db)
{
    const QVariant h = db.driver() ? db.driver()->handle() : QVariant();
    const bool isConn = h.isValid() && (qstrcmp(h.typeName(), "PGconn*") == 0 || qstrcmp(h.typeName(), "pg_conn*") == 0);
    return isConn ? *static_cast<void *const *>(h.constData()) : nullptr;
}

bool postgresConnectionLost(const QSqlDatabase &db)
{
    auto *conn = static_cast<PGconn *>(postgresHandle(db));
    if (!conn || PQstatus(conn) != CONNECTION_OK)
        return true;
    // Only an idle connection is looked at, so no reply of a running statement is taken. An idle
    // backend says nothing unasked but its last words: a backend that was ended, or a server going
    // down, sends an error and closes the socket. Either one, looked at without reading or waiting,
    // means the connection is gone (the close may come a moment after the words).
    if (PQtransactionStatus(conn) != PQTRANS_IDLE || PQpipelineStatus(conn) != PQ_PIPELINE_OFF)
        return false;
    char first = 0;
    const ssize_t n = ::recv(PQsocket(conn), &first, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n == 0 || (n == 1 && first == 'E'))
        return true;
    return n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR;
}

} // namespace brisel::server
