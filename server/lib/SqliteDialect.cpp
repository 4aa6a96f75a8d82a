// SQLite's answers to the dialect: one file, one engine, filled once.
#include "lib/ClientConnection.h"
#include "lib/Dialect.h"
#include "lib/NumberingRunner.h"
#include "lib/ServerDatabase.h"
#include "lib/SqliteFunctions.h"
#include "platform/sql/SqlText.h"

#include <QHash>
#include <QSqlQuery>

namespace brisel::server {

namespace {

QString sqliteEquals(const QString &column, FieldType type, bool nullable)
{
    const QString equals = nullable ? QStringLiteral(" IS ") : QStringLiteral(" = ");
    // Dates and times are text: compared in one spelling, so "2024-01-02 03:04:05" meets "...05.000".
    if (isDateTimeType(type))
        return QStringLiteral("strftime('%Y-%m-%d %H:%M:%f', %1)%2strftime('%Y-%m-%d %H:%M:%f', ?)").arg(column, equals);
    return column + equals + QLatin1Char('?');
}

void configureSqlite(QSqlDatabase &db, const SessionSetup &setup)
{
    QSqlQuery q(db);
    installSqliteFunctions(db);
    if (setup.writeAheadLog)
        runStatement(q, QStringLiteral("PRAGMA journal_mode = WAL"));
}

// The engine's refusal of a text longer than its column, as triggers of the server's own (a client
// creates and drops no trigger): one before an insert checks every text column of the row, one before
// an update checks the text columns whose value changes (a row an older build stored too long stays
// editable in its other columns). As on PostgreSQL, blanks past the length do not count. The engine's
// RAISE takes a fixed text, so the message tells the limit but not the length. The engine's length()
// stops at a NUL character, which would hide every character after it: a text holding one is refused,
// as PostgreSQL refuses it in any text. length() counts lead bytes, so bytes that are not UTF-8 (a blob
// cast to text) could hide thousands behind a short count: such a text is refused, as PostgreSQL
// refuses it, and no value takes more bytes than its width of the longest characters. The check of
// UTF-8 is that the text comes back the same from rtrim() with nothing to cut, which on the server's
// connections goes through UTF-16 (SqliteFunctions) and turns what is not UTF-8 into other bytes;
// elsewhere (a shell on the file) it returns the text as it is and the check lets it pass.
// Two triggers a table, not one a column: every connection reads the whole schema when it opens.
constexpr const char *kLengthTriggerPrefix = "brisel_largo:";

QString nulCharacterMessage(const QString &column)
{
    return QStringLiteral("El valor de %1 contiene el carácter nulo (código 0), que la columna no admite.").arg(column);
}

QString invalidUtf8Message(const QString &column)
{
    return QStringLiteral("El valor de %1 no es texto UTF-8 válido, que la columna no admite.").arg(column);
}

QString quotedName(const QString &name)
{
    QString q = name;
    q.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + q + QLatin1Char('"');
}

void enforceSqliteTextLengths(QSqlQuery &q, const QMap<QString, QList<QPair<QString, int>>> &widths)
{
    QHash<QString, QString> wanted; // trigger name -> its CREATE statement
    for (auto t = widths.cbegin(); t != widths.cend(); ++t) {
        const QString &table = t.key();
        QStringList columns, onInsert, onUpdate;
        for (const auto &[column, width] : t.value()) {
            if (width <= 0)
                continue;
            const QString name = quotedName(column);
            const QString value = QStringLiteral("NEW.") + name;
            const QString message = sql::quoteLiteral(textTooLongMessage(column, -1, width));
            // too long in characters past the blanks, or in bytes whatever they are
            const QString tooLong = QStringLiteral("((length(%1) > %2 AND length(rtrim(%1, ' ')) > %2) OR length(CAST(%1 AS BLOB)) > %3)")
                                        .arg(value)
                                        .arg(width)
                                        .arg(qint64(width) * 4);
            const QString utf8Message = sql::quoteLiteral(invalidUtf8Message(column));
            const QString notUtf8 = QStringLiteral("CAST(rtrim(%1, '') AS BLOB) IS NOT CAST(%1 AS BLOB)").arg(value);
            const QString nulMessage = sql::quoteLiteral(nulCharacterMessage(column));
            const QString hasNul = QStringLiteral("instr(CAST(%1 AS BLOB), X'00') > 0").arg(value);
            columns.append(name);
            onInsert.append(QStringLiteral("SELECT RAISE(ABORT, %1) WHERE %2;").arg(nulMessage, hasNul));
            onInsert.append(QStringLiteral("SELECT RAISE(ABORT, %1) WHERE %2;").arg(utf8Message, notUtf8));
            onInsert.append(QStringLiteral("SELECT RAISE(ABORT, %1) WHERE %2;").arg(message, tooLong));
            onUpdate.append(QStringLiteral("SELECT RAISE(ABORT, %1) WHERE %2 IS NOT OLD.%3 AND %4;").arg(nulMessage, value, name, hasNul));
            onUpdate.append(QStringLiteral("SELECT RAISE(ABORT, %1) WHERE %2 IS NOT OLD.%3 AND %4;").arg(utf8Message, value, name, notUtf8));
            onUpdate.append(QStringLiteral("SELECT RAISE(ABORT, %1) WHERE %2 IS NOT OLD.%3 AND %4;").arg(message, value, name, tooLong));
        }
        if (columns.isEmpty())
            continue;
        const QString prefix = QString::fromLatin1(kLengthTriggerPrefix) + table + QLatin1Char(':');
        const QString insertName = prefix + QStringLiteral("alta");
        const QString updateName = prefix + QStringLiteral("cambio");
        wanted.insert(insertName, QStringLiteral("CREATE TRIGGER %1 BEFORE INSERT ON %2 FOR EACH ROW BEGIN %3 END")
                                      .arg(quotedName(insertName), quotedName(table), onInsert.join(QLatin1Char(' '))));
        wanted.insert(updateName, QStringLiteral("CREATE TRIGGER %1 BEFORE UPDATE OF %2 ON %3 FOR EACH ROW BEGIN %4 END")
                                      .arg(quotedName(updateName), columns.join(QStringLiteral(", ")), quotedName(table),
                                           onUpdate.join(QLatin1Char(' '))));
    }
    // What an earlier set-up installed stays when it is what is wanted; the rest is made again, and
    // the guard of a table no longer given goes.
    QHash<QString, QString> present;
    runStatement(q, QStringLiteral("SELECT name, sql FROM sqlite_master WHERE type = 'trigger' AND substr(name, 1, ?) = ?"),
                 {int(qstrlen(kLengthTriggerPrefix)), QString::fromLatin1(kLengthTriggerPrefix)});
    QStringList stale;
    while (q.next()) {
        present.insert(q.value(0).toString(), q.value(1).toString());
        if (wanted.value(q.value(0).toString()) != q.value(1).toString())
            stale.append(q.value(0).toString());
    }
    q.finish();
    for (const QString &name : std::as_const(stale))
        runStatement(q, QStringLiteral("DROP TRIGGER %1").arg(quotedName(name)));
    for (auto it = wanted.cbegin(); it != wanted.cend(); ++it) {
        if (present.value(it.key()) != it.value())
            runStatement(q, it.value());
    }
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
    d.sessionStoreApart = true;
    d.attachSessionStore = QStringLiteral("ATTACH DATABASE ? AS sesiones");
    // one byte per session locked in a file beside the store, for as long as the process lives
    d.sessionMarksInFile = true;
    d.equalsCondition = &sqliteEquals;
    d.localClockWords = true;
    d.dateLiteralsRewritten = true;
    d.sessionDateStyle = false;
    d.readTable = &readSqliteTableInfo;
    d.tableExistsSql = QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND UPPER(name) = ?");
    d.tableColumnsSql = QStringLiteral("SELECT name, type FROM pragma_table_info(?)");
    d.lowerCaseCatalog = false;
    d.columnWidthIsDeclaredType = true;
    d.enforceTextLengths = &enforceSqliteTextLengths;
    d.alterColumnType = false;
    d.readSchemaVersion = QStringLiteral("PRAGMA user_version");
    d.writeSchemaVersion = QStringLiteral("PRAGMA user_version = %1");
    d.namedSchemas = false;
    d.internalTablesApart = false;
    d.clientRole = false;
    // Without statistics the planner guesses; ANALYZE reads at most 1000 rows of each index.
    d.statisticsAtStart = {QStringLiteral("PRAGMA analysis_limit = 1000"), QStringLiteral("ANALYZE")};
    d.statisticsOnClose = {QStringLiteral("PRAGMA analysis_limit = 1000"), QStringLiteral("PRAGMA optimize")};
    d.openClient = &openSqliteClient;
    d.connectionHandle = &sqliteHandle;
    d.connectionLost = &sqliteConnectionLost;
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
