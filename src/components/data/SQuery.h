/*
 * Holds the query's extra settings as Qt properties over an SqlDataSet base, each one a plain
 * field with a getter and a setter. The class itself never acts on these values: it only stores
 * them for callers to set and read through the properties. The only member that touches the
 * dataset is sqlText, which reads the text of the base's SQL.
 */
#pragma once
// A query over a direct connection (an SDatabase): a live, editable dataset with the name of its
// main table and a set of plain log settings. The log password is set at run time only.
#include "platform/data/SqlDataSet.h"

class SDatabase;

class SQuery : public brisel::SqlDataSet {
    Q_OBJECT
    Q_PROPERTY(QString SMainTable READ SMainTable WRITE setSMainTable)
    Q_PROPERTY(int Company READ Company WRITE setCompany)
    Q_PROPERTY(QString Criteria READ Criteria WRITE setCriteria)
    Q_PROPERTY(QString SortCriteria READ SortCriteria WRITE setSortCriteria)
    Q_PROPERTY(bool DebugMode READ DebugMode WRITE setDebugMode)
    Q_PROPERTY(QString SProgramName READ SProgramName WRITE setSProgramName)
    Q_PROPERTY(QString SUser READ SUser WRITE setSUser)
    Q_PROPERTY(QString OriginalSQL READ OriginalSQL WRITE setOriginalSQL)
    Q_PROPERTY(QString SIPcliente READ SIPcliente WRITE setSIPcliente)
    Q_PROPERTY(QString SMaquinaCliente READ SMaquinaCliente WRITE setSMaquinaCliente)
    Q_PROPERTY(bool SLogSQL READ SLogSQL WRITE setSLogSQL)
    Q_PROPERTY(QString SFiltrarUsuarioLog READ SFiltrarUsuarioLog WRITE setSFiltrarUsuarioLog)
    Q_PROPERTY(QString SFiltrarProgramaLog READ SFiltrarProgramaLog WRITE setSFiltrarProgramaLog)
    Q_PROPERTY(QString STiempoLog READ STiempoLog WRITE setSTiempoLog)
    Q_PROPERTY(QString SHostNameLog READ SHostNameLog WRITE setSHostNameLog)
    Q_PROPERTY(QString SDataBaseLog READ SDataBaseLog WRITE setSDataBaseLog)
    Q_PROPERTY(QString SUserDataBaseLog READ SUserDataBaseLog WRITE setSUserDataBaseLog)
    Q_PROPERTY(QString SPasswordDataBaseLog READ SPasswordDataBaseLog WRITE setSPasswordDataBaseLog DESIGNABLE false STORED false)
public:
    // The owner goes straight to the SqlDataSet base; every field keeps its default.
    explicit SQuery(QObject *owner = nullptr);
    ~SQuery() override;

    // The setters below replace the value as given, with no trimming, case change or check, so an
    // empty string stays empty.
    QString SMainTable() const { return m_sMainTable; }
    void setSMainTable(const QString &v) { m_sMainTable = v; }
    // The Company property is declared int, and qint32 is Qt's 32-bit int, so the two agree.
    qint32 Company() const { return m_company; }
    void setCompany(qint32 v) { m_company = v; }
    QString Criteria() const { return m_criteria; }
    void setCriteria(const QString &v) { m_criteria = v; }
    QString SortCriteria() const { return m_sortCriteria; }
    void setSortCriteria(const QString &v) { m_sortCriteria = v; }
    // DebugMode and SLogSQL are only stored flags here: setting them changes nothing else in this
    // class.
    bool DebugMode() const { return m_debugMode; }
    void setDebugMode(bool v) { m_debugMode = v; }
    QString SProgramName() const { return m_programName; }
    void setSProgramName(const QString &v) { m_programName = v; }
    QString SUser() const { return m_user; }
    void setSUser(const QString &v) { m_user = v; }
    QString OriginalSQL() const { return m_originalSQL; }
    void setOriginalSQL(const QString &v) { m_originalSQL = v; }
    QString SIPcliente() const { return m_ipCliente; }
    void setSIPcliente(const QString &v) { m_ipCliente = v; }
    QString SMaquinaCliente() const { return m_maquinaCliente; }
    void setSMaquinaCliente(const QString &v) { m_maquinaCliente = v; }
    bool SLogSQL() const { return m_logSQL; }
    void setSLogSQL(bool v) { m_logSQL = v; }
    QString SFiltrarUsuarioLog() const { return m_filtrarUsuarioLog; }
    void setSFiltrarUsuarioLog(const QString &v) { m_filtrarUsuarioLog = v; }
    QString SFiltrarProgramaLog() const { return m_filtrarProgramaLog; }
    void setSFiltrarProgramaLog(const QString &v) { m_filtrarProgramaLog = v; }
    QString STiempoLog() const { return m_tiempoLog; }
    void setSTiempoLog(const QString &v) { m_tiempoLog = v; }
    QString SHostNameLog() const { return m_hostNameLog; }
    void setSHostNameLog(const QString &v) { m_hostNameLog = v; }
    QString SDataBaseLog() const { return m_dataBaseLog; }
    void setSDataBaseLog(const QString &v) { m_dataBaseLog = v; }
    QString SUserDataBaseLog() const { return m_userDataBaseLog; }
    void setSUserDataBaseLog(const QString &v) { m_userDataBaseLog = v; }
    // Read and written like the other settings, but the property is marked neither designable nor
    // stored, so a saved definition does not keep it and it holds only what is set while running.
    QString SPasswordDataBaseLog() const { return m_passwordDataBaseLog; }
    void setSPasswordDataBaseLog(const QString &v) { m_passwordDataBaseLog = v; }

    /// The SQL text, lines joined (the platform's SQL.Text).
    QString sqlText() const { return sql()->text(); }

private:
    // Fields start empty (strings), zero (Company) or false (the two flags) until a setter changes
    // them.
    QString m_sMainTable;
    qint32 m_company = 0;
    QString m_criteria;
    QString m_sortCriteria;
    bool m_debugMode = false;
    QString m_programName;
    QString m_user;
    QString m_originalSQL;
    QString m_ipCliente;
    QString m_maquinaCliente;
    bool m_logSQL = false;
    QString m_filtrarUsuarioLog;
    QString m_filtrarProgramaLog;
    QString m_tiempoLog;
    QString m_hostNameLog;
    QString m_dataBaseLog;
    QString m_userDataBaseLog;
    // Filled only through setSPasswordDataBaseLog at run time, since the property is not stored.
    QString m_passwordDataBaseLog;
};
