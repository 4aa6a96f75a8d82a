#pragma once
// The master form without company: the ancestor of the maintenance screens of tables that hold no
// company column. A module program sets the launch values (MaestroSinEmpresaGlobals.h), creates its
// screen (a class derived from this one) and shows it; the first showing runs the session start. The
// company is the launch rights string's for the whole session: there is no company list and no
// company change, the selection adds no company condition, and the tools that still need a company
// take that one (workingCompany()).
//
// The components are the form's children under their fixed names (derived screens refer to them).
// A derived screen puts its own edit controls into the record view (contentArea()), binds its master
// query to dtsFrm and to DBQbe1, and sets NotasBrisel's title.
#include "ancestors/framework/master/MaestroBase.h"
#include "ancestors/master_nocompany/MaestroSinEmpresaGlobals.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QVariant>
#include <functional>
#include <memory>

class QAction;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QScrollArea;
class QStackedWidget;
class QToolButton;
class SClientDataSet;
class SDataSource;
class SDCOMConnection;
class TBDatasetLog;
class TBNavegador;
class TBNotas;
class TBSDBQbe;
class TBriselDBgrid;
class THabBNavegador;
namespace brisel {
class ClientDataSet;
namespace master {
class MasterExports;
class MasterTools;
} // namespace master
} // namespace brisel

/// One saved parameter of the audit-date filter: its value before the rebuild and its type, so that
/// it is bound again as it was (a date stays a date).
class TParams {
public:
    QVariant VAL_PARA;
    /// 256 string, 2 16-bit integer, 3 32-bit integer, 11 Boolean, 7 date, 12 variant.
    qint16 TIP_DATO = 12;
};

class TfrmMaestroSinEmpresa : public TFrmMaestroBase {
    Q_OBJECT

public:
    explicit TfrmMaestroSinEmpresa(QWidget *parent = nullptr);
    ~TfrmMaestroSinEmpresa() override;
    Q_DISABLE_COPY(TfrmMaestroSinEmpresa)

    // ---- operations for derived forms
    /// Adds "Administrador de Tareas" (Alt+Q) under "Herramientas".
    void InsertarItemTareas();
    /// The module help (help.ini of the version folder, keyed on the program code).
    void Ayuda1Click();
    /// Starts the calculator.
    void dddd1Click();
    /// The selection button's click.
    void MenuItem11Click();
    void ColorControl() {}
    void DataSource1DataChange() {}

    // ---- components of this form (the shared ones are the base's)
    /// The plain data navigator beside BNvgdrFrm.
    TBNavegador *DBNFrm;
    QFrame *GridPanel2, *PnlMenu, *PnlImagen;
    /// "Administrador de Tareas" once InsertarItemTareas ran.
    QAction *MnuAdmonTareas = nullptr;
    /// The copy and paste buttons (as "Copiar Registro" and "Pegar Registro").
    QToolButton *SpeedButton2, *SpeedButton4;

    // ---- fields
    /// The suite's task window (a native window id), filled by the module program or the derived form.
    quintptr gHandleTareas = 0;

    // ---- selection (MaestroSinEmpresaSeleccion.cpp)
    void DBQbe1Click();
    void pFiltrarColumnas();
    /// Runs saved selection `caption`: its conditions are added to the designed statement, which keeps
    /// its own.
    void MyPopupHandler(const QString &caption) override;
    /// Runs the audit-date filter with the dates of EdtFecIfil and EdtFecFfil.
    void SpFecFiltrClick() override;
    /// The hyperlink filter (gStParHpv) over the master query, at start, qualified by the main table's
    /// alias; a filter that does not parse leaves the screen empty with a message.
    void AplicarHipervinculo();
    /// Adds to `pStSql` the lines of the group delete of the master query: " DELETE ", then the table
    /// and the WHERE part. Throws "La consulta principal debe ser de una única tabla." for a query
    /// over several tables.
    void GenerarSqlBorrado(QStringList &pStSql) const;
    /// The paste: a new record with the copied values and the audit stamp; a field that refuses its
    /// value stops the paste, and the new record is cancelled.
    void Pegar1Click();
    /// The copy: the current record's values into ArrCopia.
    void Copiar1Click();

    // ---- group delete and update (MaestroSinEmpresaGrupo.cpp)
    /// One DELETE of the selection on the server, then its GN_LOGBO row.
    void LogGeneral1Click();
    /// The group update as one statement: only for a master query over one table.
    void LogGeneral2Click();

    // ---- exports and tools (MaestroSinEmpresaHerramientas.cpp)
    void SpBExcelClick();
    void spAccessExportClick();
    void Texto1Click();
    void MnuIExportXMLClick();
    void ExportarCDS(qint16 pSmOpcion, const QString &pStArchivo);
    /// The custom Excel export's level names, for the launch company.
    void ExpExcelOnCalcFields(brisel::DataSet &DataSet);
    void SpdBttnReportesClick();
    void SpdBttnGraphClick();
    void SpdBttnCorreoClick();
    /// The Word-merge button.
    void SpBAyudaClick();
    void GenerarReportes1Click();
    void ImgBriselClick();
    void AcercadeBrisel1Click();
    /// The reports, charts and Word-merge submenus (the first selection click builds them).
    void AsignarMenusDinamicos();
    brisel::master::MasterTools *tools() const { return m_tools; }
    brisel::master::MasterExports *exports() const { return m_exports.get(); }

protected:
    // ---- steps of the start (the shared ones are the base's)
    void GnNrmseFormCreate();
    void takeLaunchCompany(const QString &company) override;
    /// Refuses a form without a master query in DBQbe1, before anything is chained or logged in.
    void SetupEventosForma() override;
    /// The launch company among the user's companies of the log-in, else the start ends.
    void VerificarEmpresa() override;
    /// No user is no access either.
    bool accessAllowed(const brisel::rights::WorkedRights &worked) const override;
    void AsignarServidor() override;
    /// This form names the PostgreSQL engine "POSTGRESQL".
    QColor engineColour(const QString &engine) const override;
    void loggedIn(const brisel::session::LoginResult &result) override;
    void runFormSteps(const brisel::session::LoginResult &result) override;
    virtual void FormatoFechaQBE(const QString &format);
    virtual void SetupQBE();
    virtual void SetupBeforePost() {}
    void SetupControlesFoma() override;
    virtual void AdicionarImagenes();
    virtual void AnadirHerramientas();

    // ---- handlers
    void AfterOpenMaestro(brisel::DataSet &DataSet) override;
    void sessionEnds() override;
    quintptr taskWindow() const override { return gHandleTareas; }
    QString &selectionsFolder() override { return gStName; }

private:
    void buildForm();
    void buildTools();
    /// The "&Insertar" entries of the reports, Word-merge and charts submenus: Alt+R, Alt+W, Alt+G.
    void setInsertShortcuts();

    bool m_qbeClickChained = false;
    std::shared_ptr<brisel::master::MasterExports> m_exports;
    brisel::master::MasterTools *m_tools = nullptr;
    /// The folder of the saved selections (filled by the first listing or run).
    QString gStName;
};
