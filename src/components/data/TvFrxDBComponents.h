#pragma once
// Report queries that fetch their rows through the application server, and the holder that gives
// them a default connection.
//
// TTvFrxDBComponents: each new holder becomes the current one (TvFrxDBComponents) and remembers the
// one before it; destroying the current holder makes the remembered one current again. A holder
// destroyed while another is current is taken out of the chain where it sits, so the chain never
// hands back a freed holder.
//
// TTvFrxDataSet: a query component of a report. It runs its SQL as the server's fetch on
// "DtsPTemporal" through an SClientDataSet it owns, with parameters filled from report expressions
// at each run. Without a connection of its own it takes the current holder's DefaultDatabase at
// each run. Its definition keeps name, SQL and parameters, never a connection.
#include "components/data/SClientDataSet.h"
#include "platform/data/RemoteConnection.h"
#include "platform/report/ReportDataSet.h"
#include "platform/report/ReportModel.h"

#include <QObject>
#include <QPointer>
#include <memory>

class TTvFrxDBComponents : public QObject {
    Q_OBJECT
    Q_PROPERTY(brisel::RemoteConnection *DefaultDatabase READ DefaultDatabase WRITE setDefaultDatabase)
public:
    /// Becomes the current holder; no default connection.
    explicit TTvFrxDBComponents(QObject *owner = nullptr);
    ~TTvFrxDBComponents() override;

    /// Not owned; watched.
    brisel::RemoteConnection *DefaultDatabase() const { return FDefaultDatabase; }
    void setDefaultDatabase(brisel::RemoteConnection *connection) { FDefaultDatabase = connection; }
    /// The holder that was current before this one (nullptr for the first).
    TTvFrxDBComponents *OldComponents() const { return FOldComponents; }
    virtual QString GetDescription() const;

private:
    QPointer<brisel::RemoteConnection> FDefaultDatabase;
    TTvFrxDBComponents *FOldComponents = nullptr;
};

/// The current holder (nullptr when there is none).
extern TTvFrxDBComponents *TvFrxDBComponents;

/// Operations reported to Notification.
enum class TOperation { opInsert, opRemove };

class TTvFrxDataSet : public QObject, public brisel::report::ReportQuery {
    Q_OBJECT
    Q_PROPERTY(brisel::RemoteConnection *DataBase READ DataBase WRITE SetDataBase)
    Q_PROPERTY(SClientDataSet *Query READ Query)
    Q_PROPERTY(bool Active READ active WRITE setActive)
public:
    /// Owned by the report it is added to (no Qt parent). Takes the current default connection.
    TTvFrxDataSet();
    ~TTvFrxDataSet() override;

    static QString classNameText() { return QStringLiteral("TTvFrxDataSet"); }
    QString className() const override { return classNameText(); }
    QString GetDescription() const override;
    QString connectionText() const override;

    /// The connection in use (not owned; watched): its own, else the default taken at the last run.
    brisel::RemoteConnection *DataBase() const { return FDataBase; }
    /// A null connection is replaced by the current holder's DefaultDatabase (when there is a
    /// holder); the query's remote server takes it, and DataBase is what the query then holds.
    void SetDataBase(brisel::RemoteConnection *connection);
    /// Whether DataBase was given (and is kept) rather than taken from the holder.
    bool hasOwnDataBase() const { return m_ownDataBase; }
    SClientDataSet *Query() const { return FQuery.get(); }
    bool Lock() const { return FLock; }

    /// Created from the designer: the holder's default connection.
    void DesignCreate(QObject *owner, int flags);
    void Loaded() override;
    /// A removed connection that DataBase points at falls back to the default.
    void Notification(QObject *component, TOperation operation);
    /// Picks up the current default (when it has no connection of its own) and closes the rows of
    /// an earlier run so that this run fetches with fresh parameters.
    void BeforeStartReport() override;
    void GetFieldList(QStringList &list) override;
    void OnChangeSQL() override;
    void SetSQL(const QStringList &lines) override;
    QStringList GetSQL() const override { return FStrings; }
    void UpdateParams() override;

    bool active() const override;
    /// While the report loads only remembers the state; otherwise fills the parameters and opens
    /// (throws the server's error), or closes.
    void setActive(bool on) override;
    brisel::report::ReportDataSource *dataSource() override { return &m_source; }

private:
    void watch(brisel::RemoteConnection *connection);

    QPointer<brisel::RemoteConnection> FDataBase;
    std::unique_ptr<SClientDataSet> FQuery;
    QStringList FStrings;
    bool FLock = false;
    bool FStreamedActive = false;
    bool m_ownDataBase = false;
    brisel::report::DataSetSource m_source;
    QMetaObject::Connection m_watch;
};

/// Fills the query's client-dataset parameters from its report parameters of the same names: the
/// type is copied; a non-blank expression is evaluated by the report (outside loading and design)
/// and kept as the report parameter's value; a value that is not empty goes in unchanged for date
/// and time types and as its text for every other type.
void frxParamsToTParameters(TTvFrxDataSet *query, brisel::ParamList &params);

/// What the designer shows for a query's DataBase: the connection's name, else the current
/// default's name, else "(sin asignar)".
class TfrxDatabaseProperty {
public:
    static QString GetValue(const TTvFrxDataSet &query);
    static QString notAssignedText() { return QStringLiteral("(sin asignar)"); }
};
