#include "lib/SqliteGuard.h"

#include "lib/Schema.h"

#include <QString>
#include <sqlite3.h>

namespace brisel::server {

namespace {

bool equalsNoCase(const char *a, const char *b) { return a && b && sqlite3_stricmp(a, b) == 0; }

bool startsNoCase(const char *text, const char *prefix)
{
    return text && sqlite3_strnicmp(text, prefix, int(qstrlen(prefix))) == 0;
}

// The engine's own tables a client may read: the schema listing and the AUTOINCREMENT counters. Every
// other "sqlite_" table and every eponymous virtual table of the pragmas (pragma_database_list shows
// the file's path) stays out of reach.
bool engineTableReadable(const char *table)
{
    return equalsNoCase(table, "sqlite_master") || equalsNoCase(table, "sqlite_schema") || equalsNoCase(table, "sqlite_temp_master")
        || equalsNoCase(table, "sqlite_temp_schema") || equalsNoCase(table, "sqlite_sequence");
}

bool engineTable(const char *table) { return startsNoCase(table, "sqlite_") || startsNoCase(table, "pragma_"); }

// Functions that reach files, load code or change how the engine reads its own structures.
bool forbiddenFunction(const char *name)
{
    static const char *const names[] = {"load_extension", "readfile", "writefile", "edit", "fts3_tokenizer", "sqlite_offset",
                                        "sqlite_compileoption_get", "sqlite_compileoption_used", "sqlite_dbdata", "sqlite_dbptr"};
    for (const char *n : names) {
        if (equalsNoCase(name, n))
            return true;
    }
    return false;
}

// Databases a client statement may name: the server's own file and the connection's temporary store.
bool allowedDatabase(const char *database) { return !database || equalsNoCase(database, "main") || equalsNoCase(database, "temp"); }

} // namespace

bool isInternalTable(const char *table)
{
    if (!table)
        return false;
    // The schema's list is fixed for the process; the authorizer asks once per column of every statement.
    static const QList<QByteArray> internal = [] {
        QList<QByteArray> names;
        for (const TableDef &t : schemaTables()) {
            if (t.internal)
                names.append(t.name.toUtf8());
        }
        return names;
    }();
    for (const QByteArray &n : internal) {
        if (sqlite3_stricmp(table, n.constData()) == 0)
            return true;
    }
    return false;
}

bool isClientReadOnlyTable(const char *table)
{
    if (!table)
        return false;
    static const QList<QByteArray> readOnly = [] {
        QList<QByteArray> names;
        for (const TableDef &t : schemaTables()) {
            if (t.clientReadOnly)
                names.append(t.name.toUtf8());
        }
        return names;
    }();
    for (const QByteArray &n : readOnly) {
        if (sqlite3_stricmp(table, n.constData()) == 0)
            return true;
    }
    return false;
}

bool isSecretColumn(const char *table, const char *column)
{
    if (!table || !column)
        return false;
    static const QList<QPair<QByteArray, QByteArray>> secret = [] {
        QList<QPair<QByteArray, QByteArray>> columns;
        for (const TableDef &t : schemaTables()) {
            for (const QString &c : t.secretColumns)
                columns.append({t.name.toUtf8(), c.toUtf8()});
        }
        return columns;
    }();
    for (const auto &[t, c] : secret) {
        if (sqlite3_stricmp(table, t.constData()) == 0 && sqlite3_stricmp(column, c.constData()) == 0)
            return true;
    }
    return false;
}

SqliteGuard::SqliteGuard(sqlite3 *handle, int maxValueBytes)
    : m_handle(handle)
{
    sqlite3_set_authorizer(handle, &SqliteGuard::authorizerCallback, this);
    // A fine step: the clock is read every few hundred engine instructions, so a statement ends close
    // to its limit (the functions that could run long inside one instruction are linear: SqliteFunctions).
    sqlite3_progress_handler(handle, 256, &SqliteGuard::progressCallback, this);
    if (maxValueBytes > 0)
        sqlite3_limit(handle, SQLITE_LIMIT_LENGTH, maxValueBytes);
    // Nothing a client sends needs more than this; deeper nesting only costs stack and time.
    sqlite3_limit(handle, SQLITE_LIMIT_EXPR_DEPTH, 200);
    sqlite3_limit(handle, SQLITE_LIMIT_COMPOUND_SELECT, 200);
    sqlite3_limit(handle, SQLITE_LIMIT_ATTACHED, 0);
    // LIKE and GLOB compare a pattern with the text inside one instruction, in time that grows with
    // both lengths: criteria are short, and a long pattern would outlast the time limit.
    sqlite3_limit(handle, SQLITE_LIMIT_LIKE_PATTERN_LENGTH, 1000);
}

SqliteGuard::~SqliteGuard()
{
    sqlite3_set_authorizer(m_handle, nullptr, nullptr);
    sqlite3_progress_handler(m_handle, 0, nullptr, nullptr);
}

void SqliteGuard::startClock(int ms)
{
    m_timedOut = false;
    m_clock = ms > 0;
    if (m_clock)
        m_deadline = QDeadlineTimer(ms);
}

void SqliteGuard::stopClock() { m_clock = false; }

int SqliteGuard::authorizerCallback(void *self, int action, const char *a, const char *b, const char *database, const char *trigger)
{
    return static_cast<SqliteGuard *>(self)->authorize(action, a, b, database, trigger);
}

int SqliteGuard::progressCallback(void *self)
{
    SqliteGuard *g = static_cast<SqliteGuard *>(self);
    if (g->m_clock && g->m_deadline.hasExpired()) {
        g->m_timedOut = true;
        return 1;
    }
    return 0;
}

int SqliteGuard::authorize(int action, const char *a, const char *b, const char *database, const char *trigger)
{
    Q_UNUSED(trigger);
    if (m_trusted)
        return SQLITE_OK;
    const auto deny = [this] {
        m_refused = true;
        return SQLITE_DENY;
    };
    if (!allowedDatabase(database))
        return deny();
    switch (action) {
    case SQLITE_SELECT:
    case SQLITE_RECURSIVE:
        return SQLITE_OK;
    case SQLITE_READ:
        // a: table, b: column ("" when the table is named but none of its columns is read).
        if (isInternalTable(a) || (engineTable(a) && !engineTableReadable(a)) || isSecretColumn(a, b))
            return deny();
        return SQLITE_OK;
    case SQLITE_INSERT:
    case SQLITE_UPDATE:
    case SQLITE_DELETE:
        if (isInternalTable(a) || engineTable(a) || isClientReadOnlyTable(a))
            return deny();
        return SQLITE_OK;
    case SQLITE_FUNCTION:
        // a: unused, b: function name.
        return forbiddenFunction(b) ? deny() : SQLITE_OK;
    case SQLITE_CREATE_TABLE:
    case SQLITE_CREATE_TEMP_TABLE:
    case SQLITE_DROP_TABLE:
    case SQLITE_DROP_TEMP_TABLE:
    case SQLITE_CREATE_VIEW:
    case SQLITE_CREATE_TEMP_VIEW:
    case SQLITE_DROP_VIEW:
    case SQLITE_DROP_TEMP_VIEW:
        // a: table or view name.
        if (isInternalTable(a) || engineTable(a) || isClientReadOnlyTable(a))
            return deny();
        return SQLITE_OK;
    case SQLITE_CREATE_INDEX:
    case SQLITE_CREATE_TEMP_INDEX:
    case SQLITE_DROP_INDEX:
    case SQLITE_DROP_TEMP_INDEX:
        // a: index name, b: table name.
        if (isInternalTable(b) || engineTable(b) || isClientReadOnlyTable(b))
            return deny();
        return SQLITE_OK;
    case SQLITE_ALTER_TABLE:
        // a: database, b: table.
        if (isInternalTable(b) || engineTable(b) || isClientReadOnlyTable(b))
            return deny();
        return SQLITE_OK;
    case SQLITE_REINDEX:
    case SQLITE_ANALYZE:
        return SQLITE_OK;
    default:
        // Triggers (their bodies would run later on other connections), virtual tables, ATTACH and
        // DETACH, PRAGMA, transactions and savepoints, and any action this code does not know.
        return deny();
    }
}

} // namespace brisel::server
