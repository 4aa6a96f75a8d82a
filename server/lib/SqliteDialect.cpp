// SQLite's answers to the dialect: one file, one engine, filled once.
#include "lib/ClientConnection.h"
#include "lib/Dialect.h"
#include "lib/NumberingRunner.h"
#include "lib/ServerDatabase.h"
#include "lib/SqliteFunctions.h"

#include <QSqlQuery>

namespace brisel::server {

namespace {

QString sqliteEquals(const QString &column, FieldType type)
{
    // Dates and times are text: compared in one spelling, so "2024-01-02 03:04:05" meets "...05.000".
    if (isDateTimeType(type))
        return QStringLiteral("strftime('%Y-%m-%d %H:%M:%f', %1) IS strftime('%Y-%m-%d %H:%M:%f', ?)").arg(column);
    return column + QStringLiteral(" IS ?");
}

void configureSqlite(QSqlDatabase &db, const SessionSetup &setup)
{
    QSqlQuery q(db);
    installSqliteFunctions(db);
    if (setup.writeAheadLog)
        runStatement(q, QStringLiteral("PRAGMA journal_mode = WAL"));
}

Dialect makeSqliteDialect()
{
    Dialect d{};
    d.engine = Engine::Sqlite;
    d.name = QStringLiteral("SQLite");
    d.qtDriver = QStringLiteral("QSQLITE");
    d.configure = &configureSqlite;
    d.blobType = QStringLiteral("BLOB");
    // a column "INTEGER PRIMARY KEY" is the row id, which SQLite numbers itself
    d.identityKey = QStringLiteral("INTEGER PRIMARY KEY");
    d.nativeBoolean = false;
    d.writeBegin = "BEGIN IMMEDIATE";
    d.readBegin = "BEGIN";
    d.writersTakeTurns = true;
    d.rowLocks = false;
    d.fetchInTransaction = false;
    d.equalsCondition = &sqliteEquals;
    d.localClockWords = true;
    d.dateLiteralsRewritten = true;
    d.sessionDateStyle = false;
    d.readTable = &readSqliteTableInfo;
    d.tableExistsSql = QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND UPPER(name) = ?");
    d.tableColumnsSql = QStringLiteral("SELECT name, type FROM pragma_table_info(?)");
    d.lowerCaseCatalog = false;
    d.columnWidthIsDeclaredType = true;
    d.alterColumnType = false;
    d.readSchemaVersion = QStringLiteral("PRAGMA user_version");
    d.writeSchemaVersion = QStringLiteral("PRAGMA user_version = %1");
    d.namedSchemas = false;
    d.clientRole = false;
    d.openClient = &openSqliteClient;
    d.connectionHandle = &sqliteHandle;
    d.openNumbering = &numbering::openSqliteRunner;
    return d;
}

} // namespace

const Dialect &sqliteDialect()
{
    static const Dialect d = makeSqliteDialect();
    return d;
}

} // namespace brisel::server
