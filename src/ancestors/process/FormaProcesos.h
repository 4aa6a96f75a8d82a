#pragma once
// The process form: the ancestor of the screens that run one process of a module for one chosen
// company. A module program sets the launch values (FormaProcesosGlobals.h), creates its screen (a
// class derived from this one) and shows it; the first showing runs the session start (launch values,
// log-in, hand-off, user check, rights, servers of the components, engine line, company list and the
// first company change). The process itself is the derived screen's: it puts its controls into
// contentArea() (or a .ui there), binds BitBtnAcepta's click and drives ProgressBar1.
//
// With a parent the form is a child that fills the parent's client area; without one it is an
// ordinary window. The components are the form's children under their fixed names.
#include "ancestors/framework/base/BeforePost.h"
#include "ancestors/framework/base/CliAncestro.h"
#include "ancestors/framework/datamodule/Consecutivos.h"
#include "ancestors/framework/session/SessionStart.h"
#include "ancestors/process/FormaProcesosGlobals.h"
#include "ancestors/process/ProcessRights.h"
#include "components/controls/BNavegador.h"
#include "platform/appserver/SiblingLibraries.h"
#include "platform/data/DataSetEvent.h"

#include <QList>
#include <QPointer>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>

class QAction;
class QFrame;
class QLabel;
class QMenu;
class QMenuBar;
class QProgressBar;
class QPushButton;
class QScrollArea;
class SClientDataSet;
class SDataSource;
class SDCOMConnection;
class TBNotas;
class TBSDBQbe;
class TBsCmbCodigo;
class TPBJustOne;

namespace brisel {
class Field;
namespace report {
class Report;
}
} // namespace brisel

class TFrmFormaProcesos : public TFrmCliAncestro {
    Q_OBJECT

public:
    explicit TFrmFormaProcesos(QWidget *parent = nullptr);
    ~TFrmFormaProcesos() override;
    Q_DISABLE_COPY(TFrmFormaProcesos)

    /// Whether forms made from now on carry the single-instance guard (on by default; test programs that
    /// make many forms switch it off).
    static void setSingleInstanceGuard(bool on);

    /// The scroll box's content widget: a derived screen's own controls (or its .ui) go here.
    QWidget *contentArea() const;
    /// The name notes key on: the objectName when set, else the class name without its leading "T".
    QString componentName() const;

    // ---- the session start
    /// True once the session start has run to its end (a refused start leaves it false).
    bool sessionStarted() const { return m_sessionStarted; }
    /// True when the start did not finish: only help and closing are left and the server session is ended.
    bool startRefused() const { return m_startRefused; }
    /// True once the start has been tried; it runs once per instance.
    bool sessionStartTried() const { return m_startTried; }
    /// Runs the session start now (the first showing does it by itself); later calls do nothing.
    /// A start that does not finish is refused (refuseStart()) before its exception propagates.
    void FormCreate();

    // ---- published handlers
    void cmbEmpresaChange();
    void PgnVerificarPermisos();
    void PEjePerm();
    void MnuIGnTalflClick();
    void BitBtnAyudaClick();
    void BitBtnCancelaClick();
    void ImgBriselClick();
    void NotasBriselClick();
    void MostrarAdmonTareas();
    void MostrarAyuda();
    void ObjectMouseEnter(QObject *Sender);
    void ObjectMouseLeave(QObject *Sender);
    void FormResize();
    void FormClose();
    void AppException(const std::exception &E);
    static QString exceptionKind(const std::exception &E);

    // ---- for derived screens
    void CargarEmpresa(const QStringList &codes, const QStringList &names);
    /// Colours PD, pnlUsuario, pnlPrograma and pnlEmpresa (the working company against the start one).
    void DibujarPanels(const QColor &colour);
    /// Without a dataset on DtsFrm, or with a closed one, they refuse before the file dialog.
    void Texto1Click();
    void XML1Click();
    /// 1 text, 2 XML; anything else does nothing. Writes DtsFrm's dataset (nothing without one); a
    /// closed one is refused ("No ha seleccionado registros para Exportar.").
    void ExportarCDS(qint16 pSmOpcion, const QString &pStArchivo);
    /// Throws the refusal of an export with nothing to write.
    void refuseNothingToExport() const;
    bool PGFILTRARCOPIA(const brisel::Field &pFdCampo) const;
    void SetChkSimulacion(QObject *check) { Q_UNUSED(check); }
    void CambiarAltura(int Alto);
    void CambiarTamano(int Alto, int Ancho);
    int ExecRemoteFunction(const QString &FunctionName, const QVariant &pDataIn, QVariant &pDataOut, QString &pStError);
    /// Document numbering over the server's numbering functions. Leer_Consecutivo gives the current
    /// number of a numbered document and reserves it for this session (-1 not found or error, 0 not
    /// numbered, -3 no value for the period, -2 above its maximum); Actualizar_Consecutivo confirms it
    /// and advances the sequence. A number counts as issued only once confirmed. While another user
    /// holds the number a read waits a few seconds for it; still held, the read answers -4 and a
    /// confirm false (at once), and both say so. Other errors show nothing, their text goes to the SQL
    /// debug log when it is open.
    qint32 Leer_Consecutivo(quint16 Empresa, quint16 Documento, const QDateTime &Fecha);
    bool Actualizar_Consecutivo(quint16 Empresa, quint16 Documento, const QDateTime &Fecha);
    /// Each report gets TvRptPreview as its preview hook.
    void TvAsignarRptPreview(const QList<brisel::report::Report *> &reports);
    /// A preview window of a report: only the close button in its title bar, the application title as caption.
    void TvRptPreview(brisel::report::Report &report, QWidget *preview);
    /// Runs the kept BeforePost handler of the entry for `DataSet` (nothing without an entry).
    void BeforePostMaestro(brisel::DataSet &DataSet);
    void EstablecerLogoCompania() {}
    /// Reads the debug-log path setting and keeps nothing.
    void SetupDepuracionSQL();
    bool AbrirRegistroPrograma(const QString &program) { Q_UNUSED(program); return false; }
    void BorrarRegistroPrograma(const QString &program) { Q_UNUSED(program); }

    // ---- components (names are part of the interface)
    TPBJustOne *PBJustOne1 = nullptr;
    QMenuBar *MnMnuPrincipal;
    QMenu *ExportarDatos1;
    QAction *Texto1, *XML1;
    QAction *Vacio01;
    QMenu *MnuParametros;
    QAction *MnuIGnTalfl;
    SClientDataSet *CdsTemporal;
    SClientDataSet *QryGnUempr;
    SDCOMConnection *DCOMCnction;
    SDataSource *DtsFrm;
    QWidget *PnlFrmPrncpal, *Panel2;
    QScrollArea *ScBFrm;
    QFrame *PnlOkCancel;
    TBSDBQbe *BSDBQbe1;
    QPushButton *BitBtnAyuda, *BitBtnAcepta, *BitBtnCancela;
    QFrame *Panel3;
    QProgressBar *ProgressBar1;
    QFrame *PnlStatus;
    QLabel *PD, *pnlEmpresa, *dbtEmpresa, *pnlUsuario, *pnlPrograma, *PnlMotor;
    QWidget *GridPanel1, *PnlMenu;
    TBNotas *NotasBrisel;
    TBsCmbCodigo *cmbEmpresa;
    QFrame *PnlBrisel;
    QLabel *ImgBrisel;
    SClientDataSet *CdsGnEmpre;
    SDataSource *DtsGnEmpre;

    // ---- fields
    QString gStSvrVersion, gStSvrDate;
    brisel::SiblingLibrary gHBSvError{QStringLiteral("BSvError")};
    bool gBoTraza = false;
    quint32 gWrTamano = 0;
    QString gStMaquina;
    QList<std::shared_ptr<TBeforePost>> ListaBeforePost;
    qint16 gSmCantHilos = 1;
    /// The rights as read at start.
    const brisel::process::ProcessRights &rights() const { return m_rights; }
    /// The credit line PD shows when no hint is shown.
    static QString creditLine();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

    // ---- steps of the start
    void GnProceFormCreate();
    virtual void AsignarIconos();
    virtual void pLeerParametros();
    virtual bool VerificarUsuario(const QString &message, bool blocked);
    virtual void AsignarServidor();
    virtual void InformacionBDE(const QString &engine, const QString &database, const QString &server);
    virtual void SetupEmpresaDefault();
    virtual void FormatoFechaQBE(const QString &format);
    virtual void SetupQBE();
    virtual void IniciarIdioma();
    virtual void ActualizarBitMapNota();
    void watchHint(QObject *control);

    const brisel::session::LoginResult &loginResult() const { return m_login.result; }
    int loginStatus() const { return m_login.status; }
    /// The selection's dataset and the dataset of DtsFrm in front of the detail datasets.
    QList<brisel::DataSet *> pendingChangesDataSets() const override;

    /// Leaves the form with only help and closing (every control and menu item that reads or writes data
    /// off, the rights cleared) and ends the log-in's session. Once.
    void refuseStart();

private:
    void runStart();
    void buildForm();
    void loadVariableFlags();
    void applyHyperlinkFilter();

    brisel::session::LoginOutcome m_login;
    brisel::process::ProcessRights m_rights;
    bool m_startTried = false;
    bool m_sessionStarted = false;
    bool m_startRefused = false;
    bool m_exceptionHandlerInstalled = false;
    bool m_qbeClickChained = false;
    std::function<void(const std::exception &)> m_previousExceptionHandler;
    QPointer<QWidget> m_parentWatched;
    /// The form's numbering, kept between a read and its confirm: the confirm names the number read.
    brisel::DocumentNumbering &numbering();
    std::optional<brisel::DocumentNumbering> m_numbering;
};
