#pragma once
// The political-division button: placed beside the four address-code fields of a record (country,
// department, municipality, locality, named in Campos in that order), it opens the picker on the
// current codes and writes the chosen ones back. The field list is owned by the button; the data
// source and the remote server are watched, not owned.
#include "platform/data/DataSource.h"
#include "platform/data/RemoteConnection.h"

#include <QPointer>
#include <QStringList>
#include <QToolButton>

class TBsDivPol : public QToolButton {
    Q_OBJECT
    Q_PROPERTY(QStringList Campos READ Campos WRITE setCampos)
    Q_PROPERTY(brisel::DataSource *DataSource READ DataSource WRITE setDataSource)
    Q_PROPERTY(brisel::RemoteConnection *RemoteServer READ RemoteServer WRITE setRemoteServer)
public:
    explicit TBsDivPol(QWidget *owner = nullptr);
    ~TBsDivPol() override;
    Q_DISABLE_COPY(TBsDivPol)

    const QStringList &Campos() const { return m_campos; }
    /// Copies the lines.
    void setCampos(const QStringList &campos) { m_campos = campos; }
    brisel::DataSource *DataSource() const { return m_dataSource; }
    /// Without a remote server of its own the button takes the client dataset's connection.
    void setDataSource(brisel::DataSource *source);
    brisel::RemoteConnection *RemoteServer() const { return m_remote; }
    void setRemoteServer(brisel::RemoteConnection *connection) { m_remote = connection; }

    /// Opens the picker on the record's codes and writes the accepted ones into the fields. Throws
    /// brisel::Exception with the button's messages; errors while reading, picking or writing come as
    /// "Error asignando División Política: " + their message. A cancelled picker changes nothing.
    /// (A click on the button runs this and shows what it throws.)
    void Click();

private:
    QStringList m_campos;
    QPointer<brisel::DataSource> m_dataSource;
    QPointer<brisel::RemoteConnection> m_remote;
};
