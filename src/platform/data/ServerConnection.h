#pragma once
// A connection to the application server by computer name and class identity (the platform's
// connection component). Setting the class id takes the program id the registry knows and the
// other way round; changing either disconnects (not while loading from a form resource).
#include "platform/data/DataSetEvent.h"
#include "platform/data/RemoteConnection.h"

#include <QUuid>

namespace brisel {

class ServerConnection;
using ConnectionEvent = EventSlot<ServerConnection &>;

class ServerConnection : public RemoteConnection {
    Q_OBJECT
    Q_PROPERTY(QString ComputerName READ computerName WRITE setComputerName)
    Q_PROPERTY(QString ServerGUID READ serverGUID WRITE setServerGUID)
    Q_PROPERTY(QString ServerName READ serverName WRITE setServerName)
    Q_PROPERTY(bool Connected READ connected WRITE setConnected)
public:
    explicit ServerConnection(QObject *parent = nullptr);
    ~ServerConnection() override;

    /// Empty or blank: in-process; else "host[:port]". Changing it disconnects.
    QString computerName() const { return m_computerName; }
    void setComputerName(const QString &name);
    /// Empty when the class id is null; else the braced text form.
    QString serverGUID() const;
    /// Disconnects (unless loading); empty text clears; else parses (ConvertError when not a GUID)
    /// and takes the program id the registry knows for it.
    void setServerGUID(const QString &text);
    QUuid serverClassId() const { return m_classId; }
    QString serverName() const { return m_serverName; }
    /// Nothing when equal; else disconnects (unless loading) and takes the registry's class id for
    /// the program id (null when unknown).
    void setServerName(const QString &name);

    bool connected() const { return bool(m_server); }
    bool isConnected() const override { return connected(); }
    /// Connects (BeforeConnect, connect, AfterConnect) or disconnects (BeforeDisconnect, drop,
    /// AfterDisconnect). Throws brisel::Exception when the server cannot be reached.
    virtual void setConnected(bool on);
    void open() { setConnected(true); }
    void close() { setConnected(false); }
    AppServerPtr appServer() override;
    /// A GUID in its text form, braced or not; ConvertError "'<text>' is not a valid GUID value".
    static QUuid parseGuid(const QString &text);
    /// A late-bound call (connecting first when needed).
    QVariant call(const QString &method, QVariantList &args);

    /// Marks reading from a form resource (identity setters then do not disconnect); loaded() ends it.
    void beginLoading() { m_loading = true; }
    virtual void loaded() { m_loading = false; }
    bool loading() const { return m_loading; }

    ConnectionEvent &beforeConnect() { return m_beforeConnect; }
    ConnectionEvent &afterConnect() { return m_afterConnect; }
    ConnectionEvent &beforeDisconnect() { return m_beforeDisconnect; }
    ConnectionEvent &afterDisconnect() { return m_afterDisconnect; }

protected:
    /// The connecting step itself (AppServerRegistry::connect by default).
    virtual AppServerPtr doConnect();

private:
    QString m_computerName;
    QUuid m_classId;
    QString m_serverName;
    AppServerPtr m_server;
    bool m_loading = false;
    ConnectionEvent m_beforeConnect, m_afterConnect, m_beforeDisconnect, m_afterDisconnect;
};

} // namespace brisel
