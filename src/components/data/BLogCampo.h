#pragma once
// Per-field change log of one SClientDataSet: a GN_LOGCA row for every field an edit changed (the
// three audit columns excepted) and one row for every deleted record, with an alert note in GN_NOTAS
// for every active user of type "D" when the alert table GN_PRONC names the user and the program
// (and, for an edit, the field). Takes over the dataset's before-edit, before-post and before-delete
// events and calls the handlers it found there first. Owns its four client datasets, all on
// "DtsPTemporal" through its RemoteServer. When that is the watched dataset's server, the rows and
// alerts go to it with the record's change, in its step: kept with the change or not at all.
#include "components/data/AuditWatch.h"
#include "platform/data/DataSet.h"
#include "platform/data/RemoteConnection.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <optional>

class QTimer;
class SClientDataSet;

class TBLogCampo : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY(TBLogCampo)
    Q_PROPERTY(brisel::RemoteConnection *RemoteServer READ RemoteServer WRITE SetRemoteServer)
    Q_PROPERTY(brisel::DataSet *DataSet READ DataSet WRITE SetDataSet)
    Q_PROPERTY(bool Enabled READ Enabled WRITE setEnabled)
    Q_PROPERTY(int CloseTime READ CloseTime WRITE setCloseTime)
    Q_PROPERTY(QString FieldsToReportOnEdit READ FieldsToReportOnEdit WRITE setFieldsToReportOnEdit)
public:
    /// The four internal datasets with their statements, enabled, close time 60,000 ms (threshold and
    /// timer interval); no dataset yet.
    explicit TBLogCampo(QObject *owner = nullptr);
    /// Gives each kept handler back where the dataset still calls this component directly.
    ~TBLogCampo() override;

    /// The connection of the four internal datasets (not owned; watched). Must be set before the
    /// first row.
    brisel::RemoteConnection *RemoteServer() const { return m_remoteServer; }
    void SetRemoteServer(brisel::RemoteConnection *connection) { m_remoteServer = connection; }

    brisel::DataSet *DataSet() const { return m_dataSet; }
    /// Watches `value` and chains its three events. Attaching again to the dataset already watched
    /// leaves its chain as it is; moving to another dataset (or none) lets go of the previous one.
    virtual void SetDataSet(brisel::DataSet *value);

    /// User code written into every row and note; must be set before the first row.
    QString Usuario() const { return m_usuario; }
    void setUsuario(const QString &user) { m_usuario = user; }
    /// Program code of the module program: the alert table's COD_PROG and the notes' form name.
    QString Programa() const { return m_programa; }
    void setPrograma(const QString &program) { m_programa = program; }
    /// Off: the handlers only call the kept ones.
    bool Enabled() const { return m_enabled; }
    void setEnabled(bool on) { m_enabled = on; }
    /// Quiet interval in ms after which the timer switches itself off. Setting it changes the
    /// threshold only, not the timer's interval.
    int CloseTime() const { return m_closeTime; }
    void setCloseTime(int ms) { m_closeTime = ms; }
    /// Field names whose line every edit text carries, changed or not (any separator; matched as text).
    QString FieldsToReportOnEdit() const { return m_fieldsToReportOnEdit; }
    void setFieldsToReportOnEdit(const QString &names) { m_fieldsToReportOnEdit = names; }

    /// The internal datasets (owned): log rows, alert table, note rows, recipients.
    SClientDataSet *cQuery() const { return m_cQuery; }
    SClientDataSet *cQryca() const { return m_cQryca; }
    SClientDataSet *cQryno() const { return m_cQryno; }
    SClientDataSet *cQryUs() const { return m_cQryUs; }
    /// Table name written into the rows (empty until the first row).
    QString tableName() const { return m_tableName; }
    /// Time of the last row written; null before the first.
    QDateTime LastTimePosted() const { return m_lastTimePosted; }
    bool timerActive() const;
    int timerInterval() const;

    /// The handlers installed on the watched dataset. Each calls the kept handler first; a throw
    /// (the kept handler's, a check's or a refused row's) stops the dataset's operation. An edit's
    /// rows and alerts are written once its save reached the server: a refused save leaves no row
    /// and sends no alert, and its corrected save writes them once.
    void BeforeEditCallBack(brisel::DataSet &dataSet);
    void BeforePostCallBack(brisel::DataSet &dataSet);
    void BeforeDeleteCallBack(brisel::DataSet &dataSet);

    /// Writes the rows and notes of one operation: kind "E", one row per changed field of the watched
    /// record; kind "D", one row for the record. `text` is the whole record text. Throws
    /// brisel::Exception (": " + the server's message) when a row, or a note of an edit, is refused;
    /// a refused note of a deletion is skipped.
    void CreateLog(QChar kind, const QString &text);

private slots:
    /// The tick: switches the timer off once more than CloseTime ms have passed since the last row.
    void TimerOnTimer();

private:
    void SetCloseTime(int ms); // threshold and interval: the constructor's
    void SetLastTimePosted();

    SClientDataSet *makeDataSet(const QString &command);
    void prepare();
    void VerifyDatabase();
    void VerifyTableName();
    void VerifyUserName();
    void VerifyDatMachine();
    bool FieldHasToBeReportOnEdit(const brisel::Field &field) const;
    /// An alert row names the user and the program, and the field when `forField`.
    bool alertDue(const QString &field, bool forField) const;
    void writeLogRow(QChar kind, const QString &text, const QString &field, const QString &before, const QString &after, bool alert);
    void setNoteValues(QChar kind, const QString &recipient, const QString &field, const QString &text);
    /// The watched dataset and this component's datasets speak to one server: the rows go with the
    /// record's change.
    bool carriesWithChange() const;
    /// The rows of one edit, worked out before its post; written with the record's change, or once the
    /// server took it when they cannot go with it.
    struct EditRows {
        struct Row {
            QString field, before, current;
        };
        QString text;
        double employee = 0;
        QList<Row> rows;
    };
    EditRows changedFields(const QString &text) const;
    void writeEditRows(const EditRows &edit);
    void createEditRows(const QString &text);
    void watchedSaved();
    void createDeleteRow(const QString &text);

    QPointer<brisel::DataSet> m_dataSet;
    QString m_usuario;
    QString m_programa;
    QPointer<brisel::RemoteConnection> m_remoteServer;
    QString m_tableName;
    double m_empleado = 0;
    QString m_dipMachine;
    QString m_nmbMachine;
    brisel::audit::EditEventChain m_chain;
    brisel::audit::RecordSnapshot m_snapshot;
    bool m_enabled = true;
    SClientDataSet *m_cQuery;
    SClientDataSet *m_cQryca;
    SClientDataSet *m_cQryno;
    SClientDataSet *m_cQryUs;
    QTimer *m_timer;
    int m_closeTime = 60000;
    QDateTime m_lastTimePosted;
    QString m_fieldsToReportOnEdit;
    std::optional<EditRows> m_pending; ///< the edit being posted, until its save reached the server
    QMetaObject::Connection m_savedConnection;
};
