#pragma once
// The sample program's screen: the employees of the working company, a screen derived from the master
// form with company. The program sets the launch values as the suite's menu program would hand them
// over and leaves the launch token; showing the screen starts the session.
#include "ancestors/master_company/FormaMaestro.h"

#include <QList>
#include <QString>
#include <utility>

class QFormLayout;
class QLabel;
class SClientDataSet;
class SDataSource;
class SDCOMConnection;
class TBDatasetLog;
class TBriselDBgrid;
class TBSDBQbe;
class THabBNavegador;

namespace demo {

/// The program code of the sample screen.
QString programCode();
/// Sets the launch values for `user` in `company` (every right on the program) and leaves a launch
/// token as the menu program does. `server` empty: the embedded server; else "host[:port]" of a
/// brisel-appserver.
void setLaunchValues(const QString &user, const QString &password, qint16 company = 1, const QString &server = {});

} // namespace demo

class DemoScreen : public TfrmFormaMaestro {
    Q_OBJECT
public:
    explicit DemoScreen(QWidget *parent = nullptr);
    ~DemoScreen() override;
    Q_DISABLE_COPY(DemoScreen)

    /// Sets the launch values, runs the session start and selects the working company's employees.
    /// Throws brisel::Exception ("Error al iniciar sesión: ..." when the log-in fails; a silent Abort
    /// when the start has shown its own message). A start refused without an error (a user without
    /// companies) returns with sessionStarted() false and selects nothing.
    void start(const QString &user, const QString &password, qint16 company = 1, const QString &server = {});
    /// Selects every employee of the working company.
    void selectCompanyRows();

    SDCOMConnection *connection() const { return DCOMCnction; }
    SClientDataSet *dataSet() const { return m_dataSet; }
    SDataSource *dataSource() const { return dtsFrm; }
    TBriselDBgrid *grid() const { return DBGFrm; }
    THabBNavegador *navigator() const { return BNvgdrFrm; }
    TBSDBQbe *selectionButton() const { return DBQbe1; }
    TBDatasetLog *auditLog() const { return BDtstLgFrm; }

private:
    void prepareFields();
    /// Fills the audit columns of a record about to be stored, as the suite's programs do: the user,
    /// the server's date and time, "A" for a new record and "M" for a changed one.
    void stampAuditColumns(brisel::DataSet &ds);
    void updateStatus();
    /// The record view: the current employee's values, one line a field (the grid is where they are typed).
    void showRecord();

    SClientDataSet *m_dataSet;
    QFormLayout *m_record = nullptr;
    QList<std::pair<QString, QLabel *>> m_recordValues; ///< field name, its value's label
};
