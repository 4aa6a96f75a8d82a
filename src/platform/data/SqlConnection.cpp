/*
 * Wraps one named Qt Sql connection: the properties hold driver and login settings, and connecting
 * either reuses a connection already registered under the name or registers a new one, then opens
 * it. database() connects on demand, so the transaction calls and execSQL may fire the connect
 * events. The inTransaction flag tracks only transactions started here and is reset on every
 * connect and disconnect.
 */
#include "platform/data/SqlConnection.h"

#include "platform/core/Exceptions.h"
#include "platform/sql/SqliteFunctions.h"

#include <QAtomicInt>
#include <QSqlError>
#include <QSqlQuery>

namespace brisel {

namespace {
QAtomicInt g_counter;
}

SqlConnection::SqlConnection(QObject *parent)
    : QObject(parent), m_connectionName(QStringLiteral("brisel_sql_%1").arg(g_counter.fetchAndAddRelaxed(1) + 1))
{
}

SqlConnection::~SqlConnection()
{
    if (QSqlDatabase::contains(m_connectionName)) {
        {
            // The handle lives in its own scope so that no copy of it remains when the name is
            // removed.
            QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
            db.close();
        }
        // Only generated names are removed; a name given through setConnectionName stays
        // registered for whoever made it.
        if (m_connectionName.startsWith(QLatin1String("brisel_sql_")))
            QSqlDatabase::removeDatabase(m_connectionName);
    }
}

void SqlConnection::setConnectionName(const QString &name)
{
    if (name == m_connectionName)
        return;
    setConnected(false);
    m_connectionName = name;
}

void SqlConnection::setDriverName(const QString &name)
{
    if (name == m_driverName)
        return;
    setConnected(false);
    m_driverName = name;
}

QString SqlConnection::qtDriverName() const
{
    const QString up = m_driverName.trimmed().toUpper();
    // Case and surrounding spaces are ignored: " pg " gives "QPSQL"; any other name, such as
    // "QMYSQL", passes through trimmed.
    if (up == QLatin1String("PG") || up == QLatin1String("POSTGRESQL") || up == QLatin1String("QPSQL"))
        return QStringLiteral("QPSQL");
    if (up == QLatin1String("SQLITE") || up == QLatin1String("QSQLITE"))
        return QStringLiteral("QSQLITE");
    return m_driverName.trimmed();
}

bool SqlConnection::connected() const
{
    return QSqlDatabase::contains(m_connectionName) && QSqlDatabase::database(m_connectionName, false).isOpen();
}

void SqlConnection::setConnected(bool on)
{
    if (on == connected())
        return;
    if (on) {
        m_beforeConnect.call(*this);
        QSqlDatabase db;
        // A registration made elsewhere is reused when no driver name is set or its driver
        // matches; otherwise it is replaced by one for this driver.
        if (QSqlDatabase::contains(m_connectionName) && (m_driverName.isEmpty()
                                                          || QSqlDatabase::database(m_connectionName, false).driverName() == qtDriverName())) {
            db = QSqlDatabase::database(m_connectionName, false); // made elsewhere under this name
        } else {
            if (m_driverName.isEmpty())
                throw DatabaseError(QStringLiteral("%1: driver name not set").arg(objectName()));
            if (QSqlDatabase::contains(m_connectionName))
                QSqlDatabase::removeDatabase(m_connectionName);
            db = QSqlDatabase::addDatabase(qtDriverName(), m_connectionName);
        }
        // Only settings that are set are applied, so a reused registration keeps its own values
        // for the rest; a port of zero or less is left to the driver.
        if (!m_server.isEmpty())
            db.setHostName(m_server);
        if (m_port > 0)
            db.setPort(m_port);
        if (!m_database.isEmpty())
            db.setDatabaseName(m_database);
        if (!m_userName.isEmpty())
            db.setUserName(m_userName);
        if (!m_password.isEmpty())
            db.setPassword(m_password);
        // Params {"A=1", "B=2"} reach the driver as "A=1;B=2".
        if (!m_params.isEmpty())
            db.setConnectOptions(m_params.join(u';'));
        if (!db.open())
            throw DatabaseError(db.lastError().text()); // the driver's text never carries the password
        if (db.driverName() == QLatin1String("QSQLITE")) {
            // the same statements run here as on the server, which speaks PostgreSQL on SQLite too
            try {
                sql::installSqliteFunctions(db);
            } catch (...) {
                db.close();
                throw;
            }
        }
        m_inTransaction = false;
        m_afterConnect.call(*this);
        emit connectionChanged(true);
    } else {
        m_beforeDisconnect.call(*this);
        QSqlDatabase::database(m_connectionName, false).close();
        m_inTransaction = false;
        m_afterDisconnect.call(*this);
        emit connectionChanged(false);
    }
}

QSqlDatabase SqlConnection::database()
{
    if (!connected())
        setConnected(true);
    return QSqlDatabase::database(m_connectionName, false);
}

void SqlConnection::startTransaction()
{
    QSqlDatabase db = database();
    if (!db.transaction())
        throw DatabaseError(db.lastError().text());
    m_inTransaction = true;
}

void SqlConnection::commit()
{
    // Does nothing unless startTransaction succeeded here; on failure the flag stays set so
    // rollback() can still run.
    if (!m_inTransaction)
        return;
    QSqlDatabase db = database();
    if (!db.commit())
        throw DatabaseError(db.lastError().text());
    m_inTransaction = false;
}

void SqlConnection::rollback()
{
    if (!m_inTransaction)
        return;
    QSqlDatabase db = database();
    // Cleared first, so a failed rollback still leaves no transaction recorded.
    m_inTransaction = false;
    if (!db.rollback())
        throw DatabaseError(db.lastError().text());
}

qint64 SqlConnection::execSQL(const QString &sql, const ParamList &params)
{
    QSqlQuery q(database());
    QStringList names;
    // toPositional turns ":NAME" marks into positional ones and lists the names in order; values
    // are bound in that same order.
    const QString text = ParamList::toPositional(sql, &names);
    if (names.isEmpty()) {
        // run as it stands: some engines cannot prepare every statement (DDL, session settings)
        if (!q.exec(text))
            throw DatabaseError(q.lastError().text());
        // numRowsAffected gives -1 when the engine cannot tell.
        return q.numRowsAffected();
    }
    if (!q.prepare(text))
        throw DatabaseError(q.lastError().text());
    for (const QString &n : std::as_const(names))
        q.addBindValue(params.paramByName(n).value);
    if (!q.exec())
        throw DatabaseError(q.lastError().text());
    return q.numRowsAffected();
}

} // namespace brisel
