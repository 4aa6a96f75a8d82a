#pragma once
// The sample program's screen: the employees of the working company in the master grid, with the
// navigator, the selection button and the audit trail of every change.
#include <QWidget>

class QLabel;
class SClientDataSet;
class SDataSource;
class SDCOMConnection;
class TBDatasetLog;
class TBriselDBgrid;
class TBSDBQbe;
class THabBNavegador;

class DemoScreen : public QWidget {
    Q_OBJECT
public:
    explicit DemoScreen(QWidget *parent = nullptr);
    ~DemoScreen() override;
    Q_DISABLE_COPY(DemoScreen)

    /// Connects to the embedded server, logs in as `user` for `company` and opens that company's
    /// employees. Throws brisel::Exception ("Error al iniciar sesión: ..." when the log-in fails).
    void start(const QString &user, const QString &password, qint16 company = 1);

    SDCOMConnection *connection() const { return m_connection; }
    SClientDataSet *dataSet() const { return m_dataSet; }
    SDataSource *dataSource() const { return m_source; }
    TBriselDBgrid *grid() const { return m_grid; }
    THabBNavegador *navigator() const { return m_navigator; }
    TBSDBQbe *selectionButton() const { return m_qbe; }
    TBDatasetLog *auditLog() const { return m_audit; }

    /// Before something drops the record being typed (the selection, closing the screen): asks
    /// through the dialog service whether to save it. Yes saves (false when the server refuses:
    /// the record stays in edit), No discards, Cancel stays. True when the screen may go on.
    bool resolvePendingChanges();
    static QString pendingChangesQuestion();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void prepareFields();
    void updateStatus();
    QString companyName(qint16 company) const;

    SDCOMConnection *m_connection;
    SClientDataSet *m_dataSet;
    SDataSource *m_source;
    TBDatasetLog *m_audit;
    TBriselDBgrid *m_grid;
    THabBNavegador *m_navigator;
    TBSDBQbe *m_qbe;
    QLabel *m_company;
    QLabel *m_status;
    QString m_user;
};
