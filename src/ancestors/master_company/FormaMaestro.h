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
#include "ancestors/framework/CliAncestro.h"
#include "ancestors/framework/SessionStart.h"
#include "ancestors/master_company/FormaMaestroGlobals.h"
#include "ancestors/master_company/FormaMaestroRights.h"
#include "platform/appserver/SiblingLibraries.h"
#include "platform/data/DataSetEvent.h"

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
class QToolButton;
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

/// A dataset whose ACT_HORA is stamped with the server's time before it is posted, and the BeforePost
/// handler it had (copied when the entry is made; empty when it had none).
class TBeforePost {
public:
    explicit TBeforePost(brisel::DataSet *dataSet);
    brisel::DataSet *FDataset = nullptr;
    brisel::DataSetEvent FEvent;
};

class TfrmFormaMaestro : public TFrmCliAncestro {
    Q_OBJECT
    Q_PROPERTY(bool TrazaActiva READ TrazaActiva WRITE setTrazaActiva)
    Q_PROPERTY(QVariant CasCont READ CasCont WRITE setCasCont)

public:
    explicit TfrmFormaMaestro(QWidget *parent = nullptr);
    ~TfrmFormaMaestro() override;
    Q_DISABLE_COPY(TfrmFormaMaestro)

    /// The name notes and saved selections key on: the objectName when set, else the class name without
    /// its leading "T".
    QString componentName() const;
    /// The record view's content widget: a derived screen's own controls (or its .ui) go here.
    QWidget *contentArea() const;

    bool TrazaActiva() const { return gBoTraza; }
    void setTrazaActiva(bool on) { gBoTraza = on; }
    /// Reads as unassigned: its accessors keep nothing.
    QVariant CasCont() const { return {}; }
    void setCasCont(const QVariant &) {}

    // ---- the session start
    /// True once the session start has run to its end (a failed or refused start leaves it false).
    bool sessionStarted() const { return m_sessionStarted; }
    /// True once the session start has been tried on this instance (it runs once).
    bool sessionStartTried() const { return m_startTried; }
    /// Runs the session start now (the first showing does it by itself); once per instance, later calls
    /// do nothing, also after a failed start. Exceptions propagate.
    void FormCreate();

    // ---- operations for derived forms
    int ExecRemoteFunction(const QString &FunctionName, const QVariant &pDataIn, QVariant &pDataOut, QString &pStError);
    void CambiarAltura(int Alto);
    void CambiarTamano(int Alto, int Ancho);
    /// True when the master query reads one table: between FROM and WHERE no comma, and no JOIN at all.
    bool ValidarTabla() const;
    /// Writes `value` as the string "VINCULOS" under the product key of the current user.
    void CrearRegistroPrograma(const QString &value);
    /// Restores and focuses the suite's task window (gHandleTareas); X11 only.
    void MostrarAdmonTareas();
    void BorrarRegistroPrograma() {}
    void AbrirRegistroPrograma() {}
    void EstablecerLogoCompania() {}
    void SetupDepuracionSQL() {}
    void InsertarItemTareas() {}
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
    TBsCmbCodigo *cmbEmpresa;
    TBDatasetLog *BDtstLgFrm;
    QFrame *PnlStatus;
    QLabel *Panel4, *PD, *pnlEmpresa, *dbtEmpresa, *pnlUsuario, *pnlPrograma, *pnlMotor;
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
    /// The grid's pop-up menu; the start adds one item per column title after a separator.
    QMenu *PpMGrilla;

    // ---- fields
    brisel::SiblingLibrary gHBSvrGrafica{QStringLiteral("BSvrGrafica")};
    brisel::SiblingLibrary gHBSvCorreo{QStringLiteral("BSvCorreo")};
    brisel::SiblingLibrary gHBSvError{QStringLiteral("BSvError")};
    brisel::SiblingLibrary gHBSvManRepo{QStringLiteral("BSvManRepo")};
    brisel::SiblingLibrary gHBSvUpdate{QStringLiteral("bsvsrlocal")};
    QString gStSvrVersion, gStSvrDate;
    bool gBoTraza = false;
    QVariant FWFCodEmpl, FCasCont;
    bool gBoCopyPaste = false;
    bool gBoActivarSound = false;
    quint32 gWrTamano = 0;
    QString gStMaquina;
    /// Field descriptors of the master query, built by the group update form.
    QList<QObject *> Lista;
    QList<std::shared_ptr<TBeforePost>> ListaBeforePost;
    bool Bandera = false;
    int BtnNavigator = 0;
    TgArScrollNotas gArScrollNotas;
    QLineEdit *EdtFecIfil = nullptr, *EdtFecFfil = nullptr;
    QToolButton *SpFecFiltr = nullptr;
    QObject *ImageList1 = nullptr;
    qint16 gSmCantHilos = 1;
    QString gStSqlExcel;
    SClientDataSet *CdsExpExcel = nullptr;
    /// The master query's record count at its last opening (the server's count for large results).
    qint64 gInCantRegistros = 0;
    /// The working company's currency symbol.
    QString gStSimboloMoneda;

    // ---- the derived form's handlers kept when the guards and print hook take over (one set per form)
    brisel::DataSetEvent pO, pBeforeDele, pBeforeEdit, pBeforeInsert, pBeforePost;
    using ClickHandler = std::function<void(QObject *sender)>;
    ClickHandler gSpbPreviewClick, gSpbReporteClick, gImprimir3Click, gImprimir1Click, gPrepararPaginaClick;
    /// A print control's click as the derived form assigns it (kept by the start and run by the hook).
    void setPrintClick(QObject *control, ClickHandler handler);
    /// Shows the variable-flags dialog for the program's flags; nothing when it has none.
    void MnuIGnTalflClick();
    /// The notes button's own click handler of the derived form (runs after the pending-changes check).
    std::function<void()> NotasBriselOnClick;

    /// The application's exception handler this form installs: the kind letter by the exception's class
    /// ("R" resources, "D" database, "C" conversion, "X" any other) to the error library's PGnMostrarError.
    void AppException(const std::exception &E);
    /// The kind letter the error library gets for an exception.
    static QString exceptionKind(const std::exception &E);

    // ---- selection on the master form (FormaMaestroSeleccion.cpp)
    /// The alias of the main table in the master query's FROM list; empty when it has none.
    QString GetTableAlias() const;
    /// Takes the first condition of a hyperlink filter "AND field = value AND ...": `pStVari` the
    /// field (upper case), `pStValo` the value, both without blanks, UPPER, parentheses (and quotes
    /// in the value); `pCadena` keeps the rest from the next AND, or `pBoCade` becomes false.
    static void HallarVariyValor(QString &pCadena, bool &pBoCade, QString &pStVari, QString &pStValo);
    /// The selection button's click: no selection while the master query holds an edit.
    void DBQbe1Click();
    /// Opens the master query when closed (the auditor's columns come from the grid's own fields).
    void pFiltrarColumnas();
    /// Lists the screen's saved selections in PpFiltro (one item per ".vqd" file).
    void TBtnFiltroClick();
    /// Runs saved selection `caption` over the text of the last company change.
    void MyPopupHandler(const QString &caption);
    /// Runs the audit-date filter with the dates of EdtFecIfil and EdtFecFfil.
    void SpFecFiltrClick();
    /// The screen's saved selections.
    QMenu *PpFiltro = nullptr;
    /// The hyperlink filter (gStParHpv) over the master query, at start; a filter that does not parse
    /// leaves the screen empty with a message.
    void AplicarHipervinculo();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

    // ---- steps of the start, in order
    void GnNormaFormCreate();
    virtual void AsignarIconos();
    virtual void pLeerParametros();
    virtual void SetupEventosForma();
    virtual void VerificarUsuario(const QString &blockedMessage, bool blocked, bool unused);
    /// Rights from the server's copy of the rights string.
    virtual void PgnVerificarPermisos();
    /// Applies the worked-out flags to the navigator, the selection, the report controls, the detail
    /// navigators and the group menus, and exports the five rights.
    virtual void PEjePerm(const brisel::rights::Flags &flags);
    /// The detail navigators under `root` (exactly TBNavegador, not a subclass) with the four rights.
    virtual void SetDetailsPermissions(QWidget *root, const QString &modify, const QString &insert, const QString &del,
                                       const QString &query);
    virtual void AsignarServidor();
    virtual void InformacionBDE(const QString &engine, const QString &database, const QString &server);
    // with companies
    virtual void CargarEmpresa(const QString &codes, const QString &names);
    virtual void SetupEmpresaDefault();
    virtual void FormatoFechaQBE(const QString &format);
    virtual void SetupQBE();
    virtual void SetupBeforePost() {}
    virtual void SetupControlesFoma();
    virtual void SetupLogTransacciones();
    virtual void ActualizarBitMapNota();
    virtual void AdicionarImagenes();
    virtual void AnadirHerramientas();
    /// The field structure of the master query for group updates (Lista).
    virtual void PLsGn_GenerarEstructura();
    virtual void AdicionarColumnasGrilla();
    virtual void AdicionarFiltros();

    // ---- handlers
    /// The company change: working company, the company row, the master query emptied, the server told,
    /// the program's variable flags.
    virtual void cmbEmpresaChange();
    virtual void AfterOpenMaestro(brisel::DataSet &DataSet);
    virtual void BeforeDeleteMaestro(brisel::DataSet &DataSet);
    virtual void BeforeEditMaestro(brisel::DataSet &DataSet);
    virtual void BeforeInsertMaestro(brisel::DataSet &DataSet);
    /// A change of record (not of a field) in the master data source.
    virtual void dtsFrmDataChange(brisel::Field *Field);
    /// The grid's keys: without the insert right, Down (or Tab in the last column) on the last record is
    /// taken (true) so that no row is appended.
    virtual bool DBGFrmKeyDown(QKeyEvent *Key);
    /// A character typed into the grid: upper case for a field whose tag is 1 (true when it was replaced).
    virtual bool DBGFrmKeyPress(QObject *Target, QKeyEvent *Key);
    /// The hook every print control passes through: pending-changes check, then the kept handler.
    virtual void EventoClickReportes(QObject *Sender);
    virtual void NotasBriselClick();
    virtual void FormClose();
    virtual void MostrarAyuda();
    void ObjectMouseEnter(QObject *Sender);
    void ObjectMouseLeave(QObject *Sender);
    /// Adds the hint-panel mouse handlers to a control.
    void watchHint(QObject *control);

    /// The master query: the dataset of DBQbe1 (else of dtsFrm).
    brisel::DataSet *masterQuery() const;
    /// The log-in result of this start.
    const brisel::session::LoginResult &loginResult() const { return m_login.result; }
    int loginStatus() const { return m_login.status; }

private:
    bool m_qbeClickChained = false;
    void buildForm();
    void buildMenus();
    void updateAuditorControls();
    void loadVariableFlags();
    /// The count of the master query's full result, asked from the server.
    qint64 countOnServer(brisel::ClientDataSet &query);
    void keepPrintClick(QObject *control, ClickHandler &slot);

    /// The owner tag of the guards in the master query's events: not the form's address, which the
    /// derived form may use for its own handlers.
    const void *guardTag() const { return &m_guardTag; }

    char m_guardTag = 0;
    brisel::session::LoginOutcome m_login;
    bool m_startTried = false;
    bool m_sessionStarted = false;
    bool m_handlersInstalled = false;
    bool m_exceptionHandlerInstalled = false;
    std::function<void(const std::exception &)> m_previousExceptionHandler;
    QPointer<QObject> m_guardedQuery;
    QStackedWidget *m_views = nullptr;
    QHash<QObject *, ClickHandler> m_printClicks;
    QString m_idleHint;
};

extern "C" {
/// Creates frmFormaMaestro with the application as owner; on X11 the form stands over the host's
/// window `handle`.
void PFormCreate(quint32 handle);
}
