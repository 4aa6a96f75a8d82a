/*
 * A master form whose working company is the launch company for the whole session. It defines the
 * program-wide launch values and session flags, builds the top strip of navigator, tool buttons
 * and selection controls, and wires the menu actions to their handlers. After login, runFormSteps
 * runs the set-up in a fixed order with translation last. VerificarEmpresa ends the program when
 * the launch company is not one of the user's, and sessionEnds offers to save changed grid
 * colours. The globals gStSqlOrig, gBoParametro and gBoUsuaAudi set here steer SetupQBE and the
 * selection handlers.
 */
#include "ancestors/master_nocompany/MaestroSinEmpresa.h"

#include "ancestors/framework/datamodule/DataModule.h"
#include "ancestors/framework/master/MasterIcons.h"
#include "ancestors/framework/master/MasterTools.h"
#include "ancestors/framework/master/ToolStripLayout.h"
#include "ancestors/framework/session/ModuleHelp.h"
#include "components/controls/BNavegador.h"
#include "components/controls/BNivel.h"
#include "components/controls/BNotas.h"
#include "components/controls/BPField.h"
#include "components/controls/BPQuery.h"
#include "components/controls/BSDBQbe.h"
#include "components/controls/BriselDBgrid.h"
#include "components/controls/BsDivPol.h"
#include "components/controls/BsFecha.h"
#include "components/controls/BsHora.h"
#include "components/data/BDatasetLog.h"
#include "components/data/BLngDefi.h"
#include "components/data/SClientDataSet.h"
#include "components/data/SDCOMConnection.h"
#include "components/data/SDataSource.h"
#include "components/documents/AdjButton.h"
#include "platform/core/ApplicationEnd.h"
#include "platform/core/ApplicationException.h"
#include "platform/core/Component.h"
#include "platform/core/Dialogs.h"
#include "platform/core/Exceptions.h"
#include "platform/core/FormatSettings.h"
#include "platform/core/HostInfo.h"
#include "platform/core/RegistryStore.h"
#include "platform/core/Session.h"
#include "platform/data/Field.h"
#include "platform/sql/SqlStatement.h"
#include "platform/sql/SqlText.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QScrollArea>
#include <QShowEvent>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>
#include <new>
#include <typeinfo>

using namespace brisel;

// ---- launch values and session state --------------------------------------------------------------

QString gStParUsu, gStParPas, gStParEmp, gStParSrv, gStParHpv, gStAliasCnx, gStProtocolo;
QString gStServerGUID, gStServerName, gStServerGUIDNet, gStServerNameNet, gStPublicKeyToken;
QString gStNombProg, gStVersionCliente, gStFechaCliente;
quintptr gHandleTareas = 0;

QString gStCodiUsua, gStPassUsua, gStCodiUsuaSys, gStCodiEmpr, gStCodiEmprOrg, gStTipoUsuario;
qint16 gSmPosTipUs = 0;
QString gStDriver, gStNomDB, gStSrvDB, gStDirIP;
qint32 gInSessionID = 0;
QString gpStPerMod, gpStPerIns, gpStPerBor, gpStPerCon, gpStPerRep;
// gBoUsuaAudi makes the audit fields visible, gBoParametro sends SetupQBE to the hyperlink filter,
// and gBoCambioGrilla makes the close ask about grid colours.
bool gBoUsuaAudi = false, gBoParametro = false, gBoHipervinculo = false, gBoCambioGrilla = false;
QVariant ArrCopia;
// Set by SetupQBE from the selection button's data set. Saved selections and the audit-date filter
// are merged into this text, not into the current one.
QString gStSqlOrig;
TfrmMaestroSinEmpresa *frmMaestroSinEmpresa = nullptr;

QStringList gSlParams;
QString gStCampoLlave;
quint8 gByParametro = 0;
QDateTime gDtFecInic, gDtFecFina;

namespace {

// The grid's focus colour on this form (a BGR colour code).
constexpr ColorCode kGridFocusColour = 12615680;

} // namespace

// ---- creation --------------------------------------------------------------------------------------

TfrmMaestroSinEmpresa::TfrmMaestroSinEmpresa(QWidget *parent) : TFrmMaestroBase(master::programGlobals(), parent)
{
    buildForm();
    buildTools();
    GnNrmseFormCreate();
}

TfrmMaestroSinEmpresa::~TfrmMaestroSinEmpresa()
{
    // The global is cleared only when it points at this form, so a pointer to another instance
    // stays.
    if (frmMaestroSinEmpresa == this)
        frmMaestroSinEmpresa = nullptr;
    ListaBeforePost.clear();
}

void TfrmMaestroSinEmpresa::buildForm()
{
    DBQbe1->setPermiteFiltro(false);
    Copiar1->setText(QStringLiteral("Copiar Registro"));
    Cortar1->setText(QStringLiteral("Cortar Registro")); // no handler on this form
    Pegar1->setText(QStringLiteral("Pegar Registro"));
    Ayuda1->setShortcut(QKeySequence(Qt::Key_F1));
    zzz1->setShortcut(QKeySequence(Qt::Key_F12));
    AcercadeBrisel1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_K));

    // The top strip: the menu panel takes the width, the image panel 185 pixels at the right.
    QWidget *central = clientArea();
    GridPanel2 = new QFrame(central);
    GridPanel2->setObjectName(QStringLiteral("GridPanel2"));
    auto *grid = new QGridLayout(GridPanel2);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(0);
    PnlMenu = new QFrame(GridPanel2);
    PnlMenu->setObjectName(QStringLiteral("PnlMenu"));
    PnlImagen = new QFrame(GridPanel2);
    PnlImagen->setObjectName(QStringLiteral("PnlImagen"));
    PnlImagen->setFixedWidth(185);
    grid->addWidget(PnlMenu, 0, 0);
    grid->addWidget(PnlImagen, 0, 1);
    grid->setColumnStretch(0, 1);

    // The tools wrap into a further row where the window is too narrow for them all.
    auto *tools = new master::ToolStripLayout(PnlMenu);
    tools->setContentsMargins(0, 0, 0, 0);
    tools->setSpacing(2);
    DBNFrm = new TBNavegador(PnlMenu);
    DBNFrm->setObjectName(QStringLiteral("DBNFrm"));
    DBNFrm->setVisibleButtons(buttonSetOf({nbFirst, nbPrior, nbNext, nbLast, nbInsert, nbDelete, nbEdit, nbPost, nbCancel}));
    DBNFrm->setHints({QStringLiteral("Primero"), QStringLiteral("Anterior"), QStringLiteral("Siguiente"), QStringLiteral("Ultimo"),
                      QStringLiteral("Nuevo"), QStringLiteral("Borrar"), QStringLiteral("Editar"), QStringLiteral("Aplicar"),
                      QStringLiteral("Descartar"), QStringLiteral("Refrescar")});
    DBNFrm->setDataSource(dtsFrm);
    SpeedButton2 = speedButton(PnlMenu, "SpeedButton2", QStringLiteral("Copiar Registro"), QStringLiteral("C"));
    SpeedButton4 = speedButton(PnlMenu, "SpeedButton4", QStringLiteral("Pegar Registro"), QStringLiteral("V"));
    SpeedButton2->setIcon(brisel::master::toolIcon(QStringLiteral("copiar")));
    SpeedButton4->setIcon(brisel::master::toolIcon(QStringLiteral("pegar")));
    tools->addWidget(BNvgdrFrm);
    tools->addWidget(DBNFrm);
    tools->addSpacing(6);
    // The strip keeps this order, left to right, and wraps as the layout needs.
    for (QWidget *w : std::initializer_list<QWidget *>{DBQbe1, NotasBrisel, SpeedButton1, SpeedButton2, SpeedButton4, spbPreview,
                                                       spbReporte, SpdBttnCorreo, SpdBttnReportes, SpdBttnGraph, SpBAyuda,
                                                       SpExportaExcel, spAccessExport})
        tools->addWidget(w);
    // The saved selections and the audit-date filter; the closed date panel waits hidden on PnlMenu.
    buildSelectionStrip(tools, tools->indexOf(spAccessExport) + 1, PnlMenu);

    auto *imageRow = new QHBoxLayout(PnlImagen);
    imageRow->setContentsMargins(0, 0, 0, 0);
    imageRow->addStretch();
    imageRow->addWidget(ImgBrisel);
    clientLayout()->insertWidget(0, GridPanel2);

    // The grid has no pop-up here: PpMGrilla is built for a derived screen to attach.
    DBGFrm->setColorFoco(kGridFocusColour);
    dbrgAuditor->setProperty("Values", QStringList{QStringLiteral("A"), QStringLiteral("M"), QStringLiteral("T"), QString()});

    // The form and the table toggle without re-aligning them.
    const auto toggleView = [this] { views()->setCurrentIndex(views()->currentIndex() == 0 ? 1 : 0); };
    connect(SpeedButton1, &QToolButton::clicked, this, toggleView);
    // The handlers below go through guardedSlot; the view toggle above is connected directly.
    connect(QBE1, &QAction::triggered, this, guardedSlot([this] { MenuItem11Click(); }));
    connect(Copiar1, &QAction::triggered, this, guardedSlot([this] { Copiar1Click(); }));
    connect(Pegar1, &QAction::triggered, this, guardedSlot([this] { Pegar1Click(); }));
    connect(SpeedButton2, &QToolButton::clicked, this, guardedSlot([this] { Copiar1Click(); }));
    connect(SpeedButton4, &QToolButton::clicked, this, guardedSlot([this] { Pegar1Click(); }));
    connect(Ayuda1, &QAction::triggered, this, guardedSlot([this] { Ayuda1Click(); }));
    // zzz1 (F12) opens the desktop calculator through dddd1Click.
    connect(zzz1, &QAction::triggered, this, guardedSlot([this] { dddd1Click(); }));
    connect(LogRegistro1, &QAction::triggered, this, guardedSlot([this] { LogRegistro1Click(); }));
    connect(LogGeneral1, &QAction::triggered, this, guardedSlot([this] { LogGeneral1Click(); }));
    connect(LogRegistro2, &QAction::triggered, this, guardedSlot([this] { LogRegistro2Click(); }));
    connect(LogGeneral2, &QAction::triggered, this, guardedSlot([this] { LogGeneral2Click(); }));
}

void TfrmMaestroSinEmpresa::GnNrmseFormCreate()
{
    // The run-time translator is the only run-time component: no parameters menu on this form.
    auto *translator = new TBLngDefi(this);
    translator->setObjectName(QString::fromLatin1(kRuntimeTranslatorName));
    // Add reserves a slot in the run-time component list, and setItems then fills it with the
    // translator.
    const int slot = gRntmComps()->Add();
    gRntmComps()->setItems(slot, translator);
    createDtsLogsDeta(gStCodiUsua);
}

// ---- session start -----------------------------------------------------------------------------------

void TfrmMaestroSinEmpresa::loggedIn(const session::LoginResult &)
{
    // The before-post list starts empty on each login.
    ListaBeforePost.clear();
}

void TfrmMaestroSinEmpresa::runFormSteps(const session::LoginResult &r)
{
    // 8
    AdicionarFiltros();
    // Reset before the set-up, so only grid colour changes made after this point make the close
    // ask.
    gBoCambioGrilla = false;
    // The date format is set before SetupQBE, which may apply a hyperlink filter parsed with the
    // selection button's format.
    FormatoFechaQBE(r.dateFormat());
    SetupQBE();
    SetupBeforePost();
    SetupControlesFoma();
    SetupLogTransacciones();
    ActualizarBitMapNota();
    AdicionarImagenes();
    AnadirHerramientas();
    PLsGn_GenerarEstructura();
    InsertarItemTareas();
    // 9
    gInSessionID = r.sessionId();
    // The thread count is asked of the login result only when its upper bound exceeds 13. At 13 or
    // less the current gSmCantHilos stays.
    gSmCantHilos = r.upperBound() > 13 ? r.threadCount(gSmCantHilos) : gSmCantHilos;
    // 10
    CdsGnEmpre->close();
    CdsGnEmpre->params().paramByName(QStringLiteral("PSM_COD_EMPR")).value = QVariant::fromValue(workingCompany());
    CdsGnEmpre->open();
    // 11: last, so that every caption set above is translated too
    IniciarIdioma();
}

void TfrmMaestroSinEmpresa::takeLaunchCompany(const QString &company)
{
    // The launch company is the working company for the whole session.
    setWorkingCompany(qint16(company.trimmed().toInt()));
}

void TfrmMaestroSinEmpresa::SetupEventosForma()
{
    // Checked before the base set-up runs, so a form whose selection button has no query fails at
    // once.
    if (!DBQbe1->Dataset())
        throw Exception(QStringLiteral("No ha asignado la Consulta al componente QBE."));
    TFrmMaestroBase::SetupEventosForma();
}

void TfrmMaestroSinEmpresa::VerificarEmpresa()
{
    // The company of the launch rights string is the session's: it must be one the user has a right to.
    const session::LoginResult &r = loginResult();
    bool known = false;
    bool ok = false;
    const int launch = gStCodiEmpr.trimmed().toInt(&ok);
    // Codes are compared as numbers, so " 07" matches a launch company "7". A launch company that
    // is not a number, or a login without companies, also counts as unknown; the program then
    // shows the error, ends and aborts.
    if (ok && r.hasCompanies()) {
        for (const QString &code : r.companyCodes()) {
            bool codeOk = false;
            if (code.trimmed().toInt(&codeOk) == launch && codeOk) {
                known = true;
                break;
            }
        }
    }
    if (known)
        return;
    MessageBox(QStringLiteral("El Usuario \"") + gStCodiUsua + QStringLiteral("\" no tiene permisos para la(s) empresa(s) del sistema."),
               applicationTitle(), MB_OK | MB_ICONERROR);
    endApplication();
    brisel::abort();
}

bool TfrmMaestroSinEmpresa::accessAllowed(const rights::WorkedRights &worked) const
{
    // Both a user code and valid worked rights are needed; the company plays no part here.
    return !gStCodiUsua.isEmpty() && worked.valid;
}

void TfrmMaestroSinEmpresa::AsignarServidor()
{
    TFrmMaestroBase::AsignarServidor();
    // Every attachment button at any depth under the form gets the working company, after the base
    // has assigned the server.
    for (TAdjButton *a : findChildren<TAdjButton *>())
        a->setEmpresa(int(workingCompany()));
}

QColor TfrmMaestroSinEmpresa::engineColour(const QString &engine) const
{
    // This form names the PostgreSQL engine "POSTGRESQL": a server that says "PG" keeps the default.
    if (engine == QLatin1String("POSTGRESQL"))
        return Qt::green;
    return TFrmMaestroBase::engineColour(engine);
}

// ---- selection set-up, audit trail, notes ----------------------------------------------------------

void TfrmMaestroSinEmpresa::FormatoFechaQBE(const QString &format)
{
    // Unlike the company master form, only this form's own selection buttons get the format, and
    // the desktop-settings update is left as it was. An empty format changes nothing.
    if (format.isEmpty())
        return;
    QDate built = QDate::fromString(gStFechaCliente.trimmed(), formatSettings().shortDateFormat.toQt());
    if (!built.isValid())
        built = QDate::fromString(gStFechaCliente.trimmed(), Qt::ISODate);
    formatSettings().shortDateFormat = format;
    if (built.isValid())
        gStFechaCliente = built.toString(formatSettings().shortDateFormat.toQt());
    for (TBSDBQbe *q : findChildren<TBSDBQbe *>())
        q->setFormatoFecha(format);
}

void TfrmMaestroSinEmpresa::SetupQBE()
{
    DBQbe1->Inicializar(gBoUsuaAudi);
    if (auto *cds = dynamic_cast<SClientDataSet *>(DBQbe1->Dataset()))
        gStSqlOrig = cds->commandText();
    // The flag makes the chaining happen once, so repeated calls do not wrap the handler again and
    // run DBQbe1Click several times per click.
    if (!m_qbeClickChained) {
        m_qbeClickChained = true;
        // The handler already set on the button runs first, then DBQbe1Click.
        DBQbe1->setOnClick([this, kept = DBQbe1->OnClick()] {
            if (kept)
                kept();
            DBQbe1Click();
        });
    }
    // With a hyperlink filter the columns are left as they are and the query is not emptied,
    // because AplicarHipervinculo opens it on the filter.
    if (gBoParametro) {
        AplicarHipervinculo();
        return;
    }
    pFiltrarColumnas();
    // The query opens with a condition that matches nothing, so no rows load until a selection is
    // made. A non-zero tag on the button picks the AND form, zero the WHERE form.
    DBQbe1->Kquery(tagOf(DBQbe1) != 0 ? QStringLiteral(" AND 1=0") : QStringLiteral(" WHERE 1=0"));
}

void TfrmMaestroSinEmpresa::SetupControlesFoma()
{
    TFrmMaestroBase::SetupControlesFoma();
    pnlPrograma->setText(gStNombProg);
}

// ---- operations for derived forms -------------------------------------------------------------------

void TfrmMaestroSinEmpresa::InsertarItemTareas()
{
    // The item is built once; later calls leave the menu as it is.
    if (MnuAdmonTareas)
        return;
    // It hangs under Correo1 with Alt+Q.
    MnuAdmonTareas = menuItem(Correo1, "MnuAdmonTareas", QStringLiteral("Administrador de Tareas"));
    MnuAdmonTareas->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Q));
    connect(MnuAdmonTareas, &QAction::triggered, this, guardedSlot([this] { MostrarAdmonTareas(); }));
}

void TfrmMaestroSinEmpresa::Ayuda1Click()
{
    help::showModuleHelp(gStNombProg);
}

void TfrmMaestroSinEmpresa::dddd1Click()
{
    // The desktop's calculator (the suite's setting, else the first one installed).
    m_tools->zzz1Click();
}

void TfrmMaestroSinEmpresa::MenuItem11Click()
{
    // The QBE1 menu item behaves as a click on the selection button.
    DBQbe1->Click();
}

// ---- close ----------------------------------------------------------------------------------------------

void TfrmMaestroSinEmpresa::sessionEnds()
{
    // Changed grid colours are offered for keeping; the close goes on whatever the answer or a
    // failure to write them.
    try {
        // The question is asked only when grid colours changed, and the colours are saved only on
        // Yes.
        if (gBoCambioGrilla
            && MessageBox(QStringLiteral("Desea Guardar La Nueva Configuración de Colores de La Grilla"), applicationTitle(),
                          MB_YESNO | MB_ICONQUESTION)
                   == DialogResult::Yes)
            m_tools->GuardarColoresGrilla();
    } catch (...) {
    }
}
