#pragma once
// The connection to the application server of every ancestor form. Besides the platform identity
// (ComputerName, ServerGUID, ServerName) it keeps a second identity (ServerGUIDNet, ServerNameNet,
// PublicKeyToken) for protocols other than DCOM, and raises a detailed message when connecting fails.
#include "platform/data/ServerConnection.h"

#include <QUuid>

class SDCOMConnection : public brisel::ServerConnection {
    Q_OBJECT
    Q_PROPERTY(QString ServerGUIDNet READ ServerGUIDNet WRITE setServerGUIDNet)
    Q_PROPERTY(QString ServerNameNet READ ServerNameNet WRITE setServerNameNet)
    Q_PROPERTY(QString PublicKeyToken READ PublicKeyToken WRITE setPublicKeyToken)
public:
    explicit SDCOMConnection(QObject *owner = nullptr);
    ~SDCOMConnection() override;

    /// Empty when the first 8 bytes of the stored class id are zero; else "{xxxxxxxx-...}".
    QString ServerGUIDNet() const;
    /// Disconnects (unless loading); empty text clears; else parses (ConvertError when not a GUID,
    /// keeping the stored one) and takes the program id the registry knows for it.
    void setServerGUIDNet(const QString &text);
    QString ServerNameNet() const { return m_serverNameNet; }
    /// Nothing when equal; else disconnects (unless loading) and takes the class id the registry
    /// knows for the program id (zero when unknown).
    void setServerNameNet(const QString &name);
    QString PublicKeyToken() const { return m_publicKeyToken; }
    void setPublicKeyToken(const QString &token) { m_publicKeyToken = token; }
    /// The stored class id of the second identity.
    QUuid serverGuidNet() const { return m_serverGuidNet; }

    /// Connects or disconnects; a failure raises the detailed connection-failure message.
    void setConnected(bool on) override;

    /// A late-bound call on the server (arguments by reference).
    QVariant AppServerCall(const QString &method, QVariantList &args);

private:
    QUuid m_serverGuidNet;
    QString m_serverNameNet;
    QString m_publicKeyToken;
};
