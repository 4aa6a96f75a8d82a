#include "lib/SqliteGuard.h"

#include "lib/Schema.h"

#include <QString>

namespace brisel::server {

namespace {

// ASCII letters only, as the engine folds names: a byte of a multi-byte character matches itself.
char foldAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool startsNoCase(const char *text, const char *prefix)
{
    if (!text)
        return false;
    for (; *prefix; ++text, ++prefix) {
        if (foldAscii(*text) != foldAscii(*prefix))
            return false;
    }
    return true;
}

bool sameNoCase(const char *a, const char *b) { return startsNoCase(a, b) && a[qstrlen(b)] == '\0'; }

bool equalsNoCase(const char *a, const char *b) { return a && b && sameNoCase(a, b); }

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
        if (sameNoCase(table, n.constData()))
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
        if (sameNoCase(table, n.constData()))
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
        if (sameNoCase(table, t.constData()) && sameNoCase(column, c.constData()))
            return true;
    }
    return false;
}

void SqliteGuard::startClock(int ms)
{
    chargeSqliteMemoryTo(m_share);
    m_timedOut = false;
    m_clock = ms > 0;
    if (m_clock)
        m_deadline = QDeadlineTimer(ms);
}

void SqliteGuard::stopClock()
{
    m_clock = false;
    chargeSqliteMemoryTo(0);
}

bool SqliteGuard::expired()
{
    if (m_clock && m_deadline.hasExpired()) {
        m_timedOut = true;
        return true;
    }
    return false;
}

SqliteGuard::Verdict SqliteGuard::authorize(Action action, const char *a, const char *b, const char *database, const char *trigger)
{
    Q_UNUSED(trigger);
    if (m_trusted)
        return Allow;
    const auto deny = [this] {
        m_refused = true;
        return Deny;
    };
    if (!allowedDatabase(database))
        return deny();
    switch (action) {
    case Action::Select:
    case Action::Recursive:
        return Allow;
    case Action::Read:
        // a: table, b: column ("" when the table is named but none of its columns is read).
        if (isInternalTable(a) || (engineTable(a) && !engineTableReadable(a)) || isSecretColumn(a, b))
            return deny();
        return Allow;
    case Action::Insert:
    case Action::Update:
    case Action::Delete:
        if (isInternalTable(a) || engineTable(a) || isClientReadOnlyTable(a))
            return deny();
        return Allow;
    case Action::Function:
        // a: unused, b: function name.
        return forbiddenFunction(b) ? deny() : Allow;
    case Action::CreateTable:
    case Action::CreateTempTable:
    case Action::DropTable:
    case Action::DropTempTable:
    case Action::CreateView:
    case Action::CreateTempView:
    case Action::DropView:
    case Action::DropTempView:
        // a: table or view name.
        if (isInternalTable(a) || engineTable(a) || isClientReadOnlyTable(a))
            return deny();
        return Allow;
    case Action::CreateIndex:
    case Action::CreateTempIndex:
    case Action::DropIndex:
    case Action::DropTempIndex:
        // a: index name, b: table name.
        if (isInternalTable(b) || engineTable(b) || isClientReadOnlyTable(b))
            return deny();
        return Allow;
    case Action::AlterTable:
        // a: database, b: table.
        if (isInternalTable(b) || engineTable(b) || isClientReadOnlyTable(b))
            return deny();
        return Allow;
    case Action::Reindex:
    case Action::Analyze:
        return Allow;
    default:
        // Triggers (their bodies would run later on other connections), virtual tables, ATTACH and
        // DETACH, PRAGMA, transactions and savepoints, and any action this code does not know.
        return deny();
    }
}

} // namespace brisel::server
