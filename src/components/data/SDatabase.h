#pragma once
// A direct database connection carrying program, user, password, transaction and isolation settings.
// The password is set at run time only: it is not a designable or stored property and is never logged.
#include "platform/data/SqlConnection.h"

class SDatabase : public brisel::SqlConnection {
    Q_OBJECT
    Q_PROPERTY(QString SProgramName READ SProgramName WRITE setSProgramName)
    Q_PROPERTY(QString SUser READ SUser WRITE setSUser)
    Q_PROPERTY(QString SPassword READ SPassword WRITE setSPassword DESIGNABLE false STORED false)
    Q_PROPERTY(bool STransac READ STransac WRITE setSTransac)
    Q_PROPERTY(int SIsolationLevel READ SIsolationLevel WRITE setSIsolationLevel)
public:
    explicit SDatabase(QObject *owner = nullptr);
    ~SDatabase() override;

    QString SProgramName() const { return m_programName; }
    void setSProgramName(const QString &v) { m_programName = v; }
    QString SUser() const { return m_user; }
    void setSUser(const QString &v) { m_user = v; }
    QString SPassword() const { return m_password; }
    void setSPassword(const QString &v) { m_password = v; }
    bool STransac() const { return m_transac; }
    void setSTransac(bool v) { m_transac = v; }
    qint32 SIsolationLevel() const { return m_isolationLevel; }
    void setSIsolationLevel(qint32 v) { m_isolationLevel = v; }

private:
    QString m_programName;
    bool m_transac = false;
    qint32 m_isolationLevel = 0;
    QString m_password;
    QString m_user;
};
