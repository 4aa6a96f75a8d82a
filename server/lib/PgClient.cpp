// The client connection on PostgreSQL: logged in as the client role, which owns nothing and has no
// rights on the server's own tables; every statement goes out through the extended protocol (one
// statement per message, values never spliced into the text); every transaction sets its time limit
// and standard_conforming_strings itself, so nothing a client ran in an earlier call carries over.
#include "lib/ClientConnection.h"
#include "lib/ServerDatabase.h"
#include "platform/core/Exceptions.h"

#include <QByteArrayList>
#include <QHash>
#include <QLocale>
#include <QSqlDriver>
#include <QDeadlineTimer>
#include <libpq-fe.h>
#include <vector>

namespace brisel::server {

namespace {

constexpr const char *kQueryCanceled = "57014";
constexpr const char *kUniqueViolation = "23505";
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

class PgRows : public ClientRows {
public:
    explicit PgRows(Result r) : m_r(std::move(r)), m_rows(PQntuples(m_r.get())), m_count(PQnfields(m_r.get())) {}
    /// The first chunk of a cursor (kCursorChunk rows at most); the rest is fetched from `conn` as next()
    /// asks, so a result is never held whole and the connection stays free between chunks.
    PgRows(Result first, PGconn *conn, int timeoutMs)
        : m_r(std::move(first)), m_rows(PQntuples(m_r.get())), m_count(PQnfields(m_r.get())), m_conn(conn), m_timeoutMs(timeoutMs),
          m_more(m_rows == kCursorChunk)
    {
        if (timeoutMs > 0)
            m_deadline = QDeadlineTimer(timeoutMs);
    }
    static constexpr int kCursorChunk = 1000;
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
        Result r(PQexec(m_conn, (QByteArray("FETCH FORWARD ") + QByteArray::number(kCursorChunk) + " FROM " + kCursorName).constData()));
        if (PQresultStatus(r.get()) != PGRES_TUPLES_OK) {
            m_more = false;
            if (sqlState(r.get()) == QLatin1String(kQueryCanceled))
                throw DatabaseError(statementTimeoutMessage(m_timeoutMs));
            throw DatabaseError(errorText(r.get(), m_conn));
        }
        m_r = std::move(r);
        m_rows = PQntuples(m_r.get());
        m_row = 0;
        m_more = m_rows == kCursorChunk;
        return m_rows > 0;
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
    qint64 rowsAffected() const override { return QByteArray(PQcmdTuples(m_r.get())).toLongLong(); }

private:
    Result m_r;
    int m_row = -1;
    int m_rows;
    int m_count;
    PGconn *m_conn = nullptr;
    int m_timeoutMs = 0;
    bool m_more = false;
    QDeadlineTimer m_deadline;
};

class PgClient : public ClientConnection {
public:
    explicit PgClient(const ServerDatabase &database)
        : ClientConnection(Engine::Postgres, database.options().limits)
    {
        m_db = database.openClientConnection();
        const QVariant v = m_db.driver()->handle();
        const bool isConn = v.isValid() && (qstrcmp(v.typeName(), "PGconn*") == 0 || qstrcmp(v.typeName(), "pg_conn*") == 0);
        m_conn = isConn ? *static_cast<PGconn *const *>(v.constData()) : nullptr;
        if (!m_conn) {
            ServerDatabase::closeConnection(m_db);
            throw DatabaseError(QStringLiteral("La conexión de PostgreSQL no está abierta."));
        }
        // Notices a client's statements provoke are its own business, not the server's log.
        PQsetNoticeProcessor(m_conn, [](void *, const char *) {}, nullptr);
    }
    ~PgClient() override { ServerDatabase::closeConnection(m_db); }

    QString placeholder(int n) const override { return QLatin1Char('$') + QString::number(n); }

    void begin(bool write) override
    {
        // One message: the time limit and the string syntax hold for this transaction whatever the
        // client set before; a read-only transaction cannot be made writable once a query has run.
        exec(QStringLiteral("%1; SET LOCAL statement_timeout = %2; SET LOCAL standard_conforming_strings = on")
                 .arg(write ? QStringLiteral("BEGIN") : QStringLiteral("BEGIN READ ONLY"))
                 .arg(qMax(0, m_limits.statementTimeoutMs)));
    }
    void commit() override
    {
        Result r(PQexec(m_conn, "COMMIT"));
        // A transaction that failed answers COMMIT with ROLLBACK: that is no success.
        if (PQresultStatus(r.get()) != PGRES_COMMAND_OK || qstrcmp(PQcmdStatus(r.get()), "COMMIT") != 0) {
            const QString text = PQresultStatus(r.get()) == PGRES_COMMAND_OK ? QStringLiteral("La transacción fue anulada por un error anterior.")
                                                                              : errorText(r.get(), m_conn);
            rollback();
            throw DatabaseError(text);
        }
    }
    void rollback() noexcept override { Result(PQexec(m_conn, "ROLLBACK")); }
    void savepoint() override { exec(QStringLiteral("SAVEPOINT brisel_row")); }
    void releaseSavepoint() override { exec(QStringLiteral("RELEASE SAVEPOINT brisel_row")); }
    void rollbackToSavepoint() override { exec(QStringLiteral("ROLLBACK TO SAVEPOINT brisel_row; RELEASE SAVEPOINT brisel_row")); }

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
                break;
            }
            pointers[size_t(i)] = b.constData();
            lengths[size_t(i)] = int(b.size());
        }
        if (as == RunAs::ClientReadOnly)
            return readThroughCursor(text, types, pointers, lengths, formats);
        // Unknown types (0) let the engine read each value as it would read a quoted literal in that place.
        QByteArray statement;
        Result r(executeKept(text, types, pointers, lengths, formats, as, statement));
        const ExecStatusType status = PQresultStatus(r.get());
        if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
            // a kept plan that the schema has outgrown is prepared afresh next time
            if (!statement.isEmpty() && sqlState(r.get()) == QLatin1String(kFeatureNotSupported))
                forgetStatement(statement);
            if (sqlState(r.get()) == QLatin1String(kQueryCanceled))
                throw DatabaseError(statementTimeoutMessage(m_limits.statementTimeoutMs));
            if (sqlState(r.get()) == QLatin1String(kUniqueViolation))
                throw DatabaseError(duplicateKeyMessage());
            throw DatabaseError(errorText(r.get(), m_conn));
        }
        return std::make_unique<PgRows>(std::move(r));
    }

    QString equalsCondition(const QString &column, FieldType type) const override
    {
        // Time stamps travel with milliseconds (truncated); the stored value may hold microseconds.
        if (type == FieldType::DateTime || type == FieldType::TimeStamp)
            return QStringLiteral("date_trunc('milliseconds', %1) IS NOT DISTINCT FROM CAST(? AS TIMESTAMP)").arg(column);
        return column + QStringLiteral(" IS NOT DISTINCT FROM ?");
    }

    TableInfo readTable(const QString &name) override { return readTableInfo(m_db, Engine::Postgres, name); }
    TableInfo readTableByOid(quint32 oid) override { return readTableInfoByOid(m_db, oid); }

private:
    // A fetch reads its rows through a cursor of the read-only transaction, a chunk at a time: the
    // engine's client library never holds a whole large result, the packet cap is counted as the rows
    // come, and the connection is free between chunks for the catalogue. One statement still: the
    // extended protocol takes exactly one, and a cursor takes only a query.
    std::unique_ptr<ClientRows> readThroughCursor(const QByteArray &text, const std::vector<Oid> &types, const std::vector<const char *> &pointers,
                                                  const std::vector<int> &lengths, const std::vector<int> &formats)
    {
        const auto check = [this](const Result &r, ExecStatusType wanted) {
            if (PQresultStatus(r.get()) == wanted)
                return;
            if (sqlState(r.get()) == QLatin1String(kQueryCanceled))
                throw DatabaseError(statementTimeoutMessage(m_limits.statementTimeoutMs));
            throw DatabaseError(errorText(r.get(), m_conn));
        };
        const QByteArray declare = QByteArray("DECLARE ") + PgRows::kCursorName + " NO SCROLL CURSOR FOR " + text;
        Result d(PQexecParams(m_conn, declare.constData(), int(types.size()), types.data(), pointers.data(), lengths.data(), formats.data(), 0));
        check(d, PGRES_COMMAND_OK);
        Result first(PQexec(m_conn, (QByteArray("FETCH FORWARD ") + QByteArray::number(PgRows::kCursorChunk) + " FROM " + PgRows::kCursorName).constData()));
        check(first, PGRES_TUPLES_OK);
        return std::make_unique<PgRows>(std::move(first), m_conn, m_limits.statementTimeoutMs);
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

    // The server's own statements (transaction control), sent as they are.
    void exec(const QString &sql)
    {
        Result r(PQexec(m_conn, sql.toUtf8().constData()));
        if (PQresultStatus(r.get()) != PGRES_COMMAND_OK)
            throw DatabaseError(errorText(r.get(), m_conn));
    }

    PGconn *m_conn = nullptr;
};

} // namespace

std::unique_ptr<ClientConnection> openPostgresClient(const ServerDatabase &database) { return std::make_unique<PgClient>(database); }

} // namespace brisel::server
