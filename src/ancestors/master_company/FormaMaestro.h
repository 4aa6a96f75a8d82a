#pragma once
// The master form with company: the ancestor of the maintenance screens of company-bound tables.
// A module program sets the launch values (FormaMaestroGlobals.h), creates its screen (a class
// derived from this one) and shows it; the first showing runs the session start: launch values,
// connection, log-in, launch hand-off, user check, rights, servers of the components, company list
// and working company, selection set-up, audit trail and the notes marker. Each step is a method of
// its own; the steps that rights, company change, selection, group operations and tool menus refine
// are virtual so that those parts of the form fill them in place.
//
// The components are the form's children under their fixed names (derived screens refer to them).
// A derived screen puts its own edit controls into the record view (contentArea()), binds its master
// query to dtsFrm and to DBQbe1, and sets NotasBrisel's title.
#include "ancestors/framework/master/MaestroBase.h"
#include "ancestors/master_company/FormaMaestroGlobals.h"
#include "ancestors/master_company/FormaMaestroRights.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QVariant>
#include <functional>
#include <memory>

class QAction;
class QFrame;
class QKeyEvent;
class QImage;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QScrollArea;
class QStackedWidget;
class QToolBar;
class QToolButton;
class QBoxLayout;
class SClientDataSet;
class SDataSource;
class SDCOMConnection;
class TBDatasetLog;
class TBNotas;
class TBSDBQbe;
class TBriselDBgrid;
class TBsCmbCodigo;
class THabBNavegador;
namespace brisel {
class ClientDataSet;
}
namespace brisel::report {
class Report;
}
namespace brisel::master {
class MasterExports;
class MasterTools;
} // namespace brisel::master

class TfrmFormaMaestro : public TFrmMaestroBase {
    Q_OBJECT
    Q_PROPERTY(QVariant CasCont READ CasCont WRITE setCasCont)

public:
    explicit TfrmFormaMaestro(QWidget *parent = nullptr);
    ~TfrmFormaMaestro() override;
    Q_DISABLE_COPY(TfrmFormaMaestro)

    /// Reads as unassigned: its accessors keep nothing.
    QVariant CasCont() const { return {}; }
    void setCasCont(const QVariant &) {}

    // ---- operations for derived forms (the shared ones are the base's)
    void InsertarItemTareas() {}

    // ---- components of this form (the shared ones are the base's)
    TBsCmbCodigo *cmbEmpresa;
    /// The company's initials (the status panel pnlEmpresa).
    QLabel *dbtEmpresa;
    // PpMGrilla (the base's) is the grid's pop-up here; the start adds one item per column title.

    // ---- fields
    QVariant FWFCodEmpl, FCasCont;
    bool gBoCopyPaste = false;
    int BtnNavigator = 0;
    TgArScrollNotas gArScrollNotas;
    SClientDataSet *CdsExpExcel = nullptr;
    /// Shows the variable-flags dialog for the program's flags; nothing when it has none.
    void MnuIGnTalflClick();

    // ---- selection on the master form (FormaMaestroSeleccion.cpp)
    /// Takes the first condition of a hyperlink filter "AND field = value AND ...": `pStVari` the
    /// field (upper case), `pStValo` the value, both without blanks, UPPER, parentheses (and quotes
    /// in the value); `pCadena` keeps the rest from the next AND, or `pBoCade` becomes false.
    static void HallarVariyValor(QString &pCadena, bool &pBoCade, QString &pStVari, QString &pStValo);
    /// The selection button's click: no selection while the master query holds an edit.
    void DBQbe1Click();
    /// Opens the master query when closed (the auditor's columns come from the grid's own fields).
    void pFiltrarColumnas();
    /// Runs saved selection `caption` over the text of the last company change.
    void MyPopupHandler(const QString &caption) override;
    /// Runs the audit-date filter with the dates of EdtFecIfil and EdtFecFfil.
    void SpFecFiltrClick() override;
    /// The hyperlink filter (gStParHpv) over the master query, at start; a filter that does not parse
    /// leaves the screen empty with a message.
    void AplicarHipervinculo();
    /// "Forma / Tabla" (also "Tabla" and a double click on the grid): shows the other of record view and
    /// grid and gives it the focus.
    void SpeedButton1Click();
    /// Where the audit-date filter's panel is kept hidden while closed.
    QWidget *PnlMenu = nullptr;

    // ---- group delete and update, record copy and paste (FormaMaestroGrupo.cpp)
    /// "Borrado en Grupo" / "Log General": one DELETE on the server and one GN_LOGBO row.
    void LogGeneral1Click();
    /// "Actualizacion en Grupo" / "Log General": one UPDATE on the server and one GN_LOGBO row.
    void LogGeneral2Click();
    /// The lines of the statement that deletes every record the master query selects; empty when the
    /// master query is not an SClientDataSet.
    QStringList GenerarSqlBorrado();
    /// Copy, paste and cut of the current record (buttons SpeedButton2 and SpeedButton4, menu items).
    void SpeedButton2Click();
    void SpeedButton4Click();
    void SpbCortarClick();
    QToolButton *SpeedButton2 = nullptr, *SpeedButton4 = nullptr;

    // ---- tool menus and exports (FormaMaestroHerramientas.cpp; the pieces are the framework's)
    void SpBExcelClick();
    void spAccessExportClick();
    void Texto1Click();
    void MnuIExportXMLClick();
    /// 1 text, 2 XML data packet of the master query; any other kind does nothing.
    void ExportarCDS(qint16 pSmOpcion, const QString &pStArchivo);
    bool pGFiltrarCopia(const brisel::Field &pFdCampo) const;
    void ExpExcelOnCalcFields(brisel::DataSet &DataSet);
    static void TrimAppMemorySize();
    static int BuscarRmtHerramienta(const QString &caption);
    /// The four dynamic submenus, built at the first selection click.
    void AsignarMenusDinamicos();
    void AsignarReportesDinamicos();
    void AsignarGraficasDinamicas();
    void AsignarCombinacionWord();
    void AsignarReglasEventos();
    void SpdBttnReportesClick();
    void ClickReporteDinamico(const QString &caption);
    void EliminarReportesDinamicos1Click();
    void EditarReporteDinamicos1Click();
    void GenerarReportes1Click();
    void SpdBttnGraphClick();
    void ClickGraficaDinamica(const QString &caption);
    void Eliminar2Click();
    void EditarGraficaDinamicaClick();
    void SpdBttnCorreoClick();
    void Correo2Click();
    void SpBAyudaClick();
    void ClickCombinacionWord(const QString &caption);
    void EliminarCombinacionWord1Click();
    void EditarCombinacionWord1Click();
    void AdicionarReglaEventoClick() {}
    void EliminarReglaEventoClick() {}
    void EditarReglaEventoClick() {}
    void ClickReglaEvento() {}
    void SumatoriaColumna();
    void zzz1Click();
    void Ayuda1Click();
    void ImgBriselClick();
    void AcercadeBrisel1Click();
    void CustomColor(QObject *Sender);
    void ColorFoco1Click();
    void ColorFilaA1Click();
    void ColorFilaB1Click();
    void DesactivarColores1Click();
    void ColoresDefault1Click();
    void GuardarColoresGrilla();
    void EstablecerColoresGrilla();
    QAction *ColorFoco1 = nullptr, *DesactivarColores1 = nullptr, *ColoresDefault1 = nullptr, *ColorFilaA1 = nullptr,
            *ColorFilaB1 = nullptr;
    /// Every given report shows its preview as TvRptPreview sets it.
    void TvAsignarRptPreview(const QList<brisel::report::Report *> &reports);
    /// A report's preview window: the system menu as its only border icon, the application title.
    void TvRptPreview(QWidget *preview);
    /// The framework pieces behind these handlers.
    brisel::master::MasterExports *exports() const { return m_exports.get(); }
    brisel::master::MasterTools *tools() const { return m_tools; }

protected:
    void changeEvent(QEvent *event) override;
    /// The grid's keys and those of its cell editors, then the base's hints.
    bool eventFilter(QObject *watched, QEvent *event) override;

    // ---- the form's own steps of the start (the shared ones are the base's)
    void GnNormaFormCreate();
    void startBegins() override;
    void takeLaunchCompany(const QString &company) override;
    void loggedIn(const brisel::session::LoginResult &result) override;
    /// With companies: the list and the working company, selection, audit trail, tools, the grid's
    /// column items; without: the message.
    void runFormSteps(const brisel::session::LoginResult &result) override;
    /// The base's rights, then the navigator's buttons kept in BtnNavigator.
    void PEjePerm(const brisel::rights::Flags &flags) override;
    QColor engineColour(const QString &engine) const override;
    virtual void CargarEmpresa(const QString &codes, const QString &names);
    virtual void SetupEmpresaDefault();
    virtual void FormatoFechaQBE(const QString &format);
    virtual void SetupQBE();
    virtual void SetupBeforePost() {}
    void SetupControlesFoma() override;
    virtual void AdicionarImagenes();
    virtual void AnadirHerramientas();
    virtual void AdicionarColumnasGrilla();

    // ---- handlers
    /// The company change: working company, the company row, the master query emptied, the server told,
    /// the program's variable flags.
    virtual void cmbEmpresaChange();
    /// The grid's keys: without the insert right, Down (or Tab in the last column) on the last record is
    /// taken (true) so that no row is appended.
    virtual bool DBGFrmKeyDown(QKeyEvent *Key);
    /// A character typed into the grid: upper case for a field whose tag is 1 (true when it was replaced).
    virtual bool DBGFrmKeyPress(QObject *Target, QKeyEvent *Key);
    /// No record is created under company 0, whatever the road; then the base's guard.
    void BeforeInsertMaestro(brisel::DataSet &DataSet) override;
    /// The count skips the rows without company.
    QString countedColumn() const override { return QStringLiteral("COD_EMPR"); }
    /// Offers to keep changed grid colours.
    void sessionEnds() override;
    quintptr taskWindow() const override { return ::gHandleTareas; }
    QString &selectionsFolder() override { return gStName; }

private:
    bool m_qbeClickChained = false;
    /// The selection's own controls in the tool row, and the menu items and buttons that reach them.
    void buildSelectionControls(QBoxLayout *tools);
    void buildForm();
    void connectGroupOperations();
    void loadVariableFlags();
    /// The export and tool pieces and the handlers that reach them (FormaMaestroHerramientas.cpp).
    void buildTools();
    /// On close: asks to keep changed grid colours.
    void preguntarColoresGrilla();
    std::shared_ptr<brisel::master::MasterExports> m_exports;
    brisel::master::MasterTools *m_tools = nullptr;
};

extern "C" {
/// Creates frmFormaMaestro with the application as owner; on X11 the form stands over the host's
/// window `handle`.
void PFormCreate(quint32 handle);
}
