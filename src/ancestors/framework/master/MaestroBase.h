#pragma once
// What the two master forms (with and without company) have in common: the shared components and
// their building, the session start's common steps, the rights and the guards of the master query,
// the print hook, hints, the audit panel, close and destroy. Each form derives from this class, lays
// out its own top strip, and fills the hooks where it differs (the company it works under, the access
// rule, the engine colour, the count, its own session steps).
//
// The session values live in the module program's globals, which each ancestor library defines under
// the same names (a program links one ancestor only); a form hands them to this base by reference
// (MasterGlobals), so the framework, compiled into every ancestor, names none of them.
//
// The components are children of the form under their fixed names (derived screens refer to them).
#include "ancestors/framework/base/BeforePost.h"
#include "ancestors/framework/base/CliAncestro.h"
#include "ancestors/framework/group/FrmGnUpdate.h"
#include "ancestors/framework/master/MasterSelection.h"
#include "ancestors/framework/session/SessionStart.h"
#include "ancestors/framework/session/UserRights.h"
#include "platform/appserver/AppServer.h"
#include "platform/appserver/SiblingLibraries.h"
#include "platform/data/DataSetEvent.h"

#include <QColor>
#include <QDate>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QVariant>
#include <functional>
#include <memory>

class QAction;
class QBoxLayout;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QScrollArea;
class QStackedWidget;
class QToolBar;
class QToolButton;
class QVBoxLayout;
class SClientDataSet;
class SDataSource;
class SDCOMConnection;
class TBDatasetLog;
class TBNotas;
class TBSDBQbe;
class TBriselDBgrid;
class THabBNavegador;
namespace brisel {
class ClientDataSet;
}

namespace brisel::master {

struct ExportSite;
struct ToolsSite;

/// The program's session globals a master form reads and sets, by reference (not owned).
struct MasterGlobals {
    QString &gStParUsu, &gStParPas, &gStParEmp, &gStParSrv, &gStParHpv, &gStAliasCnx, &gStProtocolo;
    QString &gStServerGUID, &gStServerName, &gStServerGUIDNet, &gStServerNameNet, &gStPublicKeyToken;
    QString &gStNombProg, &gStFechaCliente;
    QString &gStCodiUsua, &gStPassUsua, &gStCodiUsuaSys, &gStCodiEmpr, &gStTipoUsuario;
    qint16 &gSmPosTipUs;
    QString &gStDriver, &gStNomDB, &gStSrvDB, &gStDirIP;
    qint32 &gInSessionID;
    QString &gpStPerMod, &gpStPerIns, &gpStPerBor, &gpStPerCon, &gpStPerRep;
    bool &gBoUsuaAudi, &gBoParametro, &gBoHipervinculo, &gBoCambioGrilla;
    QVariant &ArrCopia;
};

} // namespace brisel::master

class TFrmMaestroBase : public TFrmCliAncestro {
    Q_OBJECT
    Q_PROPERTY(bool TrazaActiva READ TrazaActiva WRITE setTrazaActiva)

public:
    ~TFrmMaestroBase() override;
    Q_DISABLE_COPY(TFrmMaestroBase)

    /// The name notes and saved selections key on: the objectName when set, else the class name without
    /// its leading "T".
    QString componentName() const;
    /// The record view's content widget: a derived screen's own controls (or its .ui) go here.
    QWidget *contentArea() const;

    bool TrazaActiva() const { return gBoTraza; }
    void setTrazaActiva(bool on) { gBoTraza = on; }

    // ---- the session start
    /// True once the session start has run to its end (a failed or refused start leaves it false).
    bool sessionStarted() const { return m_sessionStarted; }
    /// True when the start did not finish: every data action is off and the server session is ended.
    bool startRefused() const { return m_startRefused; }
    /// True once the session start has been tried on this instance (it runs once).
    bool sessionStartTried() const { return m_startTried; }
    /// Runs the session start now (the first showing does it by itself); once per instance, later calls
    /// do nothing, also after a failed start. A start that does not finish is refused (refuseStart())
    /// before its exception propagates.
    void FormCreate();

    // ---- operations for derived forms
    int ExecRemoteFunction(const QString &FunctionName, const QVariant &pDataIn, QVariant &pDataOut, QString &pStError);
    void CambiarAltura(int Alto);
    void CambiarTamano(int Alto, int Ancho);
    /// True when the master query reads one table (no comma in its FROM list and no JOIN).
    bool ValidarTabla() const;
    /// Writes `value` as the string "VINCULOS" under the product key of the current user.
    void CrearRegistroPrograma(const QString &value);
    /// Restores and focuses the suite's task window (taskWindow()); X11 only, nothing without one.
    void MostrarAdmonTareas();
    void BorrarRegistroPrograma() {}
    void AbrirRegistroPrograma() {}
    void EstablecerLogoCompania() {}
    void SetupDepuracionSQL() {}
    /// Stamps ACT_HORA with the server's time for the datasets of ListaBeforePost, then runs the entry's
    /// kept handler.
    void BeforePostMaestro(brisel::DataSet &DataSet);

    // ---- components (names are part of the interface)
    SDCOMConnection *DCOMCnction;
    SClientDataSet *CdsGnEmpre;
    SDataSource *DtsGnEmpre;
    SClientDataSet *CdsTemporal;
    SClientDataSet *CdsGnUempr;
    SClientDataSet *CdsTmpExpExcel;
    SDataSource *dtsFrm;
    TBriselDBgrid *DBGFrm;
    QScrollArea *ScBFrm;
    THabBNavegador *BNvgdrFrm;
    TBSDBQbe *DBQbe1;
    TBNotas *NotasBrisel;
    TBDatasetLog *BDtstLgFrm;
    QFrame *PnlStatus;
    QLabel *Panel4, *PD, *pnlEmpresa, *pnlUsuario, *pnlPrograma, *pnlMotor;
    QFrame *pnlAuditor;
    QLabel *DBEUsuario, *DBEFecha, *dbrgAuditor;
    QMenuBar *MMnFrm;
    QMenu *Archivo1, *Edicion1, *Exportar1, *Correo1, *N1;
    QMenu *BorradoenGrupo1, *ActualizacionenGrupo1;
    QAction *Imprimir3, *Imprimir1, *PrepararPgina1, *GenerarReportes1;
    QAction *Copiar1, *Pegar1, *Cortar1, *QBE1, *Tabla1;
    QAction *LogRegistro1, *LogGeneral1, *LogRegistro2, *LogGeneral2;
    QAction *Texto1, *MnuIExportXML;
    QAction *Ayuda1, *N4, *zzz1, *N5, *AcercadeBrisel1;
    QAction *InfoBde;
    QToolButton *spbPreview, *spbReporte, *SpdBttnGraph, *SpdBttnReportes, *SpBAyuda, *SpdBttnCorreo;
    QToolButton *SpExportaExcel, *spAccessExport, *SpeedButton1;
    QLabel *ImgBrisel;
    /// The grid's pop-up menu (each form decides whether the grid shows it).
    QMenu *PpMGrilla;

    // ---- fields
    brisel::SiblingLibrary gHBSvrGrafica{QStringLiteral("BSvrGrafica")};
    brisel::SiblingLibrary gHBSvCorreo{QStringLiteral("BSvCorreo")};
    brisel::SiblingLibrary gHBSvError{QStringLiteral("BSvError")};
    brisel::SiblingLibrary gHBSvManRepo{QStringLiteral("BSvManRepo")};
    brisel::SiblingLibrary gHBSvUpdate{QStringLiteral("bsvsrlocal")};
    QString gStSvrVersion, gStSvrDate;
    bool gBoTraza = false;
    bool gBoActivarSound = false;
    quint32 gWrTamano = 0;
    QString gStMaquina;
    /// Field descriptors of the master query, built by the group update form.
    TListaCampos Lista;
    bool Bandera = false;
    QLineEdit *EdtFecIfil = nullptr, *EdtFecFfil = nullptr;
    QToolButton *SpFecFiltr = nullptr;
    QObject *ImageList1 = nullptr;
    qint16 gSmCantHilos = 1;
    QString gStSqlExcel;
    /// The master query's record count at its last opening (the server's count for large results).
    qint64 gInCantRegistros = 0;
    /// The currency symbol of the company the form works under.
    QString gStSimboloMoneda;
    /// Set while a group delete walks the records: the delete guard asks no question for them.
    bool gBoBorradoGrupo = false;
    QList<std::shared_ptr<TBeforePost>> ListaBeforePost;

    // ---- the derived form's handlers kept when the guards and print hook take over (one set per form)
    brisel::DataSetEvent pO, pBeforeDele, pBeforeEdit, pBeforeInsert, pBeforePost;
    using ClickHandler = std::function<void(QObject *sender)>;
    ClickHandler gSpbPreviewClick, gSpbReporteClick, gImprimir3Click, gImprimir1Click, gPrepararPaginaClick;
    /// A print control's click as the derived form assigns it (kept by the start and run by the hook).
    void setPrintClick(QObject *control, ClickHandler handler);
    /// The notes button's own click handler of the derived form (runs after the pending-changes check).
    std::function<void()> NotasBriselOnClick;

    /// The application's exception handler this form installs: the kind letter by the exception's class
    /// ("R" resources, "D" database, "C" conversion, "X" any other) to the error library's PGnMostrarError.
    void AppException(const std::exception &E);
    /// The kind letter the error library gets for an exception.
    static QString exceptionKind(const std::exception &E);
    /// Native window ids mean something to the suite's other programs only on X11.
    static bool nativeWindowsShared();

    /// The alias of the main table in the master query's FROM list; empty when it has none.
    QString GetTableAlias() const;
    /// Lists the screen's saved selections in PpFiltro (one item per ".vqd" file).
    void TBtnFiltroClick();
    /// Runs saved selection `caption` (each form merges it with its statement in its own way).
    virtual void MyPopupHandler(const QString &caption) = 0;
    /// The screen's saved selections.
    QMenu *PpFiltro = nullptr;

    // ---- the selection strip (MaestroBaseFiltros.cpp)
    /// "Seleccionar X Fecha Auditoria": the date edits and their button in PnlFecFilt, shown in Panel2.
    void SpFiltroFechaClick();
    /// Runs the audit-date filter with the dates of EdtFecIfil and EdtFecFfil (each form over its
    /// own statement).
    virtual void SpFecFiltrClick() = 0;
    /// The tool bar of the saved selections and the audit-date filter.
    QToolBar *ToolBar1 = nullptr;
    QToolButton *TBtnFiltro = nullptr, *SpFiltroFecha = nullptr;
    /// Where the audit-date filter's panel is shown while open.
    QWidget *Panel2 = nullptr, *PnlFecFilt = nullptr;

    // ---- group operations both forms run alike (MaestroBaseGrupo.cpp)
    /// "Borrado en Grupo" / "Log Registro": every selected record through the normal delete (audit row,
    /// guard without its question, the derived form's handler).
    void LogRegistro1Click();
    /// "Actualizacion en Grupo" / "Log Registro": the changes the user gives written into every record.
    void LogRegistro2Click();
    /// The GN_LOGBO row of a group statement ("D" delete, "E" update); a failure is ignored.
    void GenerarLog(const QString &statement, const QString &kind);

protected:
    /// Builds the shared components; `globals` are the program's (referenced, not copied).
    TFrmMaestroBase(const brisel::master::MasterGlobals &globals, QWidget *parent);

    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    /// Puts the audit-date filter's statement `text` on the closed `cds` (left closed): the parameters
    /// of the statement it had keep their values and types by name, the audit dates cover whole days
    /// from `from` to `to`, and each of `extra` that the statement names gets its type and value.
    static void setAuditStatement(SClientDataSet &cds, const QString &text, const QDate &from, const QDate &to,
                                  const QList<brisel::Param> &extra);
    /// Puts the saved-selections button, the audit-date button and Panel2 into `tools` at `index`; the
    /// date panel is kept hidden on `parking` while closed.
    void buildSelectionStrip(QBoxLayout *tools, int index, QWidget *parking);
    /// The audit-date edits and their button in PnlFecFilt (once; nothing before the strip exists).
    virtual void AdicionarFiltros();
    /// Closes the audit-date panel: hidden again on its parking widget.
    void hideDateFilter();
    /// The pictures of the shared tool buttons (a missing picture leaves the button's caption).
    void setSharedGlyphs();
    /// The Brisel picture answers a left click as a button would.
    void makeImageClickable(std::function<void()> onClick);

    /// Leaves the form with only help and closing (every control and menu item that reads or writes data
    /// off, the rights cleared, the master query read-only) and ends the log-in's session. Once; a form
    /// whose start stops without an exception (a user without companies) calls it itself.
    void refuseStart();

    // ---- steps of the start, in order
    /// Right after the application title is set, before anything else of the start.
    virtual void startBegins() {}
    virtual void AsignarIconos();
    virtual void pLeerParametros();
    /// The launch rights string's company, as pLeerParametros reads it; again with the log-in's company
    /// when the log-in chose another one.
    virtual void takeLaunchCompany(const QString &company) = 0;
    virtual void SetupEventosForma();
    /// Right after the log-in, before the user check (the form's own lists are emptied here).
    virtual void loggedIn(const brisel::session::LoginResult &result) { Q_UNUSED(result); }
    virtual void VerificarUsuario(const QString &blockedMessage, bool blocked, bool unused);
    /// The launch company checked against the log-in (nothing by default).
    virtual void VerificarEmpresa() {}
    /// Rights from the server's copy of the rights string; a refusal shows the message, ends the
    /// application and stops the start.
    virtual void PgnVerificarPermisos();
    /// Whether the worked-out rights let the user in at all.
    virtual bool accessAllowed(const brisel::rights::WorkedRights &worked) const { return worked.valid; }
    /// Applies the worked-out flags to the navigator, the selection, the report controls, the detail
    /// navigators and the group menus, and exports the five rights.
    virtual void PEjePerm(const brisel::rights::Flags &flags);
    /// The detail navigators under `root` (exactly TBNavegador, not a subclass) with the four rights.
    virtual void SetDetailsPermissions(QWidget *root, const QString &modify, const QString &insert, const QString &del,
                                       const QString &query);
    virtual void AsignarServidor();
    virtual void InformacionBDE(const QString &engine, const QString &database, const QString &server);
    /// The engine panel's colour for `engine`; invalid keeps the default.
    virtual QColor engineColour(const QString &engine) const;
    /// The form's own steps after the engine line (company, selection, tools, language ...).
    virtual void runFormSteps(const brisel::session::LoginResult &result) = 0;
    virtual void SetupControlesFoma();
    virtual void SetupLogTransacciones();
    virtual void ActualizarBitMapNota();
    /// The field structure of the master query for group updates (Lista).
    virtual void PLsGn_GenerarEstructura();
    /// The company's language, then the form and the application's data modules translated; the texts
    /// stay as designed when the language cannot be had.
    virtual void IniciarIdioma();

    // ---- handlers
    virtual void AfterOpenMaestro(brisel::DataSet &DataSet);
    /// What the server's count counts ("*" counts every row).
    virtual QString countedColumn() const { return QStringLiteral("*"); }
    virtual void BeforeDeleteMaestro(brisel::DataSet &DataSet);
    virtual void BeforeEditMaestro(brisel::DataSet &DataSet);
    virtual void BeforeInsertMaestro(brisel::DataSet &DataSet);
    /// A change of record (not of a field) in the master data source.
    virtual void dtsFrmDataChange(brisel::Field *Field);
    /// The hook every print control passes through: pending-changes check, then the kept handler.
    virtual void EventoClickReportes(QObject *Sender);
    virtual void NotasBriselClick();
    virtual void FormClose();
    /// On close of a started session, before the server is told (grid colours, say).
    virtual void sessionEnds() {}
    virtual void MostrarAyuda();
    /// The suite's task window (a native window id); 0 when none.
    virtual quintptr taskWindow() const = 0;
    void ObjectMouseEnter(QObject *Sender);
    void ObjectMouseLeave(QObject *Sender);
    /// Adds the hint-panel mouse handlers to a control.
    void watchHint(QObject *control);

    /// The master query: the dataset of DBQbe1 (else of dtsFrm).
    brisel::DataSet *masterQuery() const;
    /// The master query and the dataset of dtsFrm in front of the detail datasets.
    QList<brisel::DataSet *> pendingChangesDataSets() const override;
    /// The log-in result of this start.
    const brisel::session::LoginResult &loginResult() const { return m_login.result; }
    int loginStatus() const { return m_login.status; }
    /// The count of the master query's full result, asked from the server.
    qint64 countOnServer(brisel::ClientDataSet &query);

    /// The program's session globals.
    const brisel::master::MasterGlobals &globals() const { return m_g; }
    /// What the export and tool pieces read from the form, as both forms wire it
    /// (MaestroBaseHerramientas.cpp); a form adds its differences before it builds the pieces.
    brisel::master::ExportSite exportSite();
    brisel::master::ToolsSite toolsSite();
    /// The form's client area: the top strip goes in first (insertAt 0), then the views, the audit
    /// panel and the status bar follow.
    QVBoxLayout *clientLayout() const { return m_clientLayout; }
    QWidget *clientArea() const;
    /// The grid (0) and the record view (1).
    QStackedWidget *views() const { return m_views; }
    const QString &idleHint() const { return m_idleHint; }
    /// The owner tag of the guards in the master query's events: not the form's address, which the
    /// derived form may use for its own handlers.
    const void *guardTag() const { return &m_guardTag; }
    bool guardsInstalled() const { return m_handlersInstalled; }

    /// The folder of the screen's saved selections (filled by the first listing or run).
    virtual QString &selectionsFolder() = 0;
    /// A saved selection of the screen: its conditions and its order.
    struct SavedSelection {
        QList<brisel::selection::SavedEntry> entries;
        QStringList order;
    };
    /// Reads saved selection `caption` from the screen's folder. Throws IOError for a name that is not
    /// valid and for a file that is missing, a link or too large.
    SavedSelection readSavedSelection(const QString &caption);
    /// The master query's selectable fields: a query whose fields are not known yet is asked for none
    /// of its rows.
    static QList<brisel::selection::SelectionField> learnFields(SClientDataSet &cds);

    /// Helpers for the forms' own building.
    static QToolButton *speedButton(QWidget *parent, const char *name, const QString &hint, const QString &text);
    static QLabel *panel(QWidget *parent, const char *name, int minimumWidth);
    static QAction *menuItem(QMenu *menu, const char *name, const QString &caption);
    static QAction *menuSeparator(QMenu *menu, const char *name);
    static void resetScreenCursor();

private:
    void buildForm();
    // The steps of buildForm, in the order the form shows them from the top; each widget step adds
    // its strip or panel to the client layout.
    void buildDataComponents();
    void buildMenus();
    void buildToolControls(QWidget *central);
    void buildViews(QWidget *central);
    void buildAuditPanel(QWidget *central);
    void buildStatusStrip(QWidget *central);
    void runStart();
    /// The company and the letter's position as the log-in's copy of the rights string holds them.
    void takeServerRights();
    void updateAuditorControls();
    void keepPrintClick(QObject *control, ClickHandler &slot);

    const brisel::master::MasterGlobals &m_g;
    char m_guardTag = 0;
    brisel::session::LoginOutcome m_login;
    bool m_startTried = false;
    bool m_sessionStarted = false;
    bool m_startRefused = false;
    bool m_handlersInstalled = false;
    bool m_exceptionHandlerInstalled = false;
    std::function<void(const std::exception &)> m_previousExceptionHandler;
    QPointer<QObject> m_guardedQuery;
    /// Where the closed audit-date panel waits (a form's hidden tool panel; not owned).
    QPointer<QWidget> m_dateFilterParking;
    QVBoxLayout *m_clientLayout = nullptr;
    QStackedWidget *m_views = nullptr;
    QHash<QObject *, ClickHandler> m_printClicks;
    QString m_idleHint;
};
