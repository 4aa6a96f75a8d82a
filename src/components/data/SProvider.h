/*
 * Each of the eight string properties is a bare stored value: the setter copies the text and
 * nothing else, with no check, no signal and no effect on how the provider resolves or applies
 * updates. The audit handler is public and has the after-update-record signature, so a form can
 * bind it to that event.
 */
#pragma once
// A dataset provider with a set of plain audit settings and an audit handler that does nothing.
// The log password is set at run time only.
#include "platform/data/DataSetProvider.h"

class SProvider : public brisel::DataSetProvider {
    Q_OBJECT
    Q_PROPERTY(QString SAuditoria READ SAuditoria WRITE setSAuditoria)
    Q_PROPERTY(QString SProgramName READ SProgramName WRITE setSProgramName)
    Q_PROPERTY(QString SIPcliente READ SIPcliente WRITE setSIPcliente)
    Q_PROPERTY(QString SMaquinaCliente READ SMaquinaCliente WRITE setSMaquinaCliente)
    Q_PROPERTY(QString SHostNameLog READ SHostNameLog WRITE setSHostNameLog)
    Q_PROPERTY(QString SDataBaseLog READ SDataBaseLog WRITE setSDataBaseLog)
    Q_PROPERTY(QString SUserDataBaseLog READ SUserDataBaseLog WRITE setSUserDataBaseLog)
    Q_PROPERTY(QString SPasswordDataBaseLog READ SPasswordDataBaseLog WRITE setSPasswordDataBaseLog DESIGNABLE false STORED false)
public:
    // The owner becomes the Qt parent, which deletes the provider along with itself.
    explicit SProvider(QObject *owner = nullptr);
    ~SProvider() override;

    // Setters accept any text, the empty string included, and overwrite the previous value.
    QString SAuditoria() const { return m_auditoria; }
    void setSAuditoria(const QString &v) { m_auditoria = v; }
    QString SProgramName() const { return m_programName; }
    void setSProgramName(const QString &v) { m_programName = v; }
    QString SIPcliente() const { return m_ipCliente; }
    void setSIPcliente(const QString &v) { m_ipCliente = v; }
    QString SMaquinaCliente() const { return m_maquinaCliente; }
    void setSMaquinaCliente(const QString &v) { m_maquinaCliente = v; }
    QString SHostNameLog() const { return m_hostNameLog; }
    void setSHostNameLog(const QString &v) { m_hostNameLog = v; }
    QString SDataBaseLog() const { return m_dataBaseLog; }
    void setSDataBaseLog(const QString &v) { m_dataBaseLog = v; }
    QString SUserDataBaseLog() const { return m_userDataBaseLog; }
    void setSUserDataBaseLog(const QString &v) { m_userDataBaseLog = v; }
    QString SPasswordDataBaseLog() const { return m_passwordDataBaseLog; }
    void setSPasswordDataBaseLog(const QString &v) { m_passwordDataBaseLog = v; }

    /// Has the signature of the provider's after-update-record event; does nothing.
    void GenerarAuditoria(QObject *sender, brisel::DataSet *sourceDS, brisel::ClientDataSet *deltaDS,
                          brisel::UpdateKind updateKind);

private:
    // The fields follow no property order; only the accessors pair each field with its property.
    QString m_programName;
    QString m_dataBaseLog;
    QString m_hostNameLog;
    QString m_auditoria;
    QString m_passwordDataBaseLog;
    QString m_maquinaCliente;
    QString m_userDataBaseLog;
    QString m_ipCliente;
};
