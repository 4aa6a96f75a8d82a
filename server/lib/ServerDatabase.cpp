#include "lib/ServerDatabase.h"

#include "lib/ClientConnection.h"
#include "lib/Consecutivos.h"
#include "lib/DemoSeed.h"
#include "lib/Dialect.h"
#include "lib/LoginReader.h"
#include "lib/EngineFailure.h"
#include "lib/PasswordHash.h"
#include "lib/SqliteWriters.h"
#include "platform/core/Clock.h"
#include "platform/core/Exceptions.h"
#include "platform/core/HostInfo.h"
#include "platform/sql/SqlText.h"

#include <QAtomicInteger>
#include <QScopeGuard>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QSqlError>
#include <QThread>
#include <QUuid>

#include <algorithm>
#include <set>
#include <cstdio>
#include <optional>
#include <fcntl.h>
#include <unistd.h>

namespace brisel::server {

namespace {

QAtomicInteger<quint64> g_connectionCounter;

QString newConnectionName()
{
    return QStringLiteral("brisel-server-%1").arg(g_connectionCounter.fetchAndAddRelaxed(1));
}

QString engineText(const QSqlError &e) { return clientEngineMessage(e); }

// key=value pairs of a libpq connection string; values may be single-quoted.
QList<QPair<QString, QString>> parseConninfo(const QString &text)
{
    QList<QPair<QString, QString>> out;
    int i = 0;
    const int n = int(text.size());
    while (i < n) {
        while (i < n && text.at(i).isSpace())
            ++i;
        if (i >= n)
            break;
        const int eq = int(text.indexOf(QLatin1Char('='), i));
        if (eq < 0)
            throw DatabaseError(QStringLiteral("Cadena de conexión no válida: falta \"=\" después de \"%1\".").arg(text.mid(i)));
        const QString key = text.mid(i, eq - i).trimmed();
        i = eq + 1;
        while (i < n && text.at(i).isSpace())
            ++i;
        QString value;
        if (i < n && text.at(i) == QLatin1Char('\'')) {
            ++i;
            while (i < n && text.at(i) != QLatin1Char('\'')) {
                if (text.at(i) == QLatin1Char('\\') && i + 1 < n)
                    ++i;
                value += text.at(i++);
            }
            ++i;
        } else {
            while (i < n && !text.at(i).isSpace())
                value += text.at(i++);
        }
        out.append({key, value});
    }
    return out;
}

// The session store beside an SQLite database: "brisel.db" -> "brisel-sesiones.db" in the same folder;
// an in-memory database gets an in-memory store of its own name.
QString sessionStoreName(const QString &name, bool uri)
{
    QString path = name;
    QString query;
    QString scheme;
    if (uri) {
        path = name.section(QLatin1Char('?'), 0, 0);
        query = name.mid(path.size());
        scheme = path.left(5); // "file:"
        path = path.mid(5);
    }
    if (query.contains(QLatin1String("mode=memory")))
        return scheme + path + QStringLiteral("-sesiones") + query;
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const QString folder = path.left(slash + 1);
    const QFileInfo file(path.mid(slash + 1));
    const QString suffix = file.suffix();
    return scheme + folder + file.completeBaseName() + QStringLiteral("-sesiones") + (suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix)
        + query;
}

// Every database of the process, for the shut-down at the program's end. Never destroyed: a database
// kept in a static is destroyed after every other static of the program.
struct LiveDatabases {
    std::mutex mutex;
    std::set<ServerDatabase *> all;
};

LiveDatabases &liveDatabases()
{
    static auto *live = new LiveDatabases;
    return *live;
}

QString shutDownMessage()
{
    return QStringLiteral("El servidor de aplicaciones terminó con el programa.");
}

} // namespace

bool isPlainIdentifier(const QString &name)
{
    static const QRegularExpression re(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]{0,62}$"));
    return re.match(name).hasMatch();
}

QString internalSchemaOf(const QString &schema) { return schema.toLower() + QStringLiteral("_interno"); }

void runStatement(QSqlQuery &query, const QString &sql, const QVariantList &values)
{
    // PostgreSQL prepares only plain DML; statements without values run as they are.
    if (values.isEmpty()) {
        if (!query.exec(sql))
            throw DatabaseError(engineText(query.lastError()));
        return;
    }
    if (!query.prepare(sql))
        throw DatabaseError(engineText(query.lastError()));
    for (const QVariant &v : values)
        query.addBindValue(v);
    if (!query.exec())
        throw DatabaseError(engineText(query.lastError()));
}

std::shared_ptr<ServerDatabase> ServerDatabase::open(const QString &location, const Options &options)
{
    std::shared_ptr<ServerDatabase> db(new ServerDatabase());
    {
        LiveDatabases &live = liveDatabases();
        std::lock_guard lock(live.mutex);
        live.all.insert(db.get());
    }
    db->m_options = options;
    const QString s = location.trimmed();
    if (s.startsWith(QLatin1String("postgres:"), Qt::CaseInsensitive) || s.startsWith(QLatin1String("postgresql:"), Qt::CaseInsensitive)) {
        db->m_dialect = &postgresDialect();
        QStringList extra;
        bool timeout = false;
        for (const auto &[key, value] : parseConninfo(s.section(QLatin1Char(':'), 1))) {
            const QString k = key.toLower();
            if (k == QLatin1String("host") || k == QLatin1String("hostaddr"))
                db->m_pgHost = value;
            else if (k == QLatin1String("port"))
                db->m_pgPort = value.toInt();
            else if (k == QLatin1String("user"))
                db->m_pgUser = value;
            else if (k == QLatin1String("password"))
                db->m_pgPassword = value;
            else if (k == QLatin1String("dbname"))
                db->m_pgDatabase = value;
            else {
                if (k == QLatin1String("connect_timeout"))
                    timeout = true;
                extra.append(k + QLatin1Char('=') + value);
            }
        }
        if (!timeout)
            extra.append(QStringLiteral("connect_timeout=10"));
        if (!options.pgSchema.isEmpty() && (!isPlainIdentifier(options.pgSchema) || !isPlainIdentifier(internalSchemaOf(options.pgSchema))))
            throw DatabaseError(QStringLiteral("Nombre de esquema no válido (letras, dígitos y _, hasta %1 caracteres): %2")
                                    .arg(63 - internalSchemaOf(QString()).size())
                                    .arg(options.pgSchema));
        // The cluster's session list tells this server's sessions from any other's (and one schema's
        // from another's on a shared database).
        if (!std::any_of(extra.cbegin(), extra.cend(), [](const QString &e) { return e.startsWith(QLatin1String("application_name=")); }))
            extra.append(QStringLiteral("application_name=brisel") + (options.pgSchema.isEmpty() ? QString() : QLatin1Char('-') + options.pgSchema));
        db->m_connectOptions = extra.join(QLatin1Char(';'));
        if (!isPlainIdentifier(options.pgClientRole) || options.pgClientRole.compare(db->m_pgUser, Qt::CaseInsensitive) == 0)
            throw DatabaseError(QStringLiteral("Nombre de rol de clientes no válido: %1").arg(options.pgClientRole));
        db->m_databaseName = db->m_pgDatabase.isEmpty() ? db->m_pgUser : db->m_pgDatabase;
        db->m_serverName = db->m_pgHost.isEmpty() ? QStringLiteral("localhost") : db->m_pgHost;
        db->m_driverDatabase = db->m_pgDatabase;
        QSqlDatabase probe = db->openConnection();
        closeConnection(probe);
    } else {
        db->m_dialect = &sqliteDialect();
        // before the engine's first use: later it can no longer count memory per client
        startSqliteMemoryShares();
        QString name; // path or URI
        bool uri = false;
        if (s.isEmpty() || s == QLatin1String(":memory:")) {
            name = QStringLiteral("file:brisel-%1?mode=memory&cache=shared").arg(QUuid::createUuid().toString(QUuid::Id128));
            uri = true;
        } else {
            name = s;
            uri = s.startsWith(QLatin1String("file:"));
        }
        db->m_driverDatabase = name;
        db->m_databaseName = uri ? name.mid(5).section(QLatin1Char('?'), 0, 0) : QFileInfo(name).fileName();
        db->m_serverName = hostName();
        db->m_connectOptions = uri ? QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=%1").arg(kSqliteBusyTimeoutMs) : QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(kSqliteBusyTimeoutMs);
        db->m_writeAheadLog = !uri && name != QLatin1String(":memory:");
        if (db->m_dialect->sessionStoreApart)
            db->m_sessionsDriverDatabase = sessionStoreName(name, uri);
        if (db->m_dialect->sessionMarksInFile && !name.contains(QLatin1String("mode=memory")) && name != QLatin1String(":memory:")) {
            db->m_markFile = (uri ? name.mid(5).section(QLatin1Char('?'), 0, 0) : name) + QStringLiteral("-vivas");
            db->m_markFd = ::open(QFile::encodeName(db->m_markFile).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        }
        if (name.contains(QLatin1String("mode=memory"))) {
            // A shared in-memory database lives while one connection to it is open.
            QSqlDatabase keeper = db->openConnection();
            db->m_keeper = keeper.connectionName();
            if (!db->m_sessionsDriverDatabase.isEmpty()) {
                QSqlDatabase sessionsKeeper = db->openSessionConnection();
                db->m_sessionsKeeper = sessionsKeeper.connectionName();
            }
        }
    }
    return db;
}

ServerDatabase::~ServerDatabase()
{
    {
        LiveDatabases &live = liveDatabases();
        std::lock_guard lock(live.mutex);
        live.all.erase(this);
    }
    shutDown();
    if (m_markFd >= 0)
        ::close(m_markFd);
}

void ServerDatabase::shutDown() noexcept
{
    if (m_shutDown.exchange(true))
        return;
    // Its connections go before the database they read.
    {
        std::lock_guard lock(m_loginReaderMutex);
        m_loginReader.reset();
    }
    for (QString *name : {&m_keeper, &m_sessionsKeeper}) {
        if (name->isEmpty())
            continue;
        {
            QSqlDatabase keeper = QSqlDatabase::database(*name, false);
            keeper.close();
        }
        QSqlDatabase::removeDatabase(*name);
        name->clear();
    }
}

void ServerDatabase::shutDownAll() noexcept
{
    // Under the list's lock, so that no database is destroyed by another thread meanwhile; shutDown()
    // itself never takes it.
    LiveDatabases &live = liveDatabases();
    std::lock_guard lock(live.mutex);
    for (ServerDatabase *db : live.all)
        db->shutDown();
}

QString ServerDatabase::databaseName() const { return m_databaseName; }

QString ServerDatabase::serverName() const { return m_serverName; }

const Dialect &ServerDatabase::dialect() const { return *m_dialect; }

Engine ServerDatabase::engine() const { return m_dialect->engine; }

QSqlDatabase ServerDatabase::openConnection() const { return openAs(m_pgUser, m_pgPassword); }

QSqlDatabase ServerDatabase::openClientConnection() const
{
    if (!m_dialect->clientRole)
        return openConnection();
    return openAs(m_options.pgClientRole, m_options.pgClientPassword);
}

void ServerDatabase::checkClientLogin() const
{
    if (!m_dialect->clientRole)
        return;
    try {
        QSqlDatabase db = openClientConnection();
        closeConnection(db);
    } catch (const DatabaseError &e) {
        throw DatabaseError(QStringLiteral("Los clientes no podrán iniciar sesión: el servidor no logra entrar a PostgreSQL con el rol de los "
                                           "clientes \"%1\". Si el clúster le pide clave a ese rol, dé la clave en la variable de entorno "
                                           "BRISEL_PG_CLIENT_PASSWORD (el servidor se la asigna al rol al arrancar) o permítale entrar en "
                                           "pg_hba.conf. Detalle: %2")
                                .arg(m_options.pgClientRole.toLower(), e.message()));
    }
}

LoginReader &ServerDatabase::loginReader() const
{
    std::lock_guard lock(m_loginReaderMutex);
    if (m_shutDown)
        throw DatabaseError(shutDownMessage());
    if (!m_loginReader)
        m_loginReader = std::make_unique<LoginReader>(*this);
    return *m_loginReader;
}

QString ServerDatabase::ownerConnectionString() const
{
    const auto quoted = [](QString v) { return QLatin1Char('\'') + v.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('\''), QStringLiteral("\\'")) + QLatin1Char('\''); };
    QStringList parts;
    const QList<QPair<const char *, QString>> fields{{"host", m_pgHost}, {"user", m_pgUser}, {"password", m_pgPassword}, {"dbname", m_pgDatabase}};
    for (const auto &[key, value] : fields) {
        if (!value.isEmpty())
            parts.append(QLatin1String(key) + QLatin1Char('=') + quoted(value));
    }
    if (m_pgPort > 0)
        parts.append(QStringLiteral("port=%1").arg(m_pgPort));
    for (const QString &option : m_connectOptions.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const qsizetype eq = option.indexOf(QLatin1Char('='));
        if (eq > 0)
            parts.append(option.left(eq) + QLatin1Char('=') + quoted(option.mid(eq + 1)));
    }
    return parts.join(QLatin1Char(' '));
}

QSqlDatabase ServerDatabase::openSessionConnection() const
{
    if (m_sessionsDriverDatabase.isEmpty())
        return openConnection();
    QSqlDatabase db = openAs(m_pgUser, m_pgPassword, m_sessionsDriverDatabase);
    try {
        ensureSessionTables(db);
    } catch (...) {
        closeConnection(db);
        throw;
    }
    return db;
}

void ServerDatabase::ensureSessionTables(QSqlDatabase &db) const
{
    const Dialect &d = *m_dialect;
    QSqlQuery q(db);
    const auto present = [&] {
        runStatement(q, d.tableExistsSql, {QStringLiteral("GN_SESIO")});
        const bool found = q.next();
        q.finish();
        return found;
    };
    if (present())
        return;
    // The engine made an empty file where the store was. The highest session number the database's
    // reservations still name comes first, so that no new session takes over a reservation of one
    // whose row went with the old store.
    int highest = 0;
    try {
        QSqlDatabase main = openConnection();
        {
            QSqlQuery m(main);
            runStatement(m, QStringLiteral("SELECT MAX(ID_SESI) FROM (SELECT ID_SESI FROM GN_RESCO UNION ALL SELECT ID_SESI FROM GN_RESPE) R"));
            highest = m.next() ? m.value(0).toInt() : 0;
        }
        closeConnection(main);
    } catch (const DatabaseError &) {
        // a database without the numbering tables yet holds no reservation
    }
    const auto turn = takeWriterTurn(m_sessionsDriverDatabase);
    runStatement(q, QString::fromLatin1(d.writeBegin));
    try {
        if (!present()) { // another connection may have made it while this one waited
            for (const TableDef &t : schemaTables()) {
                if (!t.sessionStore)
                    continue;
                createOrUpgradeTable(q, t, false);
                for (const QString &statement : t.indexes) {
                    runStatement(q, statement);
                    q.finish();
                }
            }
            if (highest > 0) {
                const QString stamp = brisel::now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
                runStatement(q, QStringLiteral("INSERT INTO GN_SESIO (ID_SESI, COD_USUA, FEC_INIC, FEC_FINA) VALUES (?, '', ?, ?)"), {highest, stamp, stamp});
            }
        }
        runStatement(q, QStringLiteral("COMMIT"));
    } catch (...) {
        q.exec(QStringLiteral("ROLLBACK"));
        throw;
    }
}

QSqlDatabase ServerDatabase::openConnectionWithSessions() const
{
    QSqlDatabase db = openConnection();
    if (m_sessionsDriverDatabase.isEmpty())
        return db;
    try {
        QSqlQuery q(db);
        runStatement(q, m_dialect->attachSessionStore, {m_sessionsDriverDatabase});
    } catch (...) {
        closeConnection(db);
        throw;
    }
    return db;
}

QSqlDatabase ServerDatabase::openAs(const QString &user, const QString &password) const
{
    return openAs(user, password, m_driverDatabase);
}

QSqlDatabase ServerDatabase::openAs(const QString &user, const QString &password, const QString &driverDatabase) const
{
    if (m_shutDown)
        throw DatabaseError(shutDownMessage());
    const QString name = newConnectionName();
    // A file database has no host, port or user: they stay empty.
    QSqlDatabase db = QSqlDatabase::addDatabase(m_dialect->qtDriver, name);
    db.setHostName(m_pgHost);
    if (m_pgPort > 0)
        db.setPort(m_pgPort);
    db.setUserName(user);
    db.setPassword(password);
    db.setDatabaseName(driverDatabase);
    db.setConnectOptions(m_connectOptions);
    if (!db.open()) {
        const QSqlError error = db.lastError();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(name);
        const QString engine = error.databaseText().trimmed().isEmpty() ? error.text().trimmed() : error.databaseText().trimmed();
        const EngineFailure failure = classifyEngineFailure(error.nativeErrorCode(), engine);
        // A database that is down or full of connections is told as such (its text in the log); any
        // other refusal (a wrong role, no such database) is the administrator's to read.
        if (failure == EngineFailure::Unreachable || failure == EngineFailure::NoSlots)
            throw DatabaseError(clientEngineMessage(error));
        throw DatabaseError(QStringLiteral("No fue posible abrir la base de datos del servidor de aplicaciones: %1").arg(engine));
    }
    try {
        configure(db);
    } catch (...) {
        closeConnection(db);
        throw;
    }
    return db;
}

void ServerDatabase::closeConnection(QSqlDatabase &db)
{
    const QString name = db.connectionName();
    db.close();
    db = QSqlDatabase();
    if (!name.isEmpty())
        QSqlDatabase::removeDatabase(name);
}

void ServerDatabase::configure(QSqlDatabase &db) const
{
    m_dialect->configure(db, {m_writeAheadLog, m_options.pgSchema});
}

void ServerDatabase::runInTransaction(const std::function<void(QSqlQuery &)> &work,
                                      const std::function<void(QSqlQuery &)> &beforeTransaction) const
{
    runInTransactionOn(openConnection(), work, beforeTransaction);
}

void ServerDatabase::runInTransactionOn(QSqlDatabase db, const std::function<void(QSqlQuery &)> &work,
                                        const std::function<void(QSqlQuery &)> &beforeTransaction)
{
    // One connection, one transaction: committed when the work ends, rolled back when it throws.
    try {
        QSqlQuery q(db);
        if (beforeTransaction)
            beforeTransaction(q);
        if (!db.transaction())
            throw DatabaseError(engineText(db.lastError()));
        work(q);
        if (!db.commit())
            throw DatabaseError(engineText(db.lastError()));
    } catch (...) {
        db.rollback();
        closeConnection(db);
        throw;
    }
    closeConnection(db);
}

namespace {

/// The schema this build writes. Version 2: tables made by earlier builds get the columns added to
/// their definitions since (a database made before the language columns opens as it is). Version 3:
/// text columns the schema now declares wider (user codes of the notes, the error logs and the batch
/// runs, 8 -> 30) are widened with their rows kept.
constexpr int kSchemaVersion = 3;

/// The declared text width of a column definition ("USU_NOTA CHAR(30)" -> 30); 0 for other types.
int declaredTextWidth(const QString &definition)
{
    static const QRegularExpression re(QStringLiteral("^\\S+\\s+((?:VAR)?CHAR|CHARACTER VARYING|CHARACTER)\\s*\\(\\s*(\\d+)\\s*\\)"),
                                       QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = re.match(definition.trimmed());
    return m.hasMatch() ? m.captured(2).toInt() : 0;
}

/// The type of a column definition (its words after the name up to a constraint).
QString declaredType(const QString &definition)
{
    static const QRegularExpression re(QStringLiteral("^\\S+\\s+(.*?)(?:\\s+(?:NOT\\s+NULL|NULL|PRIMARY|DEFAULT|UNIQUE|CHECK|REFERENCES)\\b.*)?$"),
                                       QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = re.match(definition.trimmed());
    return m.hasMatch() ? m.captured(1).trimmed() : QString();
}

/// Column definitions of a CREATE TABLE of the schema (constraints left out), by upper-case name.
QList<QPair<QString, QString>> columnDefinitions(const QString &ddl)
{
    QList<QPair<QString, QString>> out;
    const qsizetype open = ddl.indexOf(QLatin1Char('('));
    const qsizetype close = ddl.lastIndexOf(QLatin1Char(')'));
    if (open < 0 || close <= open)
        return out;
    const QString body = ddl.mid(open + 1, close - open - 1);
    QStringList parts;
    int depth = 0;
    qsizetype start = 0;
    for (qsizetype i = 0; i < body.size(); ++i) {
        const QChar c = body.at(i);
        if (c == QLatin1Char('('))
            ++depth;
        else if (c == QLatin1Char(')'))
            --depth;
        else if (c == QLatin1Char(',') && depth == 0) {
            parts << body.mid(start, i - start);
            start = i + 1;
        }
    }
    parts << body.mid(start);
    static const QStringList constraints{QStringLiteral("PRIMARY"), QStringLiteral("UNIQUE"), QStringLiteral("FOREIGN"),
                                         QStringLiteral("CONSTRAINT"), QStringLiteral("CHECK")};
    for (const QString &part : parts) {
        const QString def = part.simplified();
        const QString name = def.section(QLatin1Char(' '), 0, 0).toUpper();
        if (!def.isEmpty() && !constraints.contains(name))
            out.append({name, def});
    }
    return out;
}

} // namespace

bool ServerDatabase::widenColumns(QSqlQuery &q, const TableDef &t, const QSet<QString> &present, const QHash<QString, int> &widths) const
{
    const QString ddl = tableDdl(t, engine());
    QStringList narrow;
    for (const auto &[column, definition] : columnDefinitions(ddl)) {
        const int wanted = declaredTextWidth(definition);
        if (wanted > 0 && present.contains(column) && widths.value(column) > 0 && widths.value(column) < wanted)
            narrow << column;
    }
    if (narrow.isEmpty())
        return false;
    if (m_dialect->alterColumnType) {
        for (const auto &[column, definition] : columnDefinitions(ddl)) {
            if (narrow.contains(column))
                runStatement(q, QStringLiteral("ALTER TABLE %1 ALTER COLUMN %2 TYPE %3").arg(t.name, column, declaredType(definition)));
        }
        return false;
    }
    // The engine keeps a column's declared type for good (SQLite): the table is made again under the new
    // definition and its rows copied over, inside the schema's transaction. Its indexes go with the
    // old table and are made again with the schema's others.
    QStringList shared;
    for (const auto &[column, definition] : columnDefinitions(ddl)) {
        if (present.contains(column))
            shared << column;
    }
    const QString old = t.name + QStringLiteral("__ANTES");
    runStatement(q, QStringLiteral("ALTER TABLE %1 RENAME TO %2").arg(t.name, old));
    runStatement(q, ddl);
    const QString columns = shared.join(QStringLiteral(", "));
    runStatement(q, QStringLiteral("INSERT INTO %1 (%2) SELECT %2 FROM %3").arg(t.name, columns, old));
    runStatement(q, QStringLiteral("DROP TABLE %1").arg(old));
    q.finish();
    return true;
}

void ServerDatabase::createOrUpgradeTable(QSqlQuery &q, const TableDef &t, bool upgrade) const
{
    const Dialect &d = *m_dialect;
    const QString catalogName = d.lowerCaseCatalog ? t.name.toLower() : t.name;
    runStatement(q, d.tableExistsSql, {catalogName});
    const bool exists = q.next();
    q.finish();
    if (!exists) {
        runStatement(q, tableDdl(t, d.engine));
        return;
    }
    if (!upgrade)
        return;
    // A table of an older build: the columns it lacks are added (nullable: its rows hold none).
    QSet<QString> present;
    QHash<QString, int> widths; // declared text width of each present column (0: not text)
    runStatement(q, d.tableColumnsSql, {catalogName});
    while (q.next()) {
        const QString column = q.value(0).toString().toUpper();
        present.insert(column);
        widths.insert(column, d.columnWidthIsDeclaredType ? declaredTextWidth(column + QLatin1Char(' ') + q.value(1).toString())
                                                          : q.value(1).toInt());
    }
    q.finish();
    if (widenColumns(q, t, present, widths))
        return; // made again whole
    for (const auto &[column, definition] : columnDefinitions(tableDdl(t, d.engine))) {
        if (present.contains(column))
            continue;
        QString def = definition;
        def.remove(QRegularExpression(QStringLiteral("\\s+NOT NULL\\b"), QRegularExpression::CaseInsensitiveOption));
        def.remove(QRegularExpression(QStringLiteral("\\s+PRIMARY KEY\\b.*$"), QRegularExpression::CaseInsensitiveOption));
        runStatement(q, QStringLiteral("ALTER TABLE %1 ADD COLUMN %2").arg(t.name, def));
    }
}

QList<QPair<QString, int>> ServerDatabase::textWidths(QSqlQuery &q, const TableDef &t) const
{
    const Dialect &d = *m_dialect;
    QList<QPair<QString, int>> out;
    runStatement(q, d.tableColumnsSql, {d.lowerCaseCatalog ? t.name.toLower() : t.name});
    while (q.next()) {
        const QString column = q.value(0).toString();
        const int width = d.columnWidthIsDeclaredType ? declaredTextWidth(column + QLatin1Char(' ') + q.value(1).toString()) : q.value(1).toInt();
        if (width > 0)
            out.append({column, width});
    }
    q.finish();
    return out;
}

void ServerDatabase::createSchema()
{
    const Dialect &d = *m_dialect;
    // Tables whose home is the session store are made there, not here.
    const auto here = [&](const TableDef &t) { return !(d.sessionStoreApart && t.sessionStore); };
    runInTransaction([&](QSqlQuery &q) {
        bool upgrade = true;
        if (!d.readSchemaVersion.isEmpty()) {
            runStatement(q, d.readSchemaVersion);
            upgrade = !q.next() || q.value(0).toInt() < kSchemaVersion;
            q.finish();
        }
        const auto makeTables = [&](bool internal) {
            for (const TableDef &t : schemaTables()) {
                if (here(t) && (!d.internalTablesApart || t.apart() == internal))
                    createOrUpgradeTable(q, t, upgrade);
            }
            for (const TableDef &t : schemaTables()) {
                if (!here(t) || (d.internalTablesApart && t.apart() != internal))
                    continue;
                for (const QString &statement : t.indexes) {
                    runStatement(q, statement);
                    q.finish();
                }
            }
        };
        makeTables(false);
        if (d.internalTablesApart) {
            // The server's own tables are made (and looked for) in their schema apart: for this
            // transaction it is the only one the plain names reach.
            const QString schema = currentSchema(q);
            moveInternalTables(q, schema);
            runStatement(q, QStringLiteral("SET LOCAL search_path TO %1, pg_catalog").arg(internalSchemaOf(schema)));
            makeTables(true);
            runStatement(q, QStringLiteral("SET LOCAL search_path TO %1, %2, pg_catalog").arg(schema, internalSchemaOf(schema)));
        }
        // The lengths of every table a client writes, also of one an older build made or this set-up
        // widened (the server's own tables take only what the server writes).
        if (d.enforceTextLengths) {
            QMap<QString, QList<QPair<QString, int>>> widths;
            for (const TableDef &t : schemaTables()) {
                if (here(t) && !t.internal)
                    widths.insert(t.name, textWidths(q, t));
            }
            d.enforceTextLengths(q, widths);
        }
        if (!d.writeSchemaVersion.isEmpty())
            runStatement(q, d.writeSchemaVersion.arg(kSchemaVersion));
    }, [&](QSqlQuery &q) {
        if (m_dialect->namedSchemas && !m_options.pgSchema.isEmpty()) {
            // Even "IF NOT EXISTS" asks for the right to create schemas, which an owner given its schema lacks.
            runStatement(q, QStringLiteral("SELECT 1 FROM pg_namespace WHERE nspname = ?"), {m_options.pgSchema.toLower()});
            const bool exists = q.next();
            q.finish();
            if (!exists)
                runStatement(q, QStringLiteral("CREATE SCHEMA %1").arg(m_options.pgSchema));
        }
    });
    prepareSessionStore();
    ensureClientAccess();
    refreshStatistics();
}

void ServerDatabase::refreshStatistics() const
{
    if (m_dialect->statisticsAtStart.isEmpty())
        return;
    QSqlDatabase db = openConnection();
    {
        QSqlQuery q(db);
        for (const QString &statement : m_dialect->statisticsAtStart) {
            if (!q.exec(statement))
                break;
        }
    }
    closeConnection(db);
}

void ServerDatabase::prepareSessionStore()
{
    if (m_sessionsDriverDatabase.isEmpty())
        return;
    QList<const TableDef *> tables;
    for (const TableDef &t : schemaTables()) {
        if (t.sessionStore)
            tables.append(&t);
    }
    runInTransactionOn(openSessionConnection(), [&](QSqlQuery &q) {
        for (const TableDef *t : std::as_const(tables)) {
            createOrUpgradeTable(q, *t, true);
            for (const QString &statement : t->indexes) {
                runStatement(q, statement);
                q.finish();
            }
        }
    });
    // Rows an older build kept in the database itself move to the store, and their table goes: the
    // session numbers go on from the highest one used. Copied first and dropped after, so a set-up
    // stopped in between copies nothing twice when it runs again.
    const Dialect &d = *m_dialect;
    runInTransactionOn(openConnectionWithSessions(), [&](QSqlQuery &q) {
        for (const TableDef *t : std::as_const(tables)) {
            runStatement(q, d.tableExistsSql, {d.lowerCaseCatalog ? t->name.toLower() : t->name});
            const bool old = q.next();
            q.finish();
            if (!old)
                continue;
            QStringList shared;
            const QStringList wanted = tableColumns(*t);
            runStatement(q, d.tableColumnsSql, {t->name}); // the database's own: it comes first
            while (q.next()) {
                const QString column = q.value(0).toString().toUpper();
                if (wanted.contains(column))
                    shared.append(column);
            }
            q.finish();
            const QString columns = shared.join(QStringLiteral(", "));
            // (the store is attached only where the engine is SQLite: its own spelling)
            // (a row the store holds with the same number is a placeholder ensureSessionTables() left)
            runStatement(q, QStringLiteral("INSERT OR REPLACE INTO sesiones.%1 (%2) SELECT %2 FROM main.%1").arg(t->name, columns));
            runStatement(q, QStringLiteral("DROP TABLE main.%1").arg(t->name));
        }
    });
}

void ServerDatabase::ensureClientAccess()
{
    if (!m_dialect->clientRole)
        return;
    const QString role = m_options.pgClientRole.toLower();
    // Roles belong to the whole cluster: servers starting at once, on this database or another, take turns.
    QSqlDatabase turn = takeClusterTurn();
    const auto giveTurnBack = qScopeGuard([&] { closeConnection(turn); });
    runInTransaction([&](QSqlQuery &q) {
        runStatement(q, QStringLiteral("SELECT pg_advisory_xact_lock(74110417)"));
        q.finish();
        runStatement(q, QStringLiteral("SELECT rolsuper FROM pg_roles WHERE rolname = current_user"));
        const bool super = q.next() && q.value(0).toBool();
        q.finish();
        prepareClientRole(q, role, super);
        const QString schema = currentSchema(q);
        // A start that makes no tables still moves the server's own tables out of the clients' reach.
        moveInternalTables(q, schema);
        const QString apart = internalSchemaOf(schema);
        // No one but the owner creates objects here: an object of the client's would run as the server
        // wherever the server's own statements resolve a name to it.
        runStatement(q, QStringLiteral("REVOKE CREATE ON SCHEMA %1 FROM PUBLIC").arg(schema));
        runStatement(q, QStringLiteral("GRANT USAGE ON SCHEMA %1 TO %2").arg(schema, role));
        runStatement(q, QStringLiteral("REVOKE ALL ON SCHEMA %1 FROM PUBLIC, %2").arg(apart, role));
        runStatement(q, QStringLiteral("GRANT SELECT, INSERT, UPDATE, DELETE ON ALL TABLES IN SCHEMA %1 TO %2").arg(schema, role));
        runStatement(q, QStringLiteral("GRANT USAGE, SELECT, UPDATE ON ALL SEQUENCES IN SCHEMA %1 TO %2").arg(schema, role));
        runStatement(q, QStringLiteral("ALTER DEFAULT PRIVILEGES IN SCHEMA %1 GRANT SELECT, INSERT, UPDATE, DELETE ON TABLES TO %2").arg(schema, role));
        runStatement(q, QStringLiteral("ALTER DEFAULT PRIVILEGES IN SCHEMA %1 GRANT USAGE, SELECT, UPDATE ON SEQUENCES TO %2").arg(schema, role));
        for (const TableDef &t : schemaTables()) {
            if (t.internal)
                runStatement(q, QStringLiteral("REVOKE ALL ON %1.%2 FROM PUBLIC, %3").arg(t.apart() ? apart : schema, t.name, role));
            if (t.clientInsertOnly)
                runStatement(q, QStringLiteral("GRANT INSERT ON %1.%2 TO %3").arg(schema, t.name, role));
            if (t.clientReadOnly)
                runStatement(q, QStringLiteral("REVOKE INSERT, UPDATE, DELETE, TRUNCATE ON %1.%2 FROM PUBLIC, %3").arg(schema, t.name, role));
            if (!t.secretColumns.isEmpty()) {
                // A table grant covers every column: the client gets the columns one by one, secrets left out.
                QStringList readable;
                for (const QString &c : tableColumns(t)) {
                    if (!isSecretColumn(t.name, c))
                        readable.append(c);
                }
                runStatement(q, QStringLiteral("REVOKE SELECT ON %1.%2 FROM PUBLIC, %3").arg(schema, t.name, role));
                runStatement(q, QStringLiteral("GRANT SELECT (%1) ON %2.%3 TO %4").arg(readable.join(QStringLiteral(", ")), schema, t.name, role));
            }
        }
        capTextBuilders(q, schema);
        if (super)
            isolateClientRole(q, QString());
        else if (!clientRoleIsolated(q, role))
            throw DatabaseError(QStringLiteral("Los clientes no están aislados entre sí en esta base de datos: un superusuario debe ejecutar "
                                               "una vez \"brisel-appserver --setup --owner <rol dueño>\" sobre ella (vea el README)."));
    });
}

QString ServerDatabase::currentSchema(QSqlQuery &q)
{
    runStatement(q, QStringLiteral("SELECT current_schema()"));
    const QString schema = q.next() ? q.value(0).toString() : QString();
    q.finish();
    if (!isPlainIdentifier(schema) || !isPlainIdentifier(internalSchemaOf(schema)))
        throw DatabaseError(QStringLiteral("Nombre de esquema no válido: %1").arg(schema));
    return schema;
}

void ServerDatabase::moveInternalTables(QSqlQuery &q, const QString &schema) const
{
    if (!m_dialect->internalTablesApart)
        return;
    const QString apart = internalSchemaOf(schema);
    runStatement(q, QStringLiteral("SELECT 1 FROM pg_namespace WHERE nspname = ?"), {apart});
    const bool exists = q.next();
    q.finish();
    if (!exists) {
        // An owner of an older set-up may not make schemas: it is told what to run.
        if (!q.exec(QStringLiteral("CREATE SCHEMA %1").arg(apart))) {
            const QString engine = q.lastError().databaseText().trimmed();
            throw DatabaseError(QStringLiteral("El servidor no puede crear el esquema %1 de sus propias tablas (sesiones, claves, reservas): "
                                               "un superusuario debe ejecutar una vez \"brisel-appserver --setup --owner <rol dueño>\" sobre "
                                               "esta base de datos (vea el README). Detalle: %2")
                                    .arg(apart, engine));
        }
    }
    QVariantList values{schema.toLower(), apart};
    QStringList marks;
    for (const TableDef &t : schemaTables()) {
        if (t.apart()) {
            values.append(t.name.toLower());
            marks.append(QStringLiteral("?"));
        }
    }
    runStatement(q, QStringLiteral("SELECT c.relname FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
                                   "WHERE n.nspname = ? AND c.relkind IN ('r', 'p') AND NOT EXISTS (SELECT 1 FROM pg_class a "
                                   "JOIN pg_namespace m ON m.oid = a.relnamespace WHERE m.nspname = ? AND a.relname = c.relname) "
                                   "AND c.relname IN (%1)")
                        .arg(marks.join(QStringLiteral(", "))),
                 values);
    QStringList left;
    while (q.next())
        left.append(q.value(0).toString());
    q.finish();
    for (const QString &table : std::as_const(left))
        runStatement(q, QStringLiteral("ALTER TABLE %1.%2 SET SCHEMA %3").arg(schema, table, apart));
}

void ServerDatabase::prepareClientRole(QSqlQuery &q, const QString &role, bool super) const
{
    runStatement(q, QStringLiteral("SELECT rolcanlogin AND NOT (rolsuper OR rolcreatedb OR rolcreaterole OR rolinherit OR rolreplication "
                                   "OR rolbypassrls) FROM pg_roles WHERE rolname = ?"),
                 {role});
    const bool exists = q.next();
    const bool asWanted = exists && q.value(0).toBool();
    q.finish();
    // Only a superuser may spell out NOSUPERUSER or NOREPLICATION on an existing role: a role that is
    // already as it should be is left alone, so an owner without those rights starts again.
    if (!exists)
        runStatement(q, QStringLiteral("CREATE ROLE %1 LOGIN NOSUPERUSER NOCREATEDB NOCREATEROLE NOINHERIT NOREPLICATION NOBYPASSRLS").arg(role));
    else if (!asWanted)
        runStatement(q, QStringLiteral("ALTER ROLE %1 LOGIN NOSUPERUSER NOCREATEDB NOCREATEROLE NOINHERIT NOREPLICATION NOBYPASSRLS").arg(role));
    // A role may change its own password and settings, whatever its rights: an older build let such a
    // statement through. Every start puts back the password the server is configured with and the
    // settings below, and drops any other, so nothing a client did outlives a restart.
    if (!m_options.pgClientPassword.isEmpty())
        runStatement(q, QStringLiteral("ALTER ROLE %1 PASSWORD %2").arg(role, sql::quoteLiteral(m_options.pgClientPassword)));
    const ServerLimits &limits = m_options.limits;
    QStringList wanted{QStringLiteral("lock_timeout=%1").arg(qMax(0, limits.clientLockTimeoutMs))};
    // only a superuser sets it, and only a superuser's RESET ALL removes it
    const QString tempFiles = QStringLiteral("temp_file_limit=%1").arg(qMax<qint64>(1, limits.tempFileBytes / 1024));
    if (super)
        wanted.append(tempFiles);
    runStatement(q, QStringLiteral("SELECT s.setdatabase = 0, unnest(s.setconfig) FROM pg_db_role_setting s "
                                   "JOIN pg_roles r ON r.oid = s.setrole WHERE r.rolname = ? "
                                   "AND s.setdatabase IN (0, (SELECT oid FROM pg_database WHERE datname = current_database()))"),
                 {role});
    QStringList present;
    bool inDatabase = false;
    while (q.next()) {
        if (q.value(0).toBool())
            present.append(q.value(1).toString());
        else
            inDatabase = true;
    }
    q.finish();
    if (inDatabase)
        runStatement(q, QStringLiteral("ALTER ROLE %1 IN DATABASE %2 RESET ALL").arg(role, quotedDatabaseName(q)));
    if (!super)
        present.removeIf([](const QString &setting) { return setting.startsWith(QLatin1String("temp_file_limit=")); });
    std::sort(present.begin(), present.end());
    std::sort(wanted.begin(), wanted.end());
    if (present == wanted)
        return;
    runStatement(q, QStringLiteral("ALTER ROLE %1 RESET ALL").arg(role));
    for (const QString &setting : std::as_const(wanted))
        runStatement(q, QStringLiteral("ALTER ROLE %1 SET %2 = %3").arg(role, setting.section(QLatin1Char('='), 0, 0), setting.section(QLatin1Char('='), 1)));
}

QSqlDatabase ServerDatabase::takeClusterTurn() const
{
    // An advisory lock belongs to its database: the same key taken in one maintenance database by
    // every server of the cluster is one turn for all of them. The lock goes with its transaction,
    // which ends when the connection closes (or its backend ends), so a server that dies gives it back.
    // Its key is not the database's own turn, which the same server takes next, maybe in that very database.
    for (const QString &maintenance : {QStringLiteral("postgres"), QStringLiteral("template1")}) {
        QSqlDatabase db;
        try {
            db = openAs(m_pgUser, m_pgPassword, maintenance);
        } catch (const DatabaseError &) {
            continue; // no such database, or this owner may not enter it
        }
        QSqlQuery q(db);
        if (q.exec(QStringLiteral("BEGIN")) && q.exec(QStringLiteral("SELECT pg_advisory_xact_lock(74110418)"))) {
            q.finish();
            return db;
        }
        q.finish();
        closeConnection(db);
    }
    std::fprintf(stderr, "brisel-appserver: no se pudo tomar el turno de arranque del clúster (bases postgres y template1); "
                         "se toma solo el de la base de datos.\n");
    return QSqlDatabase();
}

void ServerDatabase::inClusterTurn(const std::function<void()> &work) const
{
    if (!m_dialect->clientRole) {
        work();
        return;
    }
    QSqlDatabase turn = takeClusterTurn();
    const auto giveTurnBack = qScopeGuard([&] { closeConnection(turn); });
    work();
}

QString ServerDatabase::quotedDatabaseName(QSqlQuery &q)
{
    runStatement(q, QStringLiteral("SELECT current_database()"));
    QString name = q.next() ? q.value(0).toString() : QString();
    q.finish();
    return QLatin1Char('"') + name.replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
}

namespace {

// What a client's database session could do to the others or to the cluster with what every role gets
// by default: watch their statements (with their literal values), cancel or end them, take the
// advisory locks the server waits on, keep large objects, read the row counts of the server's tables.
// And what builds a value far larger than what it was given: concatenation, padding, repetition,
// aggregates into one value, arrays filled to a size, escaping that doubles quotes, encodings and
// normal forms that multiply bytes, XML of a whole query. The server's schema holds capped copies of
// those the system's own statements use (||, lpad, rpad, repeat, replace); the rest no client statement needs.
// Also what works inside one call where the engine's cancel does not reach (quadratic translate, JSON
// objects built from long texts) and what takes a lock on a table given by its number (sizes, index
// upkeep): the server's own tables are out of the clients' reach by name, and stay so by number (what
// the information schema's views call stays: a read's share lock holds no one). And
// the lock list, which shows every session's locks (the server's marks name session numbers), and the
// notifications, which reach the other sessions.
const char *const kIsolatedRoutines = R"(SELECT p.oid::regprocedure::text FROM pg_proc p
 WHERE p.pronamespace = 'pg_catalog'::regnamespace
   AND (p.proname IN ('pg_cancel_backend', 'pg_terminate_backend', 'loread', 'lowrite',
                      'lpad', 'rpad', 'repeat', 'format', 'string_agg', 'textcat', 'anytextcat', 'textanycat',
                      'concat', 'concat_ws', 'overlay', 'replace', 'regexp_replace', 'normalize',
                      'quote_literal', 'quote_ident', 'quote_nullable', 'encode', 'convert', 'convert_to', 'convert_from',
                      'byteacat', 'bitcat', 'jsonb_concat', 'array_cat', 'array_append', 'array_prepend', 'array_fill',
                      'array_to_string', 'string_to_array', 'regexp_split_to_array',
                      'array_agg', 'json_agg', 'jsonb_agg', 'json_object_agg', 'jsonb_object_agg', 'xmlagg', 'xmlconcat2', 'range_agg',
                      'to_json', 'to_jsonb', 'row_to_json', 'array_to_json', 'json_build_array', 'json_build_object',
                      'jsonb_build_array', 'jsonb_build_object', 'jsonb_set', 'jsonb_set_lax', 'jsonb_insert', 'jsonb_pretty',
                      'tsquery_and', 'tsquery_or', 'tsquery_phrase', 'ts_rewrite', 'tsvector_concat', 'ts_headline',
                      'set_config',
                      'translate', 'json_object', 'jsonb_object',
                      'pg_relation_size', 'pg_table_size', 'pg_indexes_size', 'pg_total_relation_size',
                      'brin_summarize_new_values', 'brin_summarize_range',
                      'brin_desummarize_range', 'gin_clean_pending_list',
                      'pg_lock_status', 'pg_blocking_pids', 'pg_safe_snapshot_blocking_pids', 'pg_isolation_test_session_is_blocked',
                      'pg_notify')
        OR p.proname LIKE 'pg\_%advisory%' OR p.proname LIKE 'lo\_%' OR p.proname LIKE 'pg\_stat\_get\_%'
        OR p.proname LIKE '%\_to\_xml%' OR p.proname LIKE 'jsonb\_path\_%')
 ORDER BY 1)";
const char *const kIsolatedViews = R"(SELECT c.oid::regclass::text FROM pg_class c
 WHERE c.relnamespace = 'pg_catalog'::regnamespace AND c.relkind = 'v'
   AND (c.relname LIKE 'pg\_stat%' OR c.relname IN ('pg_locks', 'pg_prepared_xacts'))
 ORDER BY 1)";

QStringList firstColumn(QSqlQuery &q, const char *sql)
{
    runStatement(q, QString::fromLatin1(sql));
    QStringList out;
    while (q.next())
        out.append(q.value(0).toString());
    q.finish();
    return out;
}

} // namespace

void ServerDatabase::isolateClientRole(QSqlQuery &q, const QString &owner) const
{
    const QStringList routines = firstColumn(q, kIsolatedRoutines);
    if (!routines.isEmpty())
        runStatement(q, QStringLiteral("REVOKE EXECUTE ON ROUTINE %1 FROM PUBLIC").arg(routines.join(QStringLiteral(", "))));
    const QStringList views = firstColumn(q, kIsolatedViews);
    if (!views.isEmpty())
        runStatement(q, QStringLiteral("REVOKE SELECT ON %1 FROM PUBLIC").arg(views.join(QStringLiteral(", "))));
    // Writing a row of pg_settings sets the setting for the rest of the session.
    runStatement(q, QStringLiteral("REVOKE UPDATE ON pg_catalog.pg_settings FROM PUBLIC"));
    // The client role exists from here on, with its settings (a temporary file limit only a superuser sets).
    const QString client = m_options.pgClientRole.toLower();
    prepareClientRole(q, client, true);
    // Temporary tables have no quota: no client makes them (the database's owner keeps the right).
    runStatement(q, QStringLiteral("REVOKE TEMPORARY ON DATABASE %1 FROM PUBLIC, %2").arg(quotedDatabaseName(q), client));
    // The owner a server runs as takes the lock that orders servers starting at once.
    if (!owner.isEmpty()) {
        if (!isPlainIdentifier(owner))
            throw DatabaseError(QStringLiteral("Nombre de rol no válido: %1").arg(owner));
        runStatement(q, QStringLiteral("SELECT 1 FROM pg_roles WHERE rolname = ?"), {owner.toLower()});
        const bool ownerExists = q.next();
        q.finish();
        if (!ownerExists)
            throw DatabaseError(QStringLiteral("El rol \"%1\" que da --owner no existe en PostgreSQL: créelo primero "
                                               "(createuser %1) o escriba el nombre del rol dueño del servidor.")
                                    .arg(owner.toLower()));
        // The server's watchdog ends a client's session that outlived its limit: the owner may signal the
        // client role's sessions (and no one else's).
        runStatement(q, QStringLiteral("GRANT %1 TO %2").arg(client, owner));
        // The server's own tables live in a schema of their own beside the server's, which the owner
        // makes at its start.
        runStatement(q, QStringLiteral("GRANT CREATE ON DATABASE %1 TO %2").arg(quotedDatabaseName(q), owner));
        runStatement(q, QStringLiteral("GRANT EXECUTE ON FUNCTION pg_catalog.pg_terminate_backend(integer, bigint) TO %1").arg(owner));
        // The capped builders of the server's schema run as their owner and call the catalogue's own.
        // It also marks the sessions it holds, so that a server starting later closes only those of
        // servers that are gone.
        runStatement(q, QStringLiteral("GRANT EXECUTE ON FUNCTION pg_catalog.pg_advisory_xact_lock(bigint), "
                                       "pg_catalog.pg_try_advisory_lock(integer, integer), pg_catalog.pg_advisory_unlock(integer, integer), "
                                       "pg_catalog.lpad(text, integer), "
                                       "pg_catalog.lpad(text, integer, text), pg_catalog.rpad(text, integer), pg_catalog.rpad(text, integer, text), "
                                       "pg_catalog.repeat(text, integer), pg_catalog.textcat(text, text), pg_catalog.replace(text, text, text) TO %1")
                            .arg(owner));
    }
}

bool ServerDatabase::clientRoleIsolated(QSqlQuery &q, const QString &role) const
{
    runStatement(q, QStringLiteral("SELECT has_function_privilege(?, 'pg_catalog.pg_terminate_backend(integer, bigint)', 'EXECUTE') "
                                   "OR has_function_privilege(?, 'pg_catalog.pg_advisory_lock(bigint)', 'EXECUTE') "
                                   "OR has_function_privilege(?, 'pg_catalog.lo_from_bytea(oid, bytea)', 'EXECUTE') "
                                   "OR has_function_privilege(?, 'pg_catalog.repeat(text, integer)', 'EXECUTE') "
                                   "OR has_function_privilege(?, 'pg_catalog.textcat(text, text)', 'EXECUTE') "
                                   "OR has_function_privilege(?, 'pg_catalog.array_agg(anynonarray)', 'EXECUTE') "
                                   "OR has_table_privilege(?, 'pg_catalog.pg_stat_activity', 'SELECT') "
                                   "OR has_database_privilege(?, current_database(), 'TEMPORARY') "
                                   "OR has_function_privilege(?, 'pg_catalog.set_config(text, text, boolean)', 'EXECUTE') "
                                   "OR has_function_privilege(?, 'pg_catalog.ts_headline(text, tsquery, text)', 'EXECUTE') "
                                   "OR has_function_privilege(?, 'pg_catalog.json_object(text[])', 'EXECUTE') "
                                   "OR has_function_privilege(?, 'pg_catalog.translate(text, text, text)', 'EXECUTE') "
                                   "OR has_function_privilege(?, 'pg_catalog.pg_notify(text, text)', 'EXECUTE') "
                                   "OR has_function_privilege(?, 'pg_catalog.pg_relation_size(regclass)', 'EXECUTE') "
                                   "OR has_table_privilege(?, 'pg_catalog.pg_locks', 'SELECT') "
                                   "OR NOT EXISTS (SELECT 1 FROM pg_db_role_setting s JOIN pg_roles r ON r.oid = s.setrole "
                                   "WHERE r.rolname = ? AND s.setdatabase = 0 AND 'temp_file_limit' = ANY (SELECT split_part(c, '=', 1) FROM unnest(s.setconfig) c))"),
                 {role, role, role, role, role, role, role, role, role, role, role, role, role, role, role, role});
    const bool open = !q.next() || q.value(0).toBool();
    q.finish();
    return !open;
}

void ServerDatabase::setupClientIsolation(const QString &owner)
{
    if (!m_dialect->clientRole)
        return;
    QSqlDatabase turn = takeClusterTurn();
    const auto giveTurnBack = qScopeGuard([&] { closeConnection(turn); });
    runInTransaction([&](QSqlQuery &q) {
        runStatement(q, QStringLiteral("SELECT pg_advisory_xact_lock(74110417)"));
        q.finish();
        runStatement(q, QStringLiteral("SELECT rolsuper FROM pg_roles WHERE rolname = current_user"));
        const bool super = q.next() && q.value(0).toBool();
        q.finish();
        if (!super)
            throw DatabaseError(QStringLiteral("La preparación de la base de datos necesita un superusuario de PostgreSQL."));
        isolateClientRole(q, owner);
    });
}

void ServerDatabase::capTextBuilders(QSqlQuery &q, const QString &schema) const
{
    // A statement that pads, repeats or doubles text would hold a server process's memory for as long as
    // it runs. The server's schema gets the builders the system's own statements use with a cap (they
    // come first on every connection's path, and an operator there hides the catalogue's one with the
    // same argument types); the catalogue's own are closed to ordinary roles by the set-up, so that
    // spelling them out does not go round the cap. What no grant reaches stays bounded only by the
    // statement time and the engine's own 1 GB: the text form of a row or an array (ROW(s)::text doubles
    // quotes), ARRAY(subquery), and the XML constructors, which are syntax rather than functions.
    const int cap = m_options.limits.maxValueBytes;
    const QString refuse = QStringLiteral("RAISE EXCEPTION 'El texto que arma la consulta supera el límite de %1 caracteres.' "
                                          "USING ERRCODE = 'program_limit_exceeded';")
                               .arg(cap);
    struct Builder {
        const char *name;
        const char *params;
        const char *args;
        const char *length;
    };
    static const Builder builders[] = {
        {"lpad", "t text, n integer", "t, n", "n"},
        {"lpad", "t text, n integer, f text", "t, n, f", "n"},
        {"rpad", "t text, n integer", "t, n", "n"},
        {"rpad", "t text, n integer, f text", "t, n, f", "n"},
        {"repeat", "t text, n integer", "t, n", "pg_catalog.length(t)::bigint * n"},
    };
    for (const Builder &b : builders) {
        runStatement(q, QStringLiteral("CREATE OR REPLACE FUNCTION %1.%2(%3) RETURNS text LANGUAGE plpgsql IMMUTABLE STRICT "
                                       "SECURITY DEFINER SET search_path = pg_catalog AS $body$ BEGIN "
                                       "IF %4 > %5 THEN %6 END IF; "
                                       "RETURN pg_catalog.%2(%7); END $body$")
                            .arg(schema, QString::fromLatin1(b.name), QString::fromLatin1(b.params), QString::fromLatin1(b.length))
                            .arg(cap)
                            .arg(refuse, QString::fromLatin1(b.args)));
    }
    // REPLACE grows by the replacement times the matches: the bound from the lengths first, the matches
    // counted only when that bound is past the cap.
    runStatement(q, QStringLiteral("CREATE OR REPLACE FUNCTION %1.replace(t text, f text, r text) RETURNS text LANGUAGE plpgsql IMMUTABLE STRICT "
                                   "SECURITY DEFINER SET search_path = pg_catalog AS $body$ "
                                   "DECLARE grow bigint := octet_length(r) - octet_length(f); BEGIN "
                                   "IF grow > 0 AND octet_length(f) > 0 AND octet_length(t) + (octet_length(t) / octet_length(f)) * grow > %2 THEN "
                                   "IF octet_length(t) + ((octet_length(t) - octet_length(replace(t, f, ''))) / octet_length(f)) * grow > %2 THEN %3 END IF; "
                                   "END IF; RETURN replace(t, f, r); END $body$")
                        .arg(schema)
                        .arg(cap)
                        .arg(refuse));
    // || runs for every concatenation of every statement: no search_path setting (it would cost more
    // than the concatenation), every name spelled out instead. The two mixed forms (a number or a date
    // with text) stay plain SQL the planner folds into the caller, over the capped text form.
    runStatement(q, QStringLiteral("CREATE OR REPLACE FUNCTION %1.textcat(a text, b text) RETURNS text LANGUAGE plpgsql IMMUTABLE STRICT "
                                   "SECURITY DEFINER AS $body$ BEGIN "
                                   "IF pg_catalog.octet_length(a)::bigint OPERATOR(pg_catalog.+) pg_catalog.octet_length(b) OPERATOR(pg_catalog.>) %2 "
                                   "THEN %3 END IF; RETURN pg_catalog.textcat(a, b); END $body$")
                        .arg(schema)
                        .arg(cap)
                        .arg(refuse));
    struct Concatenation {
        const char *left;
        const char *right;
        const char *function;
        const char *body;
    };
    static const Concatenation concatenations[] = {
        {"text", "text", "textcat", nullptr},
        {"anynonarray", "text", "anytextcat", "SELECT $1::pg_catalog.text OPERATOR(%1.||) $2"},
        {"text", "anynonarray", "textanycat", "SELECT $1 OPERATOR(%1.||) $2::pg_catalog.text"},
    };
    for (const Concatenation &c : concatenations) {
        const QString signature = QStringLiteral("%1(%2, %3)").arg(QString::fromLatin1(c.function), QString::fromLatin1(c.left), QString::fromLatin1(c.right));
        if (c.body) {
            runStatement(q, QStringLiteral("CREATE OR REPLACE FUNCTION %1.%2 RETURNS text LANGUAGE sql STABLE STRICT AS $body$ %3 $body$")
                                .arg(schema, signature, QString::fromLatin1(c.body).arg(schema)));
        }
        runStatement(q, QStringLiteral("SELECT to_regoperator(?) IS NOT NULL"),
                     {QStringLiteral("%1.||(%2, %3)").arg(schema, QString::fromLatin1(c.left), QString::fromLatin1(c.right))});
        const bool exists = q.next() && q.value(0).toBool();
        q.finish();
        if (!exists) {
            runStatement(q, QStringLiteral("CREATE OPERATOR %1.|| (LEFTARG = %2, RIGHTARG = %3, FUNCTION = %1.%4)")
                                .arg(schema, QString::fromLatin1(c.left), QString::fromLatin1(c.right), QString::fromLatin1(c.function)));
        }
    }
}

void ServerDatabase::dropSchema()
{
    if (!m_dialect->namedSchemas || m_options.pgSchema.isEmpty())
        return;
    QSqlDatabase db = openConnection();
    QSqlQuery q(db);
    try {
        runStatement(q, QStringLiteral("DROP SCHEMA IF EXISTS %1 CASCADE").arg(m_options.pgSchema));
        if (m_dialect->internalTablesApart)
            runStatement(q, QStringLiteral("DROP SCHEMA IF EXISTS %1 CASCADE").arg(internalSchemaOf(m_options.pgSchema)));
    } catch (...) {
        q = QSqlQuery();
        closeConnection(db);
        throw;
    }
    q = QSqlQuery();
    closeConnection(db);
}

namespace {

void insertRow(QSqlQuery &q, const QString &table, const QStringList &columns, const QVariantList &values)
{
    QStringList marks;
    for (int i = 0; i < columns.size(); ++i)
        marks.append(QStringLiteral("?"));
    runStatement(q, QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(table, columns.join(QStringLiteral(", ")), marks.join(QStringLiteral(", "))), values);
}

QVariant i16(int v) { return QVariant::fromValue(qint16(v)); }

bool hasRows(QSqlQuery &q, const QString &table)
{
    runStatement(q, QStringLiteral("SELECT 1 FROM %1").arg(table));
    const bool any = q.next();
    q.finish();
    return any;
}

// The marker of a seeded database.
const QString kSeedName = QStringLiteral("DEMO");

/// A user's rows (user, password, companies, rights), replacing any of the same code.
void writeUser(QSqlQuery &q, const UserDef &user, const QString &code, const PasswordHash &hash, const QString &stampText)
{
    for (const char *table : {"GN_PERMI", "GN_UEMPR", "GN_CLAVE", "GN_USUAR"})
        runStatement(q, QStringLiteral("DELETE FROM %1 WHERE COD_USUA = ?").arg(QLatin1String(table)), {code});
    runStatement(q, QStringLiteral("INSERT INTO GN_USUAR (COD_USUA, NOM_USUA, TIP_USUA, EST_USUA, MEN_BLOQ, ACT_USUA, ACT_HORA, ACT_ESTA) "
                                   "VALUES (?, ?, ?, ?, ?, ?, ?, 'A')"),
                 {code, user.name, user.type, user.state, user.blockedMessage.isEmpty() ? QVariant() : QVariant(user.blockedMessage),
                  QStringLiteral("SERVER"), stampText});
    runStatement(q, QStringLiteral("INSERT INTO GN_CLAVE (COD_USUA, SAL_CLAV, HAS_CLAV, ITE_CLAV) VALUES (?, ?, ?, ?)"),
                 {code, QString::fromLatin1(hash.salt), QString::fromLatin1(hash.hash), hash.iterations});
    for (qint16 company : user.companies)
        runStatement(q, QStringLiteral("INSERT INTO GN_UEMPR (COD_USUA, COD_EMPR, ACT_USUA, ACT_HORA, ACT_ESTA) VALUES (?, ?, ?, ?, 'A')"),
                     {code, QVariant::fromValue(company), QStringLiteral("SERVER"), stampText});
    for (auto it = user.rights.cbegin(); it != user.rights.cend(); ++it) {
        QVariantList values{code, it.key()};
        for (QChar c : it.value())
            values.append(QString(c));
        values.append(QStringLiteral("SERVER"));
        values.append(stampText);
        runStatement(q, QStringLiteral("INSERT INTO GN_PERMI (COD_USUA, COD_PROG, PER_MODI, PER_ADIC, PER_BORR, PER_CONS, PER_REPO, "
                                       "PER_ACRE, PER_ACGE, PER_BORE, PER_BOGE, ACT_USUA, ACT_HORA, ACT_ESTA) "
                                       "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 'A')"),
                     values);
    }
}

void checkUser(const UserDef &user, const QString &code)
{
    if (code.isEmpty())
        throw Exception(QStringLiteral("El código del usuario no puede estar vacío."));
    static const QRegularExpression flags(QStringLiteral("^[SN]{9}$"));
    for (auto it = user.rights.cbegin(); it != user.rights.cend(); ++it) {
        if (!flags.match(it.value()).hasMatch())
            throw Exception(QStringLiteral("Derechos no válidos para el programa %1: %2").arg(it.key(), it.value()));
    }
}

} // namespace

bool ServerDatabase::seed(const QString &demoUser, const QString &demoPassword, SeedRows rows)
{
    UserDef demo;
    demo.code = demoUser;
    demo.name = QStringLiteral("USUARIO DE DEMOSTRACIÓN");
    demo.password = demoPassword;
    if (demo.password.isEmpty())
        demo.password = qEnvironmentVariableIsSet("BRISEL_DEMO_PASSWORD") ? qEnvironmentVariable("BRISEL_DEMO_PASSWORD") : QStringLiteral("demo");
    demo.companies = {0, 1, 2, 3};
    if (rows == SeedRows::WithEmployees)
        demo.companies.append(4);
    demo.rights.insert(QStringLiteral("*"), QStringLiteral("SSSSSSSSS"));
    const QString code = demo.code.trimmed();
    checkUser(demo, code);
    const QDateTime stamp = brisel::now();
    const QString stampText = stamp.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));

    bool filled = false;
    std::optional<PasswordHash> hash;
    runInTransaction([&](QSqlQuery &q) {
        // Once only: a database seeded before (also by a build that left no marker: its companies or
        // countries are there) keeps what its users made of it; a deleted row stays deleted.
        runStatement(q, QStringLiteral("SELECT 1 FROM GN_SEMIL WHERE NOM_SEMI = ?"), {kSeedName});
        const bool marked = q.next();
        q.finish();
        if (marked || hasRows(q, QStringLiteral("GN_EMPRE")) || hasRows(q, QStringLiteral("GN_PAISE")))
            return;

        const QStringList paise{QStringLiteral("COD_PAIS"), QStringLiteral("NOM_PAIS"), QStringLiteral("ABR_PAIS")};
        insertRow(q, QStringLiteral("GN_PAISE"), paise, {i16(1), QStringLiteral("COLOMBIA"), QStringLiteral("CO")});
        insertRow(q, QStringLiteral("GN_PAISE"), paise, {i16(2), QStringLiteral("ESPAÑA"), QStringLiteral("ES")});
        const QStringList divip{QStringLiteral("COD_PAIS"), QStringLiteral("COD_DPTO"), QStringLiteral("COD_MPIO"), QStringLiteral("COD_LOCA"), QStringLiteral("NOM_MPIO")};
        struct Div { int p, d, m, l; const char *name; };
        const Div divs[] = {{1, 5, 0, 0, "ANTIOQUIA"}, {1, 5, 1, 0, "MEDELLÍN"}, {1, 5, 1, 1, "EL POBLADO"},
                            {1, 11, 0, 0, "BOGOTÁ D.C."}, {1, 11, 1, 0, "BOGOTÁ"}, {2, 28, 0, 0, "MADRID"}, {2, 28, 79, 0, "MADRID"}};
        for (const Div &d : divs)
            insertRow(q, QStringLiteral("GN_DIVIP"), divip, {i16(d.p), i16(d.d), i16(d.m), i16(d.l), QString::fromUtf8(d.name)});

        const QStringList empre{QStringLiteral("COD_EMPR"), QStringLiteral("NOM_EMPR"), QStringLiteral("INI_EMPR"), QStringLiteral("NIT_EMPR"),
                                QStringLiteral("PAI_EMPR"), QStringLiteral("EMP_DEFA"), QStringLiteral("COD_LANG"), QStringLiteral("UNI_DADE"),
                                QStringLiteral("UNI_DADS"), QStringLiteral("CEN_TAVO"), QStringLiteral("TER_MINA"), QStringLiteral("DIR_EMPR")};
        // Company 0 is the "no single company" entry of the company list: choosing it empties the master
        // screens and hides their Insert until a real company is chosen again.
        insertRow(q, QStringLiteral("GN_EMPRE"), empre,
                  {i16(0), QStringLiteral("TODAS LAS EMPRESAS"), QStringLiteral("TODAS"), 0.0, i16(1), QStringLiteral("N"), i16(0),
                   QStringLiteral("PESO"), QStringLiteral("PESOS"), QStringLiteral("CENTAVOS"), QStringLiteral("MCTE"), QString()});
        insertRow(q, QStringLiteral("GN_EMPRE"), empre,
                  {i16(1), QStringLiteral("BRISEL DEMOSTRACIÓN S.A."), QStringLiteral("DEMO"), 900123456.0, i16(1), QStringLiteral("S"), i16(0),
                   QStringLiteral("PESO"), QStringLiteral("PESOS"), QStringLiteral("CENTAVOS"), QStringLiteral("MCTE"), QStringLiteral("CALLE 10 # 20-30")});
        insertRow(q, QStringLiteral("GN_EMPRE"), empre,
                  {i16(2), QStringLiteral("COMPAÑÍA DE PRUEBAS LTDA."), QStringLiteral("PRUEBAS"), 800987654.0, i16(1), QStringLiteral("N"), i16(0),
                   QStringLiteral("PESO"), QStringLiteral("PESOS"), QStringLiteral("CENTAVOS"), QStringLiteral("MCTE"), QStringLiteral("CARRERA 7 # 8-9")});
        insertRow(q, QStringLiteral("GN_EMPRE"), empre,
                  {i16(3), QStringLiteral("SERVICIOS IBÉRICOS S.L."), QStringLiteral("IBERICOS"), 12345678.0, i16(2), QStringLiteral("N"), i16(0),
                   QStringLiteral("EURO"), QStringLiteral("EUROS"), QStringLiteral("CÉNTIMOS"), QString(), QStringLiteral("GRAN VÍA 1")});
        if (rows == SeedRows::WithEmployees) {
            // A company whose name holds a comma and quotes: the log-in sends the names as one comma text.
            insertRow(q, QStringLiteral("GN_EMPRE"), empre,
                      {i16(4), QStringLiteral("ASESORÍAS \"EL ROBLE\", S.A.S."), QStringLiteral("ROBLE"), 901555222.0, i16(1), QStringLiteral("N"),
                       i16(0), QVariant(), QVariant(), QVariant(), QVariant(), QStringLiteral("AVENIDA 5 # 1-2")});
            insertDemoEmployees(q);
        }

        // The demo user is made with the rest; one made before the seed (by the server's own user set-up)
        // stays as it is, with its password, mailbox and rights.
        runStatement(q, QStringLiteral("SELECT 1 FROM GN_USUAR WHERE UPPER(COD_USUA) = UPPER(?)"), {code});
        const bool exists = q.next();
        q.finish();
        if (!exists) {
            if (!hash)
                hash = hashPassword(demo.password, m_options.passwordIterations);
            writeUser(q, demo, code, *hash, stampText);
        }
        runStatement(q, QStringLiteral("INSERT INTO GN_SEMIL (NOM_SEMI, FEC_SEMI) VALUES (?, ?)"), {kSeedName, stampText});
        filled = true;
    });
    return filled;
}

void ServerDatabase::createUser(const UserDef &user)
{
    const QString code = user.code.trimmed();
    checkUser(user, code);
    const PasswordHash hash = hashPassword(user.password, m_options.passwordIterations);
    const QDateTime stamp = brisel::now();
    const QString stampText = stamp.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    runInTransaction([&](QSqlQuery &q) { writeUser(q, user, code, hash, stampText); });
}

namespace {

// One byte per session number in the lock file: a lock of the open file description, so that a
// process sees its own other descriptors' locks too, and the system lets it go with the process.
bool lockByte(int fd, int id, short type, int command)
{
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = off_t(id);
    lock.l_len = 1;
    return ::fcntl(fd, command, &lock) == 0 && (command != F_OFD_GETLK || lock.l_type == F_UNLCK);
}

} // namespace

int ServerDatabase::sessionMarkKey() const
{
    // Fixed for the database's schema: the cluster's locks belong to the whole database, and every
    // server on the same schema must find the same key.
    const QByteArray schema = (m_options.pgSchema.isEmpty() ? QStringLiteral("public") : m_options.pgSchema).toLower().toUtf8();
    return int(0x42520000u | qChecksum(schema));
}

bool ServerDatabase::canMarkSessions(QSqlDatabase &db) const
{
    if (m_dialect->sessionMarksInFile)
        return m_markFd >= 0;
    if (m_canMark.load() < 0) {
        bool can = false;
        try {
            QSqlQuery q(db);
            runStatement(q, m_dialect->canHoldSessionsSql);
            can = q.next() && q.value(0).toBool();
        } catch (const DatabaseError &) {
        }
        if (!can)
            std::fprintf(stderr, "brisel-appserver: el rol del servidor no puede marcar sus sesiones; las de un servidor detenido sin aviso "
                                 "se cierran al vencer su plazo. Ejecute de nuevo \"brisel-appserver --setup --owner <rol dueño>\".\n");
        m_canMark.store(can ? 1 : 0);
    }
    return m_canMark.load() == 1;
}

void ServerDatabase::holdSession(QSqlDatabase &db, int id) const noexcept
{
    try {
        if (!canMarkSessions(db))
            return;
        if (m_dialect->sessionMarksInFile) {
            lockByte(m_markFd, id, F_WRLCK, F_OFD_SETLK);
            return;
        }
        QSqlQuery q(db);
        runStatement(q, m_dialect->holdSessionSql, {sessionMarkKey(), id});
    } catch (...) {
    }
}

void ServerDatabase::letGoSession(QSqlDatabase &db, int id) const noexcept
{
    try {
        if (!canMarkSessions(db))
            return;
        if (m_dialect->sessionMarksInFile) {
            lockByte(m_markFd, id, F_UNLCK, F_OFD_SETLK);
            return;
        }
        QSqlQuery q(db);
        runStatement(q, m_dialect->letGoSessionSql, {sessionMarkKey(), id});
    } catch (...) {
    }
}

bool ServerDatabase::sessionHeld(int id) const noexcept
{
    if (!m_dialect->sessionMarksInFile || m_markFd < 0)
        return true;
    // A descriptor of its own: the locks of this object's descriptor count as another's.
    const int fd = ::open(QFile::encodeName(m_markFile).constData(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return true;
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = off_t(id);
    lock.l_len = 1;
    const bool asked = ::fcntl(fd, F_OFD_GETLK, &lock) == 0;
    ::close(fd);
    return !asked || lock.l_type != F_UNLCK;
}

bool ServerDatabase::takeAbandoned(QSqlDatabase &db, int id) const
{
    if (m_dialect->sessionMarksInFile) {
        // A descriptor of its own: the locks of this object's descriptor count as another's.
        const int fd = ::open(QFile::encodeName(m_markFile).constData(), O_RDWR | O_CLOEXEC);
        if (fd < 0)
            return false;
        const bool free = lockByte(fd, id, F_WRLCK, F_OFD_GETLK);
        ::close(fd);
        return free;
    }
    QSqlQuery q(db);
    runStatement(q, m_dialect->holdSessionSql, {sessionMarkKey(), id});
    return q.next() && q.value(0).toBool();
}

int ServerDatabase::releaseAbandonedSessions()
{
    QSqlDatabase db = openConnectionWithSessions();
    int released = 0;
    try {
        if (!canMarkSessions(db)) {
            closeConnection(db);
            return 0;
        }
        QList<int> open;
        {
            QSqlQuery q(db);
            runStatement(q, QStringLiteral("SELECT ID_SESI FROM GN_SESIO WHERE FEC_FINA IS NULL"));
            while (q.next())
                open.append(q.value(0).toInt());
        }
        const QString now = brisel::now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
        for (int id : std::as_const(open)) {
            if (!takeAbandoned(db, id))
                continue;
            const auto letGo = qScopeGuard([&] {
                if (!m_dialect->sessionMarksInFile)
                    letGoSession(db, id);
            });
            const auto turn = m_dialect->writersTakeTurns ? takeWriterTurn(db.databaseName()) : WriterTurn();
            QSqlQuery q(db);
            if (!db.transaction())
                throw DatabaseError(engineText(db.lastError()));
            try {
                runStatement(q, QStringLiteral("UPDATE GN_SESIO SET FEC_FINA = ? WHERE ID_SESI = ? AND FEC_FINA IS NULL"), {now, id});
                for (const QString &statement : releaseNumberReservationsSql())
                    runStatement(q, statement, {id});
                if (!db.commit())
                    throw DatabaseError(engineText(db.lastError()));
            } catch (...) {
                db.rollback();
                throw;
            }
            ++released;
        }
    } catch (...) {
        closeConnection(db);
        throw;
    }
    closeConnection(db);
    return released;
}

} // namespace brisel::server
