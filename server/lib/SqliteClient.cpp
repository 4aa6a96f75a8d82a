// The client connection on SQLite: the server's database file (or shared memory) under a SqliteGuard.
#include "lib/ClientConnection.h"
#include "lib/ServerDatabase.h"
#include "lib/SqliteGuard.h"
#include "platform/core/Exceptions.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSqlResult>
#include <sqlite3.h>

namespace brisel::server {

namespace {

QString engineText(const QSqlError &e)
{
    const QString db = e.databaseText().trimmed();
    return db.isEmpty() ? e.text().trimmed() : db;
}

sqlite3_stmt *statementOf(const QSqlQuery &q)
{
    const QVariant h = q.result() ? q.result()->handle() : QVariant();
    if (!h.isValid() || qstrcmp(h.typeName(), "sqlite3_stmt*") != 0)
        return nullptr;
    return *static_cast<sqlite3_stmt *const *>(h.constData());
}

// The failed statement broke a primary key or a unique index.
bool isDuplicateKey(const QSqlQuery &q)
{
    sqlite3_stmt *stmt = statementOf(q);
    sqlite3 *db = stmt ? sqlite3_db_handle(stmt) : nullptr;
    if (!db)
        return false;
    const int code = sqlite3_extended_errcode(db);
    return code == SQLITE_CONSTRAINT_PRIMARYKEY || code == SQLITE_CONSTRAINT_UNIQUE;
}

class SqliteRows : public ClientRows {
public:
    SqliteRows(QSqlQuery q, SqliteGuard &guard, int timeoutMs, bool clock)
        : m_q(std::move(q)), m_guard(guard), m_timeoutMs(timeoutMs), m_clock(clock), m_count(m_q.record().count())
    {
    }
    ~SqliteRows() override
    {
        if (m_clock)
            m_guard.stopClock();
    }
    int columnCount() const override { return m_count; }
    ColumnSource column(int i) const override
    {
        ColumnSource c;
        c.name = m_q.record().fieldName(i);
        if (sqlite3_stmt *stmt = statementOf(m_q)) {
            const auto text16 = [](const void *p) { return p ? QString::fromUtf16(static_cast<const char16_t *>(p)) : QString(); };
            c.table = text16(sqlite3_column_table_name16(stmt, i));
            c.column = text16(sqlite3_column_origin_name16(stmt, i));
            c.declared = text16(sqlite3_column_decltype16(stmt, i));
        }
        return c;
    }
    bool next() override
    {
        if (m_q.next())
            return true;
        if (m_q.lastError().isValid()) {
            if (m_guard.timedOut())
                throw DatabaseError(statementTimeoutMessage(m_timeoutMs));
            throw DatabaseError(engineText(m_q.lastError()));
        }
        return false;
    }
    QVariant value(int i) const override { return m_q.isNull(i) ? QVariant() : m_q.value(i); }
    qint64 rowsAffected() const override { return m_q.numRowsAffected(); }

private:
    QSqlQuery m_q;
    SqliteGuard &m_guard;
    int m_timeoutMs;
    bool m_clock;
    int m_count;
};

class SqliteClient : public ClientConnection {
public:
    SqliteClient(const ServerDatabase &database)
        : ClientConnection(Engine::Sqlite, database.options().limits)
    {
        m_db = database.openConnection();
        const QVariant v = m_db.driver()->handle();
        sqlite3 *h = v.isValid() && qstrcmp(v.typeName(), "sqlite3*") == 0 ? *static_cast<sqlite3 *const *>(v.constData()) : nullptr;
        if (!h) {
            ServerDatabase::closeConnection(m_db);
            throw DatabaseError(QStringLiteral("La conexión de SQLite no está abierta."));
        }
        m_guard = std::make_unique<SqliteGuard>(h, m_limits.maxValueBytes);
    }
    ~SqliteClient() override
    {
        m_guard.reset();
        ServerDatabase::closeConnection(m_db);
    }

    QString placeholder(int) const override { return QStringLiteral("?"); }

    void begin(bool write) override { exec(write ? "BEGIN IMMEDIATE" : "BEGIN"); }
    void commit() override
    {
        try {
            exec("COMMIT");
        } catch (...) {
            rollback();
            throw;
        }
    }
    void rollback() noexcept override
    {
        SqliteGuard::TrustedScope trusted(*m_guard);
        QSqlQuery(m_db).exec(QStringLiteral("ROLLBACK"));
    }
    void savepoint() override { exec("SAVEPOINT brisel_row"); }
    void releaseSavepoint() override { exec("RELEASE SAVEPOINT brisel_row"); }
    void rollbackToSavepoint() override
    {
        exec("ROLLBACK TO SAVEPOINT brisel_row");
        exec("RELEASE SAVEPOINT brisel_row");
    }

    std::unique_ptr<ClientRows> run(const QString &sql, const QVariantList &values, RunAs as) override
    {
        std::optional<SqliteGuard::TrustedScope> trusted;
        if (as == RunAs::Server)
            trusted.emplace(*m_guard);
        QSqlQuery q(m_db);
        q.setForwardOnly(true);
        m_guard->clearRefused();
        if (!q.prepare(sql))
            throw DatabaseError(engineText(q.lastError()));
        if (as == RunAs::ClientReadOnly) {
            // BEGIN and COMMIT count as read-only for the engine; the authorizer has refused them already.
            sqlite3_stmt *stmt = statementOf(q);
            if (!stmt || !sqlite3_stmt_readonly(stmt))
                throw DatabaseError(QStringLiteral("La consulta no es de solo lectura: una consulta no puede modificar datos."));
        }
        for (const QVariant &v : values)
            q.addBindValue(v);
        const bool clock = as != RunAs::Server;
        if (clock)
            m_guard->startClock(m_limits.statementTimeoutMs);
        if (!q.exec()) {
            const bool timedOut = clock && m_guard->timedOut();
            if (clock)
                m_guard->stopClock();
            if (timedOut)
                throw DatabaseError(statementTimeoutMessage(m_limits.statementTimeoutMs));
            if (isDuplicateKey(q))
                throw DatabaseError(duplicateKeyMessage());
            throw DatabaseError(engineText(q.lastError()));
        }
        return std::make_unique<SqliteRows>(std::move(q), *m_guard, m_limits.statementTimeoutMs, clock);
    }

    QString equalsCondition(const QString &column, FieldType type) const override
    {
        if (isDateTimeType(type))
            return QStringLiteral("strftime('%Y-%m-%d %H:%M:%f', %1) IS strftime('%Y-%m-%d %H:%M:%f', ?)").arg(column);
        return column + QStringLiteral(" IS ?");
    }

    TableInfo readTable(const QString &name) override
    {
        SqliteGuard::TrustedScope trusted(*m_guard);
        return readTableInfo(m_db, Engine::Sqlite, name);
    }
    TableInfo readTableByOid(quint32) override { return {}; }

private:
    void exec(const char *sql)
    {
        SqliteGuard::TrustedScope trusted(*m_guard);
        QSqlQuery q(m_db);
        if (!q.exec(QString::fromLatin1(sql)))
            throw DatabaseError(engineText(q.lastError()));
    }

    std::unique_ptr<SqliteGuard> m_guard;
};

} // namespace

std::unique_ptr<ClientConnection> openSqliteClient(const ServerDatabase &database) { return std::make_unique<SqliteClient>(database); }

ClientConnection::~ClientConnection() = default;

std::unique_ptr<ClientConnection> ClientConnection::open(const ServerDatabase &database)
{
    return database.engine() == Engine::Sqlite ? openSqliteClient(database) : openPostgresClient(database);
}

} // namespace brisel::server
