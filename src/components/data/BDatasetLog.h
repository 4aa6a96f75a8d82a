#pragma once
// Audit trail of one dataset: a GN_LOGBO row of type "E" for every edited record that is posted and
// of type "D" for every deleted record, written through a log dataset of the watched dataset's family.
// A client dataset's row goes to the server with the record's change, in its step (both kept or
// neither); a query's row is written before the record. Takes over the dataset's before-edit,
// before-post and before-delete events and calls the handlers it found there first.
#include "components/data/AuditWatch.h"
#include "platform/data/DataSet.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <memory>

class QTimer;

class TBDatasetLog : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY(TBDatasetLog)
    Q_PROPERTY(brisel::DataSet *DataSet READ DataSet WRITE SetDataSet)
    Q_PROPERTY(bool Enabled READ Enabled WRITE setEnabled)
    Q_PROPERTY(int CloseTime READ CloseTime WRITE setCloseTime)
    Q_PROPERTY(QString FieldsToReportOnEdit READ FieldsToReportOnEdit WRITE setFieldsToReportOnEdit)
public:
    /// Enabled, close time 60,000 ms (threshold and timer interval); no dataset yet.
    explicit TBDatasetLog(QObject *owner = nullptr);
    /// Gives each kept handler back to the dataset where the dataset still calls this component
    /// directly; a chain that still leads here afterwards just reaches the kept handler.
    ~TBDatasetLog() override;

    brisel::DataSet *DataSet() const { return m_dataSet; }
    /// Watches `value`: makes the log dataset of its family (SClientDataSet, plain client dataset or
    /// SQuery; none for any other class) and chains the three events. Attaching again to the dataset
    /// already watched leaves its chain as it is; moving to another dataset (or none) unhooks the
    /// previous one where it still calls this component.
    virtual void SetDataSet(brisel::DataSet *value);

    /// User code written into every row; must be set before the first row.
    QString Usuario() const { return m_usuario; }
    void setUsuario(const QString &user) { m_usuario = user; }
    /// Off: the handlers only call the kept ones.
    bool Enabled() const { return m_enabled; }
    void setEnabled(bool on) { m_enabled = on; }
    /// Quiet interval in ms after which the timer switches itself off. Setting it changes the
    /// threshold only, not the timer's interval.
    int CloseTime() const { return m_closeTime; }
    void setCloseTime(int ms) { m_closeTime = ms; }
    /// Field names reported on every edit row, changed or not (any separator; matched as text).
    QString FieldsToReportOnEdit() const { return m_fieldsToReportOnEdit; }
    void setFieldsToReportOnEdit(const QString &names) { m_fieldsToReportOnEdit = names; }

    /// The log dataset on GN_LOGBO (owned); nullptr when the watched dataset's class has none.
    brisel::DataSet *logDataSet() const { return m_cds; }
    /// Table name written into the rows (empty until the first row).
    QString tableName() const { return m_tableName; }
    /// Time of the last row written; null before the first.
    QDateTime LastTimePosted() const { return m_lastTimePosted; }
    bool timerActive() const;
    int timerInterval() const;

    /// The handlers installed on the watched dataset. Each calls the kept handler first; a throw
    /// (the kept handler's or a failed row) stops the dataset's operation.
    void BeforeEditCallBack(brisel::DataSet &dataSet);
    void BeforePostCallBack(brisel::DataSet &dataSet);
    void BeforeDeleteCallBack(brisel::DataSet &dataSet);

    /// Writes one row of kind "E" or "D" with `text` as the record text. Throws brisel::Exception
    /// when the row cannot be written (the server's message behind the log dataset's name and ": ").
    void CreateLog(QChar kind, const QString &text);


private slots:
    /// The tick: switches the timer off once more than CloseTime ms have passed since the last row.
    void TimerOnTimer();

private:
    void SetCloseTime(int ms); // threshold and interval: the constructor's
    void SetLastTimePosted();

    void hook(brisel::DataSet *dataSet);
    void unhook();
    void createLogDataSet(brisel::DataSet *value);
    void prepare(bool withKeys);
    void VerifyDatabase();
    void VerifyTableName();
    void VerifyUserName();
    void VerifyFieldsPrimaryKey();
    void VerifyDatMachine();
    bool FieldIsPrimaryKey(const brisel::Field &field) const;
    bool FieldHasToBeReportOnEdit(const brisel::Field &field) const;
    QDateTime logDateTime() const;

    QPointer<brisel::DataSet> m_dataSet;
    QString m_usuario;
    QPointer<brisel::DataSet> m_cds;
    QString m_tableName;
    double m_empleado = 0;
    QString m_dipMachine;
    QString m_nmbMachine;
    brisel::audit::EditEventChain m_chain;
    brisel::audit::RecordSnapshot m_snapshot; ///< the record when the edit in progress began
    bool m_enabled = true;
    QTimer *m_timer;
    int m_closeTime = 60000;
    QDateTime m_lastTimePosted;
    QString m_fieldsPrimaryKey;
    bool m_fieldsPrimaryKeyVerified = false;
    QString m_fieldsToReportOnEdit;
};
