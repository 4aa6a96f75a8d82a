#pragma once
// A direct database connection over Qt Sql. The driver is named as the suite names engines ("PG",
// "SQLite"; Qt driver names such as "QPSQL" are accepted too). The password is kept for connecting
// only: it is never written to a form file or a log.
#include "platform/data/DataSetEvent.h"
#include "platform/data/Params.h"

#include <QObject>
#include <QSqlDatabase>
#include <QStringList>

namespace brisel {

class SqlConnection;
using SqlConnectionEvent = EventSlot<SqlConnection &>;

class SqlConnection : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString ConnectionName READ connectionName WRITE setConnectionName)
    Q_PROPERTY(QString DriverName READ driverName WRITE setDriverName)
    Q_PROPERTY(QString Server READ server WRITE setServer)
    Q_PROPERTY(int Port READ port WRITE setPort)
    Q_PROPERTY(QString Database READ databaseName WRITE setDatabaseName)
    Q_PROPERTY(QString UserName READ userName WRITE setUserName)
    Q_PROPERTY(QString Password READ password WRITE setPassword DESIGNABLE false STORED false)
    Q_PROPERTY(QStringList Params READ params WRITE setParams)
    Q_PROPERTY(bool LoginPrompt READ loginPrompt WRITE setLoginPrompt)
    Q_PROPERTY(bool Connected READ connected WRITE setConnected)
public:
    explicit SqlConnection(QObject *parent = nullptr);
    ~SqlConnection() override;
    Q_DISABLE_COPY(SqlConnection)

    /// The Qt connection name; a unique one is made at construction. Changing it disconnects.
    QString connectionName() const { return m_connectionName; }
    void setConnectionName(const QString &name);
    QString driverName() const { return m_driverName; }
    void setDriverName(const QString &name);
    /// The Qt driver the driver name stands for ("QPSQL", "QSQLITE").
    QString qtDriverName() const;
    QString server() const { return m_server; }
    void setServer(const QString &s) { m_server = s; }
    int port() const { return m_port; }
    void setPort(int p) { m_port = p; }
    QString databaseName() const { return m_database; }
    void setDatabaseName(const QString &d) { m_database = d; }
    QString userName() const { return m_userName; }
    void setUserName(const QString &u) { m_userName = u; }
    QString password() const { return m_password; }
    void setPassword(const QString &p) { m_password = p; }
    /// Extra "Name=Value" connect options handed to the driver.
    QStringList params() const { return m_params; }
    void setParams(const QStringList &p) { m_params = p; }
    /// Kept for stored forms; connecting never prompts.
    bool loginPrompt() const { return m_loginPrompt; }
    void setLoginPrompt(bool on) { m_loginPrompt = on; }

    bool connected() const;
    /// Connects (BeforeConnect, open, AfterConnect) or disconnects (BeforeDisconnect, close,
    /// AfterDisconnect). DatabaseError with the driver's text when the connection fails.
    virtual void setConnected(bool on);
    void open() { setConnected(true); }
    void close() { setConnected(false); }
    /// The Qt connection, connecting first when needed.
    QSqlDatabase database();

    void startTransaction();
    void commit();
    void rollback();
    bool inTransaction() const { return m_inTransaction; }

    /// Runs one statement that returns no rows, with ":NAME" parameters bound from `params`.
    /// Returns the rows affected; DatabaseError with the engine's text on failure.
    qint64 execSQL(const QString &sql, const ParamList &params = {});

    SqlConnectionEvent &beforeConnect() { return m_beforeConnect; }
    SqlConnectionEvent &afterConnect() { return m_afterConnect; }
    SqlConnectionEvent &beforeDisconnect() { return m_beforeDisconnect; }
    SqlConnectionEvent &afterDisconnect() { return m_afterDisconnect; }

signals:
    void connectionChanged(bool connected);

private:
    QString m_connectionName;
    QString m_driverName;
    QString m_server;
    int m_port = -1;
    QString m_database;
    QString m_userName;
    QString m_password;
    QStringList m_params;
    bool m_loginPrompt = false;
    bool m_inTransaction = false;
    SqlConnectionEvent m_beforeConnect, m_afterConnect, m_beforeDisconnect, m_afterDisconnect;
};

} // namespace brisel
