#pragma once
// The client dataset of every form: applies its change log to the application server right after
// every post (after the after-post handlers) and every delete (before the after-delete handlers),
// keeps its SQL lines and CommandText equal, names its main table, and reconciles refused rows
// through OrlanReconcileError unless a form binds another handler.
#include "platform/data/ClientDataSet.h"
#include "platform/data/StringList.h"

class SClientDataSet : public brisel::ClientDataSet {
    Q_OBJECT
    Q_PROPERTY(bool AutoApply READ AutoApply WRITE setAutoApply)
    Q_PROPERTY(int Company READ Company WRITE setCompany)
    Q_PROPERTY(QString Criteria READ Criteria WRITE setCriteria)
    Q_PROPERTY(QString SortCriteria READ SortCriteria WRITE setSortCriteria)
    Q_PROPERTY(QString SMainTable READ SMainTable WRITE setSMainTable)
    Q_PROPERTY(bool SAuditFields READ SAuditFields WRITE setSAuditFields)
    Q_PROPERTY(bool DebugMode READ DebugMode WRITE setDebugMode)
    Q_PROPERTY(QStringList SQL READ sqlLines WRITE SetSQLQuery)
public:
    /// AutoApply true, OnReconcileError = this dataset's OrlanReconcileError.
    explicit SClientDataSet(QObject *owner = nullptr);
    ~SClientDataSet() override;

    bool AutoApply() const { return m_autoApply; }
    void setAutoApply(bool on) { m_autoApply = on; }
    /// Always 0: stored forms carry a value that is ignored.
    int Company() const { return 0; }
    void setCompany(int) {}
    /// Always empty.
    QString Criteria() const { return {}; }
    void setCriteria(const QString &) {}
    /// Always empty.
    QString SortCriteria() const { return {}; }
    void setSortCriteria(const QString &) {}
    QString CriteriaCR() const { return m_criteriaCR; }
    void setCriteriaCR(const QString &v) { m_criteriaCR = v; }
    QString SUser() const { return m_sUser; }
    void setSUser(const QString &v) { m_sUser = v; }
    QString SMainTable() const { return m_sMainTable; }
    void setSMainTable(const QString &v) { m_sMainTable = v; }
    bool SAuditFields() const { return m_sAuditFields; }
    void setSAuditFields(bool v) { m_sAuditFields = v; }
    bool DebugMode() const { return m_debugMode; }
    void setDebugMode(bool v) { m_debugMode = v; }

    /// The command text line by line; any change of its lines sets CommandText (and closes).
    brisel::StringList *SQL() const { return m_sql; }
    QStringList sqlLines() const { return m_sql->lines(); }
    /// Assigns other lines: nothing when the text is the same; otherwise closes, copies and sets
    /// CommandText.
    void SetSQLQuery(const QStringList &lines);
    void SetSQLQuery(const brisel::StringList &lines) { SetSQLQuery(lines.lines()); }

    /// Stores the text, closes the dataset and brings SQL to the same text.
    void setCommandText(const QString &text) override;

    /// The platform's post, then the automatic apply; `saved` once the record rests (with AutoApply,
    /// only when the server took it).
    void post() override;

    /// Marks the start of reading from a form resource; Loaded() ends it.
    void beginLoading() { m_loading = true; }
    bool loading() const { return m_loading; }
    /// End of reading from a form resource: SQL takes CommandText when they differ.
    virtual void Loaded();

    /// Shows the reconcile dialog and stores the choice; unless it is Cancel the refused record goes
    /// back to editing (an insert back to inserting): it shows the server's values again and the
    /// refused values wait in the edit buffer, so that no move leaves it until it is saved again
    /// or cancelled. A refused deletion brings the record back instead.
    void OrlanReconcileError(brisel::DataSet &dataSet, brisel::ReconcileError &e, brisel::UpdateKind updateKind,
                             brisel::ReconcileAction &action);
    /// Raises a DatabaseError with the reconcile error's message.
    void BriselReconcileError(brisel::DataSet &dataSet, brisel::ReconcileError &e, brisel::UpdateKind updateKind,
                              brisel::ReconcileAction &action);

signals:
    /// A post ended with the record at rest and, with AutoApply, its change on the server: what must
    /// follow a save (and never a refused one) hangs here.
    void saved();

protected:
    /// The platform's record deletion, then the automatic apply (before the after-delete handlers).
    void internalDelete() override;
    /// With AutoApply on and pending changes, applies with no error limit; a failure is raised as
    /// "<name>: <message>" and the change stays in the log.
    void ExecuteApplyUpdates();

private:
    void QueryChanged();

    bool m_autoApply = true;
    QString m_sMainTable;
    brisel::StringList *m_sql;
    QString m_criteriaCR;
    QString m_sUser;
    bool m_sAuditFields = false;
    bool m_debugMode = false;
    bool m_loading = false;
};
