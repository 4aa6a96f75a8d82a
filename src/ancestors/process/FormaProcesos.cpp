/*
 * Builds and runs the process form: a window with export and parameter menus, a company list, a
 * notes button, an about image, a scroll area that holds the derived screen's controls over an
 * Accept and Selection button row, a progress bar and a status strip. The first non-spontaneous
 * showing runs the session start once: read the launch values, log in, check the user and the
 * rights, give the connection to the form's data controls, load the user's companies and select
 * one, which sets the working company on the server and loads its flags and language. A start that
 * throws or stops early is refused: rights are cleared, all but help, cancel and the image are
 * disabled, and the session ends. Closing settles typed changes first and then reports the exit to
 * the server; exports, document numbering and report preview hooks are offered to derived screens.
 */
#include "ancestors/process/FormaProcesos.h"

#include "ancestors/framework/datamodule/Consecutivos.h"
#include "ancestors/framework/exports/DataSetExport.h"
#include "ancestors/framework/dialogs/DlgTalflags.h"
#include "ancestors/framework/base/ExceptionKind.h"
#include "ancestors/framework/dialogs/FrmAcerca.h"
#include "ancestors/framework/dialogs/FrmDebugMsg.h"
#include "ancestors/framework/session/HyperlinkFilter.h"
#include "ancestors/framework/session/ModuleHelp.h"
#include "ancestors/framework/session/EngineLine.h"
#include "ancestors/framework/session/StartRefusal.h"
#include "components/controls/BNivel.h"
#include "components/controls/BNotas.h"
#include "components/controls/BPField.h"
#include "components/controls/BPQuery.h"
#include "components/controls/BSDBQbe.h"
#include "components/controls/BriselDBgrid.h"
#include "components/controls/BsCmbCodigo.h"
#include "components/controls/BsDivPol.h"
#include "components/controls/BsFecha.h"
#include "components/controls/BsHora.h"
#include "components/data/BLngDefi.h"
#include "components/data/PBJustOne.h"
#include "components/data/SClientDataSet.h"
#include "components/data/SDCOMConnection.h"
#include "components/data/SDataSource.h"
#include "platform/core/ApplicationEnd.h"
#include "platform/core/ApplicationException.h"
#include "platform/core/Clock.h"
#include "platform/core/Dialogs.h"
#include "platform/core/Exceptions.h"
#include "platform/core/FormatSettings.h"
#include "platform/core/HostInfo.h"
#include "platform/core/ProductFolders.h"
#include "platform/core/RegistryStore.h"
#include "platform/core/Session.h"
#include "platform/data/Field.h"
#include "platform/office/FileChooser.h"
#include "platform/report/ReportModel.h"
#include "platform/sql/SqlText.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QShowEvent>
#include <QVBoxLayout>
#include <QWindow>
#include <new>

using namespace brisel;

// ---- launch values and session state --------------------------------------------------------------

QString gStParUsu, gStParPas, gStParEmp, gStParSrv, gStParHpv, gStAliasCnx, gStProtocolo;
QString gStServerGUID, gStServerName, gStServerGUIDNet, gStServerNameNet, gStPublicKeyToken;
QString gStNombProg, gStVersionCliente, gStFechaCliente;
quintptr gHandleTareas = 0;

// Session state filled by pLeerParametros and runStart: gStCodiEmpr starts as the launch rights
// string's company and then follows the company list, while gStCodiEmprOrg keeps the launch
// company so that DibujarPanels can colour the panels when another company is chosen.
QString gStCodiUsua, gStPassUsua, gStCodiUsuaSys, gStCodiEmpr, gStCodiEmprOrg, gStTipoUsuario;
qint16 gSmPosTipUs = 0;
QString gStDriver, gStNomDB, gStSrvDB, gStDirIP;
qint32 gInSessionID = 0;
// Rights strings worked out by PgnVerificarPermisos; refuseStart and a refused access both clear
// them, so a value left by an earlier start grants nothing.
QString gStParPerMod, gStParPerIns, gStParPerBor, gStParPerCon, gStParPerRep;
bool gBoUsuaAudi = false, gBoParametro = false, gBoHipervinculo = false;
QStringList gSlTalFlag;
TFrmFormaProcesos *FrmFormaProcesos = nullptr;

QStringList gArStTalFlag;
bool lBoClick = false;
QStringList gSlParams;
quint8 gByParametro = 0;

namespace {

// The chosen company's row; cmbEmpresaChange sets PSM_COD_EMPR and reopens it after each company
// change.
const QString kCdsGnEmpreSql = QStringLiteral(
    "SELECT COD_EMPR, INI_EMPR, NOM_EMPR, BMP_REPO, NIT_EMPR, PAI_EMPR FROM GN_EMPRE WHERE COD_EMPR = :PSM_COD_EMPR");
// The user's company rows; buildForm declares P_COD_USUA as a string parameter with an empty
// value.
const QString kQryGnUemprSql = QStringLiteral("select * from gn_uempr where cod_usua  = :P_COD_USUA");
// The trace colour: blue 6, green 255, red 255.
constexpr QRgb kTraceColour = qRgb(255, 255, 6);

// On by default; the constructor reads it, so setSingleInstanceGuard affects only forms created
// after the call.
bool g_singleInstanceGuard = true;

// Native window ids mean something to the suite's other programs only on X11.
bool nativeWindowsShared()
{
    // On any other platform MostrarAdmonTareas does nothing and AppException passes 0 as the owner
    // window.
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

// A sunken panel label of the status strip; a width of 0 or less leaves the width to the layout.
// The background is auto-filled so that the Window colour set by DibujarPanels or InformacionBDE
// actually paints.
QLabel *statusPanel(QWidget *parent, const char *name, int width)
{
    auto *l = new QLabel(parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setFrameShape(QFrame::Panel);
    l->setFrameShadow(QFrame::Sunken);
    l->setAutoFillBackground(true);
    if (width > 0)
        l->setFixedWidth(width);
    return l;
}

// The tooltip doubles as the button's hint: once watchHint has run on the button, hovering it puts
// this text in PD.
QPushButton *bitButton(QWidget *parent, const char *name, const QString &caption, const QString &hint)
{
    auto *b = new QPushButton(caption, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setToolTip(hint);
    return b;
}

// Override cursors stack in Qt, so one restore per push is needed; the loop pops every level, so a
// busy cursor left by nested pushes or by an exception never stays on screen.
void resetScreenCursor()
{
    while (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
}

} // namespace

// ---- creation --------------------------------------------------------------------------------------

void TFrmFormaProcesos::setSingleInstanceGuard(bool on)
{
    // Only affects forms built after the call, because the constructor reads the flag.
    g_singleInstanceGuard = on;
}

// buildForm must run before GnProceFormCreate, which adds to MnuParametros; the geometry is taken
// only after the whole form exists.
TFrmFormaProcesos::TFrmFormaProcesos(QWidget *parent) : TFrmCliAncestro(parent)
{
    setObjectName(QString());
    setWindowTitle(QStringLiteral("Brisel"));
    QFont f(QStringLiteral("Arial"));
    f.setPointSize(8);
    setFont(f);
    // A hosted form is a plain child widget; the event filter on the host keeps it at the host's
    // contentsRect on each resize.
    if (parent) {
        // A child that fills its host's client area and follows it.
        setWindowFlags(Qt::Widget);
        m_parentWatched = parent;
        parent->installEventFilter(this);
    } else {
        setWindowFlags(Qt::Window | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint | Qt::WindowTitleHint |
                       Qt::WindowSystemMenuHint);
    }
    // The single-instance component is created only while the guard is on; it is named only when
    // one exists.
    if (g_singleInstanceGuard)
        PBJustOne1 = new TPBJustOne(this);
    if (PBJustOne1)
        PBJustOne1->setObjectName(QStringLiteral("PBJustOne1"));
    buildForm();
    GnProceFormCreate();
    if (parent)
        setGeometry(parent->contentsRect());
    // Only the first instance registers itself in the global; the destructor clears the global
    // only when it still points to this instance.
    if (!FrmFormaProcesos)
        FrmFormaProcesos = this;
}

// Puts back the application exception handler that runStart replaced, so later exceptions no
// longer reach this form.
TFrmFormaProcesos::~TFrmFormaProcesos()
{
    if (m_exceptionHandlerInstalled)
        setApplicationExceptionHandler(std::move(m_previousExceptionHandler));
    if (FrmFormaProcesos == this)
        FrmFormaProcesos = nullptr;
    ListaBeforePost.clear();
}

// Every component gets an object name; the steps that walk findChildren (AsignarIconos,
// AsignarServidor, FormatoFechaQBE) find them by type.
void TFrmFormaProcesos::buildForm()
{
    DCOMCnction = new SDCOMConnection(this);
    DCOMCnction->setObjectName(QStringLiteral("DCOMCnction"));

    // A scratch dataset shared by loadVariableFlags and IniciarIdioma; each use sets its own
    // statement and parameters.
    CdsTemporal = new SClientDataSet(this);
    CdsTemporal->setObjectName(QStringLiteral("CdsTemporal"));
    CdsTemporal->setProviderName(QStringLiteral("DtsPTemporal"));
    CdsTemporal->setRemoteServer(DCOMCnction);
    CdsTemporal->setSAuditFields(false);

    QryGnUempr = new SClientDataSet(this);
    QryGnUempr->setObjectName(QStringLiteral("QryGnUempr"));
    QryGnUempr->setProviderName(QStringLiteral("DtsPGnUempr"));
    QryGnUempr->setRemoteServer(DCOMCnction);
    QryGnUempr->setCommandText(kQryGnUemprSql);
    QryGnUempr->params().add(QStringLiteral("P_COD_USUA"), FieldType::String, QString());

    DtsFrm = new SDataSource(this);
    DtsFrm->setObjectName(QStringLiteral("DtsFrm"));

    CdsGnEmpre = new SClientDataSet(this);
    CdsGnEmpre->setObjectName(QStringLiteral("CdsGnEmpre"));
    CdsGnEmpre->setProviderName(QStringLiteral("DtsGnEmpre"));
    CdsGnEmpre->setRemoteServer(DCOMCnction);
    CdsGnEmpre->setCommandText(kCdsGnEmpreSql);
    // Starts at 0; cmbEmpresaChange sets the real company before each open.
    CdsGnEmpre->params().add(QStringLiteral("PSM_COD_EMPR"), FieldType::SmallInt, QVariant::fromValue(qint16(0)));
    DtsGnEmpre = new SDataSource(this);
    DtsGnEmpre->setObjectName(QStringLiteral("DtsGnEmpre"));
    DtsGnEmpre->setDataSet(CdsGnEmpre);

    // menus: "E&xportar Datos", "&Parámetros", then the engine line as the third top-level item
    MnMnuPrincipal = new QMenuBar(this);
    MnMnuPrincipal->setObjectName(QStringLiteral("MnMnuPrincipal"));
    setMenuBar(MnMnuPrincipal);
    ExportarDatos1 = MnMnuPrincipal->addMenu(QStringLiteral("E&xportar Datos"));
    ExportarDatos1->setObjectName(QStringLiteral("ExportarDatos1"));
    Texto1 = ExportarDatos1->addAction(QStringLiteral("&Texto"));
    Texto1->setObjectName(QStringLiteral("Texto1"));
    XML1 = ExportarDatos1->addAction(QStringLiteral("&XML"));
    XML1->setObjectName(QStringLiteral("XML1"));
    MnuParametros = MnMnuPrincipal->addMenu(QStringLiteral("&Parámetros"));
    MnuParametros->setObjectName(QStringLiteral("MnuParametros"));
    MnuIGnTalfl = MnuParametros->addAction(QStringLiteral("Tal&flags"));
    MnuIGnTalfl->setObjectName(QStringLiteral("MnuIGnTalfl"));
    // A blank, disabled top-level entry whose text InformacionBDE replaces with the engine line;
    // being disabled, it only displays text.
    Vacio01 = MnMnuPrincipal->addAction(QString(73, QLatin1Char(' ')));
    Vacio01->setObjectName(QStringLiteral("Vacio01"));
    Vacio01->setEnabled(false);
    // The export entries go through Texto1Click and XML1Click, which check the dataset and settle
    // pending changes before asking for a file.
    connect(Texto1, &QAction::triggered, this, guardedSlot([this] { Texto1Click(); }));
    connect(XML1, &QAction::triggered, this, guardedSlot([this] { XML1Click(); }));
    connect(MnuIGnTalfl, &QAction::triggered, this, guardedSlot([this] { MnuIGnTalflClick(); }));

    // top strip: company combo and notes | about image
    auto *central = new QWidget(this);
    central->setObjectName(QStringLiteral("PnlCentral"));
    auto *outer = new QVBoxLayout(central);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    GridPanel1 = new QWidget(central);
    GridPanel1->setObjectName(QStringLiteral("GridPanel1"));
    GridPanel1->setFixedHeight(63);
    auto *grid = new QGridLayout(GridPanel1);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    PnlMenu = new QWidget(GridPanel1);
    PnlMenu->setObjectName(QStringLiteral("PnlMenu"));
    // Holds the company names, with the codes kept alongside by CargarEmpresa; its ToolTipBase
    // background is the same colour DibujarPanels uses when the company differs from the launch
    // one.
    cmbEmpresa = new TBsCmbCodigo(PnlMenu);
    cmbEmpresa->setObjectName(QStringLiteral("cmbEmpresa"));
    cmbEmpresa->setGeometry(8, 25, 441, 22);
    {
        QFont bold(QStringLiteral("Arial"));
        bold.setBold(true);
        cmbEmpresa->setFont(bold);
        QPalette p = cmbEmpresa->palette();
        p.setColor(QPalette::Base, QApplication::palette().color(QPalette::ToolTipBase));
        cmbEmpresa->setPalette(p);
    }
    NotasBrisel = new TBNotas(PnlMenu);
    NotasBrisel->setObjectName(QStringLiteral("NotasBrisel"));
    NotasBrisel->setGeometry(456, 22, 28, 28);
    NotasBrisel->setToolTip(QStringLiteral("Notas Brisel"));
    PnlBrisel = new QFrame(GridPanel1);
    PnlBrisel->setObjectName(QStringLiteral("PnlBrisel"));
    PnlBrisel->setFrameShape(QFrame::Panel);
    PnlBrisel->setFrameShadow(QFrame::Sunken);
    PnlBrisel->setFixedWidth(185);
    auto *brisel = new QVBoxLayout(PnlBrisel);
    brisel->setContentsMargins(0, 0, 0, 0);
    ImgBrisel = new QLabel(QStringLiteral("Brisel"), PnlBrisel);
    ImgBrisel->setObjectName(QStringLiteral("ImgBrisel"));
    ImgBrisel->setAlignment(Qt::AlignCenter);
    ImgBrisel->setScaledContents(true);
    ImgBrisel->setToolTip(QStringLiteral("Acerca de Brisel"));
    brisel->addWidget(ImgBrisel);
    grid->addWidget(PnlMenu, 0, 0);
    grid->addWidget(PnlBrisel, 0, 1);
    grid->setColumnStretch(0, 1);
    outer->addWidget(GridPanel1);

    // frame: the scroll box with the button row and the progress bar, then the status strip
    PnlFrmPrncpal = new QWidget(central);
    PnlFrmPrncpal->setObjectName(QStringLiteral("PnlFrmPrncpal"));
    auto *frame = new QVBoxLayout(PnlFrmPrncpal);
    frame->setContentsMargins(0, 0, 0, 0);
    Panel2 = new QFrame(PnlFrmPrncpal);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    static_cast<QFrame *>(Panel2)->setFrameShape(QFrame::Panel);
    static_cast<QFrame *>(Panel2)->setFrameShadow(QFrame::Sunken);
    auto *inner = new QVBoxLayout(Panel2);
    inner->setContentsMargins(4, 4, 4, 4);
    inner->setSpacing(0);
    // The scroll box never shows a vertical bar and resizes its content widget; the filter on that
    // content widget recentres PnlOkCancel whenever it resizes.
    ScBFrm = new QScrollArea(Panel2);
    ScBFrm->setObjectName(QStringLiteral("ScBFrm"));
    ScBFrm->setFrameShape(QFrame::NoFrame);
    ScBFrm->setWidgetResizable(true);
    ScBFrm->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ScBFrm->setMinimumHeight(377);
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("ScBFrmContenido"));
    content->setContentsMargins(6, 6, 6, 6);
    ScBFrm->setWidget(content);
    content->installEventFilter(this);

    PnlOkCancel = new QFrame(content);
    PnlOkCancel->setObjectName(QStringLiteral("PnlOkCancel"));
    PnlOkCancel->setFrameShape(QFrame::Panel);
    PnlOkCancel->setFrameShadow(QFrame::Sunken);
    // Placed at fixed coordinates inside the content area; FormResize recomputes only the x, so
    // the y of 295 stays.
    PnlOkCancel->setGeometry(0, 295, 238, 43);
    BitBtnAcepta = bitButton(PnlOkCancel, "BitBtnAcepta", QStringLiteral("&Aceptar"), QStringLiteral("Aceptar proceso"));
    BitBtnAcepta->setGeometry(27, 9, 83, 28);
    BitBtnAcepta->setDefault(true);
    BSDBQbe1 = new TBSDBQbe(PnlOkCancel);
    BSDBQbe1->setObjectName(QStringLiteral("BSDBQbe1"));
    BSDBQbe1->setText(QStringLiteral("&Selección"));
    BSDBQbe1->setToolButtonStyle(Qt::ToolButtonTextOnly);
    BSDBQbe1->setToolTip(QStringLiteral("Selección y ordenamientos"));
    // The selection button is icon-sized by default; here it carries its caption.
    BSDBQbe1->setFixedSize(89, 28);
    BSDBQbe1->move(122, 9);
    BitBtnAyuda = bitButton(PnlOkCancel, "BitBtnAyuda", QStringLiteral("Ay&uda"), QStringLiteral("Ayuda"));
    // Help and Cancel start hidden, but refuseStart keeps them enabled so a refused screen can
    // still be closed or get help.
    BitBtnAyuda->setVisible(false);
    BitBtnCancela = bitButton(PnlOkCancel, "BitBtnCancela", QStringLiteral("&Cancelar"), QStringLiteral("Cancelar proceso"));
    BitBtnCancela->setVisible(false);
    connect(BitBtnAyuda, &QPushButton::clicked, this, guardedSlot([this] { BitBtnAyudaClick(); }));
    connect(BitBtnCancela, &QPushButton::clicked, this, guardedSlot([this] { BitBtnCancelaClick(); }));

    Panel3 = new QFrame(Panel2);
    Panel3->setObjectName(QStringLiteral("Panel3"));
    Panel3->setFixedHeight(19);
    auto *bar = new QHBoxLayout(Panel3);
    bar->setContentsMargins(0, 0, 0, 0);
    ProgressBar1 = new QProgressBar(Panel3);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setValue(0);
    bar->addWidget(ProgressBar1);
    inner->addWidget(ScBFrm, 1);
    inner->addWidget(Panel3);
    frame->addWidget(Panel2, 1);

    PnlStatus = new QFrame(PnlFrmPrncpal);
    PnlStatus->setObjectName(QStringLiteral("PnlStatus"));
    PnlStatus->setFixedHeight(22);
    auto *status = new QHBoxLayout(PnlStatus);
    status->setContentsMargins(0, 0, 0, 0);
    status->setSpacing(1);
    // PD is the hint line: watched controls write their tooltip here, and leaving them or moving
    // the focus puts the credit line back.
    PD = statusPanel(PnlStatus, "PD", 266);
    {
        QFont italic = PD->font();
        italic.setItalic(true);
        PD->setFont(italic);
    }
    pnlEmpresa = statusPanel(PnlStatus, "pnlEmpresa", 89);
    auto *empresaRow = new QHBoxLayout(pnlEmpresa);
    empresaRow->setContentsMargins(1, 1, 1, 1);
    dbtEmpresa = new QLabel(pnlEmpresa);
    dbtEmpresa->setObjectName(QStringLiteral("dbtEmpresa"));
    dbtEmpresa->setAlignment(Qt::AlignCenter);
    dbtEmpresa->setProperty("DataField", QStringLiteral("dtfNmbEmpresa"));
    empresaRow->addWidget(dbtEmpresa);
    pnlUsuario = statusPanel(PnlStatus, "pnlUsuario", 185);
    pnlPrograma = statusPanel(PnlStatus, "pnlPrograma", 73);
    // An 11-pixel panel coloured by InformacionBDE after the engine of the log-in.
    PnlMotor = statusPanel(PnlStatus, "PnlMotor", 11);
    status->addWidget(PD);
    status->addWidget(pnlEmpresa);
    status->addWidget(pnlUsuario);
    status->addWidget(pnlPrograma);
    status->addWidget(PnlMotor);
    status->addStretch();
    frame->addWidget(PnlStatus);
    outer->addWidget(PnlFrmPrncpal, 1);
    PD->setText(creditLine());

    setCentralWidget(central);
    // The menu bar's height is added so the area below it is 477 pixels tall: with a 21-pixel bar
    // the window is 498.
    resize(674, 477 + MnMnuPrincipal->sizeHint().height());

    // These are sized in buildForm and skipped by AsignarIconos, so they are watched here to get
    // hover hints.
    for (QObject *o : std::initializer_list<QObject *>{BSDBQbe1, BitBtnAcepta, NotasBrisel, ImgBrisel})
        watchHint(o);
    ImgBrisel->installEventFilter(this);
    // activated fires only on the user's choice, not on setCurrentIndex, so the programmatic
    // selections of SetupEmpresaDefault do not run the change twice.
    connect(cmbEmpresa, &QComboBox::activated, this, [this](int) { runGuarded([this] { cmbEmpresaChange(); }); });
    NotasBrisel->setOnClick([this] { NotasBriselClick(); });
    // Any focus move onto a widget of this form puts the credit line back in PD.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
        if (now && isAncestorOf(now))
            MostrarAyuda();
    });
}

// The "Librerías Vinculadas" entry and a runtime translator are added, and each is registered in
// its own slot of gRntmComps (Add gives the slot, setItems fills it).
void TFrmFormaProcesos::GnProceFormCreate()
{
    QAction *dependInfo = MnuParametros->addAction(QStringLiteral("Librerías Vinculadas"));
    dependInfo->setObjectName(QStringLiteral("MnuParametrosDependInfo"));
    connect(dependInfo, &QAction::triggered, this, guardedSlot([this] { verDlgDependInfo(this); }));
    auto *translator = new TBLngDefi(this);
    translator->setObjectName(QString::fromLatin1(kRuntimeTranslatorName));
    for (QObject *o : std::initializer_list<QObject *>{dependInfo, translator}) {
        const int slot = gRntmComps()->Add();
        gRntmComps()->setItems(slot, o);
    }
}

QString TFrmFormaProcesos::creditLine()
{
    return QStringLiteral("Brisel HCM - Gestión Humana y Nómina");
}

// Derived screens place their controls in this widget; PnlOkCancel lives here too, which is why
// FormResize centres it against this area.
QWidget *TFrmFormaProcesos::contentArea() const
{
    return ScBFrm->widget();
}

// The object name when one is set, else the class name without a leading T: an unnamed TFrmCierre
// gives "FrmCierre". The constructor clears the object name, so the class name applies unless a
// derived screen sets one; AsignarServidor hands it to the notes controls.
QString TFrmFormaProcesos::componentName() const
{
    if (!objectName().isEmpty())
        return objectName();
    QString name = QString::fromLatin1(metaObject()->className());
    if (name.startsWith(QLatin1Char('T')))
        name.remove(0, 1);
    return name;
}

// ---- session start -----------------------------------------------------------------------------------

void TFrmFormaProcesos::showEvent(QShowEvent *event)
{
    // Spontaneous show events come from the window system, such as a restore after minimising;
    // only the first show requested by the program starts the session.
    TFrmCliAncestro::showEvent(event);
    // Once per instance: a showing after a hide or a minimise opens no second session.
    if (event->spontaneous() || m_startTried)
        return;
    runGuarded([this] { FormCreate(); });
}

// The flag is set before runStart, so a throw or a second show never runs the start again.
void TFrmFormaProcesos::FormCreate()
{
    if (m_startTried)
        return;
    m_startTried = true;
    try {
        runStart();
    } catch (...) {
        // A throwing start is refused and the exception still goes on to runGuarded to be shown.
        refuseStart();
        throw;
    }
    // runStart returns early without setting m_sessionStarted when a check fails; that is refused
    // the same way.
    if (!m_sessionStarted)
        refuseStart();
}

// Runs once per instance, whether reached by a throw or by an early return.
void TFrmFormaProcesos::refuseStart()
{
    if (m_startRefused)
        return;
    m_startRefused = true;
    m_sessionStarted = false;
    // Rights this start never worked out grant nothing (the globals may hold another screen's).
    for (QString *right : {&gStParPerMod, &gStParPerIns, &gStParPerBor, &gStParPerCon, &gStParPerRep})
        right->clear();
    // Every control except help, cancel and the about image is disabled, and the session is closed
    // on the server under the program code.
    session::disableAllBut(this, {BitBtnAyuda, BitBtnCancela, ImgBrisel}, {});
    session::endSession(*DCOMCnction, gStNombProg);
}

void TFrmFormaProcesos::runStart()
{
    // 1-3
    setApplicationTitle(NotasBrisel->TituloForma());
    gSlTalFlag.clear();
    // The address is sent with the log-in inputs.
    gStDirIP = localIPAddress();
    BSDBQbe1->setAutoRaise(false);
    AsignarIconos();
    // 4-5
    pLeerParametros();
    // Installed once per instance; the handler it replaces is kept for the destructor. The
    // QPointer lets the handler notice a destroyed form and rethrow the error as an Exception
    // carrying its what() text.
    if (!m_exceptionHandlerInstalled) {
        m_previousExceptionHandler = setApplicationExceptionHandler([form = QPointer<TFrmFormaProcesos>(this)](const std::exception &e) {
            if (!form)
                throw Exception(QString::fromUtf8(e.what()));
            form->AppException(e);
        });
        m_exceptionHandlerInstalled = true;
    }
    // 6
    DCOMCnction->setConnected(true);
    m_login = session::programLogin(*DCOMCnction, gStProtocolo, gStParSrv,
                                    session::loginInputs(gStAliasCnx, gStCodiUsua, gStPassUsua, gStTipoUsuario, gStCodiEmpr,
                                                         gStNombProg, gStDirIP, gStProtocolo));
    const session::LoginResult &r = m_login.result;
    // 7 (the list keeps the entries a derived screen made before the showing)
    gStMaquina = hostName();
    // 8-9
    session::takeLaunchHandOff(m_login.status);
    // A missing user or a blocked log-in has already been shown and the application ended by
    // VerificarUsuario.
    if (!VerificarUsuario(r.blockedMessage(), r.blocked()))
        return;
    // 10-12
    setApplicationTitle(NotasBrisel->TituloForma());
    gStDriver = r.engine();
    gStParEmp = r.rights();
    // The log-in may have chosen another company than the launch one (hers falls back to one she
    // has): the rights are read at the server copy's own letter, and the screen works where the session does.
    const session::RightsInServerCopy at = session::locateServerRights(gStParEmp, gStCodiEmpr, gSmPosTipUs);
    gSmPosTipUs = at.position;
    // Both globals move together, so DibujarPanels treats the log-in's company as the launch one.
    if (at.company != gStCodiEmpr)
        gStCodiEmpr = gStCodiEmprOrg = at.company;
    PgnVerificarPermisos();
    // A refused access has already been messaged and the application ended inside
    // PgnVerificarPermisos.
    if (!m_rights.access)
        return;
    AsignarServidor();
    // 13-14
    gBoTraza = r.trace(gBoTraza);
    InformacionBDE(r.engine(), r.databaseName(), r.databaseServer());
    gStSvrVersion = r.serverVersion();
    gStSvrDate = r.serverDate();
    // 15: without a company there is nothing to run or select, whatever the rights say (the start is
    // refused once this returns)
    if (!r.hasCompanies()) {
        MessageBox(QStringLiteral("El Usuario \"") + gStCodiUsua + QStringLiteral("\" no tiene permisos para la(s) empresa(s) del sistema."),
                   applicationTitle(), MB_OK | MB_ICONERROR);
        return;
    }
    // 16
    CargarEmpresa(r.companyCodes(), r.companyNames());
    // The list must be on the right company before SetupQBE, which ends by running
    // cmbEmpresaChange on the current index.
    SetupEmpresaDefault();
    // Set before SetupQBE so that the hyperlink filter reads dates in the log-in's format.
    FormatoFechaQBE(r.dateFormat());
    SetupQBE();
    pnlPrograma->setText(gStNombProg);
    ActualizarBitMapNota();
    gInSessionID = r.sessionId();
    gSmCantHilos = r.threadCount(gSmCantHilos);
    // The thread count is kept at 1 or more whatever the log-in returns.
    if (gSmCantHilos < 1)
        gSmCantHilos = 1;
    // The only place the start is marked successful; every early return above leaves it false, so
    // FormCreate refuses the start.
    m_sessionStarted = true;
}

// Field, notes, query and selection controls become 28 by 28 and get hover hints; date, division,
// time and level controls are sized only; navigators get a 28-pixel height with a hint on each of
// their buttons. NotasBrisel and BSDBQbe1 are skipped because buildForm sized them, the selection
// button at 89 by 28 to hold its caption.
void TFrmFormaProcesos::AsignarIconos()
{
    for (QObject *o : findChildren<QObject *>()) {
        QWidget *w = qobject_cast<QWidget *>(o);
        if (!w)
            continue;
        const bool hinted = qobject_cast<TBPField *>(o) || (qobject_cast<TBNotas *>(o) && o != NotasBrisel) || qobject_cast<TBPQuery *>(o) ||
                            (qobject_cast<TBSDBQbe *>(o) && o != BSDBQbe1);
        const bool plain = qobject_cast<TBsFecha *>(o) || qobject_cast<TBsDivPol *>(o) || qobject_cast<TBsHora *>(o) || qobject_cast<TBNivel *>(o);
        if (hinted || plain)
            w->setFixedSize(28, 28);
        if (hinted)
            watchHint(w);
        if (auto *nav = qobject_cast<TBNavegador *>(o)) {
            nav->setFixedHeight(28);
            for (QWidget *b : nav->findChildren<QWidget *>())
                watchHint(b);
        }
    }
}

void TFrmFormaProcesos::pLeerParametros()
{
    gStCodiUsuaSys = osUserName().left(255);
    gBoParametro = false;
    gBoHipervinculo = false;
    // The hyperlink filter is used only when its text, in upper case, contains the name of a field
    // of the selection dataset: "COD_EMPL = 10" with a field COD_EMPL sets both flags.
    if (!gStParHpv.trimmed().isEmpty()) {
        if (const DataSet *ds = BSDBQbe1->Dataset()) {
            const QString filter = gStParHpv.trimmed().toUpper();
            for (const Field *f : ds->fields()) {
                if (filter.contains(f->fieldName().toUpper())) {
                    gBoParametro = gBoHipervinculo = true;
                    break;
                }
            }
        }
    }
    // Cleared so nothing from an earlier start survives; an empty launch user leaves gStCodiUsua
    // empty, which VerificarUsuario refuses.
    gStCodiUsua.clear();
    gStPassUsua.clear();
    gStCodiEmpr.clear();
    if (!gStParUsu.isEmpty()) {
        gStCodiUsua = gStParUsu;
        pnlUsuario->setText(gStCodiUsua + QLatin1Char(':') + gStCodiUsuaSys);
        NotasBrisel->setUsuario(gStCodiUsua);
    }
    if (!gStParPas.isEmpty())
        gStPassUsua = gStParPas;
    // The rights string gives the user type's position, the company and the type; an unreadable
    // type is reported with the process form's message.
    if (!gStParEmp.isEmpty()) {
        const session::UserTypeInRights u = session::locateUserType(gStParEmp, session::invalidUserTypeTextProcess());
        gSmPosTipUs = u.position;
        gStCodiEmpr = u.company;
        gStCodiEmprOrg = u.company;
        gStTipoUsuario = u.type;
    }
    session::applyConnectionIdentity(*DCOMCnction, {gStProtocolo, gStParSrv, gStServerGUID, gStServerName, gStServerGUIDNet,
                                                    gStServerNameNet, gStPublicKeyToken});
}

// Returns false, after a message, for a missing user or a blocked log-in, and ends the application
// in that case.
bool TFrmFormaProcesos::VerificarUsuario(const QString &message, bool blocked)
{
    bool ok = true;
    if (gStCodiUsua.isEmpty()) {
        MessageBox(QStringLiteral("Brisel\nNo Existe Usuario de Conexión a Brisel!!"), QString(), MB_OK | MB_ICONERROR);
        ok = false;
    } else if (blocked) {
        // If showing the server's message throws, a fixed message about permissions is shown
        // instead.
        try {
            MessageBox(QStringLiteral("Brisel\n") + message, NotasBrisel->TituloForma(), MB_OK | MB_ICONERROR);
        } catch (...) {
            MessageBox(QStringLiteral("Brisel\nVerifique Permisos de Usuarios y Empresas. Bloqueado Acceso!"), NotasBrisel->TituloForma(),
                       MB_OK | MB_ICONERROR);
        }
        ok = false;
    }
    if (!ok)
        endApplication();
    return ok;
}

void TFrmFormaProcesos::PgnVerificarPermisos()
{
    gBoUsuaAudi = false;
    // The rights come from the rights string at the user type's position; having no user is passed
    // in as well.
    m_rights = process::evaluateProcessRights(gStParEmp, gSmPosTipUs, !gStCodiUsua.isEmpty());
    gStParPerMod = m_rights.modify;
    gStParPerBor = m_rights.erase;
    gStParPerCon = m_rights.query;
    gStParPerRep = m_rights.reports;
    if (!m_rights.access) {
        // Nothing of the refused string is kept as a right.
        gStParPerMod.clear();
        gStParPerIns.clear();
        gStParPerBor.clear();
        gStParPerCon.clear();
        gStParPerRep.clear();
        ShowMessage(QStringLiteral("El Usuario No Tiene Permiso Para Acceder Al Programa"));
        endApplication();
        return;
    }
    // The insert right and the auditor flag are taken only after access is granted.
    gStParPerIns = m_rights.insert;
    gBoUsuaAudi = m_rights.auditor;
    PEjePerm();
}

void TFrmFormaProcesos::PEjePerm()
{
    // A negative state leaves the buttons as they are; 1 enables Accept and Selection, any other
    // value disables both.
    const int state = process::buttonsStateFor(m_rights);
    if (state < 0)
        return;
    BitBtnAcepta->setEnabled(state == 1);
    BSDBQbe1->setEnabled(state == 1);
}

// Every field, query and notes control gets the connection; queries also get the program and user
// codes, and notes get the user, componentName() and a tooltip.
void TFrmFormaProcesos::AsignarServidor()
{
    for (QObject *o : findChildren<QObject *>()) {
        if (auto *f = qobject_cast<TBPField *>(o)) {
            f->setServidor(DCOMCnction);
        } else if (auto *q = qobject_cast<TBPQuery *>(o)) {
            q->setServidor(DCOMCnction);
            q->setCodigoPrograma(gStNombProg);
            q->setCodigoUsuario(gStCodiUsua);
        } else if (auto *n = qobject_cast<TBNotas *>(o)) {
            n->SetServidor(DCOMCnction);
            n->setUsuario(gStCodiUsua);
            n->setForma(componentName());
            n->setToolTip(QStringLiteral("Notas ") + applicationTitle());
        }
    }
}

void TFrmFormaProcesos::InformacionBDE(const QString &engine, const QString &database, const QString &server)
{
    // The engine line replaces the blank top-level menu entry.
    Vacio01->setText(session::engineLine(m_login.result, engine, database, server, gStProtocolo));
    gStSrvDB = server;
    gStNomDB = database;
    QColor colour;
    // ORA gives red, MSSQL blue, PG green; any other engine leaves the colour invalid and the
    // panel takes the form's window colour. A trace session overrides them all, so PG with trace
    // on shows the trace colour.
    if (engine == QLatin1String("ORA"))
        colour = Qt::red;
    else if (engine == QLatin1String("MSSQL"))
        colour = Qt::blue;
    else if (engine == QLatin1String("PG"))
        colour = Qt::green;
    if (gBoTraza)
        colour = QColor(kTraceColour);
    QPalette p = PnlMotor->palette();
    p.setColor(QPalette::Window, colour.isValid() ? colour : palette().color(QPalette::Window));
    PnlMotor->setPalette(p);
    PnlMotor->setProperty("Color", colour);
}

// ---- companies -------------------------------------------------------------------------------------

void TFrmFormaProcesos::CargarEmpresa(const QStringList &codes, const QStringList &names)
{
    // One entry per code, with the name at the same position; a missing name gives an empty entry,
    // so codes and entries always match by index.
    QStringList items;
    for (qsizetype i = 0; i < codes.size(); ++i)
        items.append(names.value(i));
    // Signals are blocked so that loading the list runs no change handler.
    const QSignalBlocker block(cmbEmpresa);
    cmbEmpresa->setItems(items);
    cmbEmpresa->setCodigos(codes);
}

void TFrmFormaProcesos::SetupEmpresaDefault()
{
    const QSignalBlocker block(cmbEmpresa);
    // The company in force if the list has it, else the first entry; an empty list gives -1, which
    // cmbEmpresaChange treats as no access and ends the application.
    const int at = cmbEmpresa->indexOfCodigo(gStCodiEmpr);
    cmbEmpresa->setCurrentIndex(at >= 0 ? at : (cmbEmpresa->count() > 0 ? 0 : -1));
}

void TFrmFormaProcesos::FormatoFechaQBE(const QString &format)
{
    // An empty format keeps the current short date format; otherwise it becomes the global one and
    // every selection control's format.
    if (format.isEmpty())
        return;
    formatSettings().shortDateFormat = format;
    for (TBSDBQbe *q : findChildren<TBSDBQbe *>())
        q->setFormatoFecha(format);
}

void TFrmFormaProcesos::SetupQBE()
{
    // The audit columns are never offered for selection here, auditor or not.
    if (BSDBQbe1->Dataset())
        BSDBQbe1->Inicializar(false);
    // The selection re-opens the dataset: typed changes are settled before its dialog. Chained once,
    // after a handler the derived screen gave the button.
    if (!m_qbeClickChained) {
        m_qbeClickChained = true;
        BSDBQbe1->setOnClick([this, kept = BSDBQbe1->OnClick()] {
            if (kept)
                kept();
            ensureNoPendingChanges();
        });
    }
    // With a pending hyperlink gBoParametro is still true here, so the company change skips its
    // empty query and the filter below is applied instead.
    cmbEmpresaChange();
    if (gBoParametro)
        applyHyperlinkFilter();
}

// The company condition, then the link's condition, are added to the selection dataset's own
// statement: company "3" and condition "COD_EMPL = 10" add COD_EMPR = 3 and COD_EMPL = 10. The
// flag is cleared first, so the filter applies only once.
void TFrmFormaProcesos::applyHyperlinkFilter()
{
    ensureNoPendingChanges();
    gBoParametro = false;
    auto *cds = dynamic_cast<SClientDataSet *>(BSDBQbe1->Dataset());
    if (!cds)
        return;
    const QString condition = hyperlink::filterCondition(gStParHpv, cds->fieldNames(), BSDBQbe1->FormatoFecha());
    bool companyOk = false;
    const int company = gStCodiEmpr.toInt(&companyOk);
    // A filter that parses to nothing, or a company code that is not a number, leaves the dataset
    // with the 1=0 condition, which selects no rows.
    if (condition.isEmpty() || !companyOk) {
        // A filter that is not one a link can carry is not applied: the screen starts as without one.
        BSDBQbe1->setFCodEmpr(gStCodiEmpr);
        BSDBQbe1->Kquery(QStringLiteral(" And  1=0"));
        return;
    }
    QString sql = sql::addCondition(cds->commandText(), QStringLiteral("COD_EMPR = ") + QString::number(company));
    sql = sql::addCondition(sql, condition);
    cds->close();
    cds->setCommandText(sql);
    cds->open();
}

QList<DataSet *> TFrmFormaProcesos::pendingChangesDataSets() const
{
    // The selection dataset comes first, then the shown dataset when it is a different one, then
    // the base form's; null entries are dropped.
    QList<DataSet *> out{BSDBQbe1->Dataset()};
    if (DataSet *shown = DtsFrm->dataSet(); shown && shown != out.first())
        out << shown;
    out += TFrmCliAncestro::pendingChangesDataSets();
    out.removeAll(nullptr);
    return out;
}

void TFrmFormaProcesos::cmbEmpresaChange()
{
    // The change re-opens the selection's dataset: typed changes are settled first. A change that
    // stops puts the list back on the company still in force.
    ensureNoPendingChangesForCompany(cmbEmpresa, gStCodiEmpr);
    if (cmbEmpresa->currentIndex() < 0) {
        MessageDlg(QStringLiteral("Usuario No tiene permiso de acceso a ésta empresa!!!"), DialogType::Error, BtnOk);
        endApplication();
        return;
    }
    // The code becomes the company in force and, as a number, the working company sent to the
    // server by AsignaEmpresa; a code that is not a number becomes 0.
    const QString code = cmbEmpresa->codigoActual();
    gStCodiEmpr = code;
    const qint16 company = qint16(code.toInt());
    setWorkingCompany(company);
    QVariantList args{QVariant(QVariantList{int(company)})};
    DCOMCnction->AppServerCall(QStringLiteral("AsignaEmpresa"), args);
    // Without a pending hyperlink the selection dataset is reopened empty (1=0) for the new
    // company until the user makes a selection.
    if (!gBoParametro && BSDBQbe1->Dataset()) {
        BSDBQbe1->setFCodEmpr(code);
        BSDBQbe1->Kquery(QStringLiteral(" And  1=0"));
    }
    CdsGnEmpre->close();
    CdsGnEmpre->params().paramByName(QStringLiteral("PSM_COD_EMPR")).value = QVariant::fromValue(company);
    CdsGnEmpre->open();
    // The panels take the button colour on the launch company and the tooltip colour on any other.
    DibujarPanels(QApplication::palette().color(code == gStCodiEmprOrg ? QPalette::Button : QPalette::ToolTipBase));
    loadVariableFlags();
    IniciarIdioma();
}

void TFrmFormaProcesos::DibujarPanels(const QColor &colour)
{
    // PnlMotor is left out so it keeps its engine colour.
    for (QLabel *l : {PD, pnlUsuario, pnlPrograma, pnlEmpresa}) {
        QPalette p = l->palette();
        p.setColor(QPalette::Window, colour);
        l->setPalette(p);
    }
}

// Fills gSlTalFlag with the variable codes registered for this program, each trimmed and in upper
// case; the program code is compared trimmed and in upper case too. An empty list makes the
// Talflags entry do nothing.
void TFrmFormaProcesos::loadVariableFlags()
{
    gSlTalFlag.clear();
    const auto reset = [this] {
        CdsTemporal->close();
        CdsTemporal->setFilter(QString());
        CdsTemporal->setFiltered(false);
        CdsTemporal->SetSQLQuery(QStringList());
        CdsTemporal->params().clear();
    };
    // CdsTemporal is reset before and after, and also when a step throws, so no statement, filter
    // or parameter of this query stays on the shared dataset.
    reset();
    try {
        CdsTemporal->SetSQLQuery(QStringList{QStringLiteral("SELECT COD_VARI FROM GN_DTALF"),
                                  QStringLiteral("WHERE UPPER(LTRIM(RTRIM(COD_PROG))) = :P_COD_PROG")});
        const QString program = gStNombProg.trimmed().toUpper();
        if (Param *p = CdsTemporal->params().findParam(QStringLiteral("P_COD_PROG")))
            p->value = program;
        else
            CdsTemporal->params().add(QStringLiteral("P_COD_PROG"), FieldType::String, program);
        CdsTemporal->open();
        CdsTemporal->first();
        while (!CdsTemporal->eof()) {
            gSlTalFlag << CdsTemporal->fieldByName(QStringLiteral("COD_VARI"))->asString().trimmed().toUpper();
            CdsTemporal->next();
        }
    } catch (...) {
        reset();
        throw;
    }
    reset();
}

void TFrmFormaProcesos::IniciarIdioma()
{
    // The company's language; the texts stay as designed when it cannot be had.
    try {
        InicLanguage(CdsTemporal, workingCompany(), gStNombProg);
        Traducir(this);
        // Top-level non-widget objects of the application that inherit TDataModule are translated
        // along with the form.
        for (QObject *o : qApp->children())
            if (!o->isWidgetType() && o->inherits("TDataModule"))
                Traducir(o);
    } catch (...) {
    }
}

// A failing check shows the notes button as having no notes.
void TFrmFormaProcesos::ActualizarBitMapNota()
{
    try {
        NotasBrisel->setNotesExist(NotasBrisel->ExistenNotas());
    } catch (...) {
        NotasBrisel->setNotesExist(false);
    }
}

// ---- menus and buttons -------------------------------------------------------------------------------

void TFrmFormaProcesos::MnuIGnTalflClick()
{
    // Nothing is shown when the program has no flag variables.
    if (gSlTalFlag.isEmpty())
        return;
    TDlgTalflags dialog(this, DCOMCnction, gSlTalFlag);
    dialogs().execModal(&dialog);
}

void TFrmFormaProcesos::BitBtnAyudaClick()
{
    help::showModuleHelp(gStNombProg);
}

void TFrmFormaProcesos::BitBtnCancelaClick()
{
    close();
}

void TFrmFormaProcesos::ImgBriselClick()
{
    TFrmGnAcerc box(this);
    box.PGn_Acercade(NotasBrisel->TituloForma(), gStNombProg, gStFechaCliente, gStVersionCliente, gStSvrDate, gStSvrVersion);
    dialogs().execModal(&box);
    // Any busy cursor left by the dialog is cleared.
    resetScreenCursor();
}

void TFrmFormaProcesos::NotasBriselClick()
{
    ActualizarBitMapNota();
}

void TFrmFormaProcesos::MostrarAdmonTareas()
{
    // A zero id or a platform without shared native windows does nothing; otherwise the suite's
    // task window is wrapped by id, restored and asked to take focus.
    if (!gHandleTareas || !nativeWindowsShared())
        return;
    if (QWindow *w = QWindow::fromWinId(WId(gHandleTareas))) {
        w->showNormal();
        w->requestActivate();
    }
}

// ---- hints, sizes, events -------------------------------------------------------------------------------

void TFrmFormaProcesos::MostrarAyuda()
{
    PD->setText(creditLine());
}

void TFrmFormaProcesos::watchHint(QObject *control)
{
    // The property marks a watched control, so calling this again on the same control does not
    // install the filter twice.
    if (control && !control->property("brisel_hint_watched").toBool()) {
        control->setProperty("brisel_hint_watched", true);
        control->installEventFilter(this);
    }
}

void TFrmFormaProcesos::ObjectMouseEnter(QObject *Sender)
{
    // A control with an empty tooltip leaves PD as it is.
    if (auto *w = qobject_cast<QWidget *>(Sender); w && !w->toolTip().trimmed().isEmpty())
        PD->setText(w->toolTip());
}

void TFrmFormaProcesos::ObjectMouseLeave(QObject *Sender)
{
    Q_UNUSED(Sender);
    PD->setText(creditLine());
}

void TFrmFormaProcesos::FormResize()
{
    // Centres the button panel across its area and keeps its y: an area 500 wide and the 238-wide
    // panel give x = 131.
    if (QWidget *area = PnlOkCancel->parentWidget())
        PnlOkCancel->move((area->width() - PnlOkCancel->width()) / 2, PnlOkCancel->y());
}

void TFrmFormaProcesos::resizeEvent(QResizeEvent *event)
{
    TFrmCliAncestro::resizeEvent(event);
    FormResize();
}

bool TFrmFormaProcesos::eventFilter(QObject *watched, QEvent *event)
{
    // The host's resizes, the image's clicks, the hover hints and the content area's resizes all
    // come through here; every event is still passed on to the base, so none is consumed.
    if (watched == m_parentWatched && event->type() == QEvent::Resize)
        setGeometry(m_parentWatched->contentsRect());
    else if (watched == ImgBrisel && event->type() == QEvent::MouseButtonRelease)
        runGuarded([this] { ImgBriselClick(); });
    // The host only gets the geometry follow; hints and recentring are for the form's own
    // children.
    if (watched != m_parentWatched) {
        if (event->type() == QEvent::Enter)
            ObjectMouseEnter(watched);
        else if (event->type() == QEvent::Leave)
            ObjectMouseLeave(watched);
        else if (event->type() == QEvent::Resize && watched == contentArea())
            FormResize();
    }
    return TFrmCliAncestro::eventFilter(watched, event);
}

void TFrmFormaProcesos::changeEvent(QEvent *event)
{
    // While a modal window is open the form's grids take no input.
    if (event->type() == QEvent::WindowBlocked || event->type() == QEvent::WindowUnblocked) {
        // The form's grids are disabled while a modal window blocks this one and enabled again
        // when it is unblocked.
        const bool enabled = event->type() == QEvent::WindowUnblocked;
        for (TBriselDBgrid *g : findChildren<TBriselDBgrid *>())
            g->setEnabled(enabled);
    }
    TFrmCliAncestro::changeEvent(event);
}

void TFrmFormaProcesos::closeEvent(QCloseEvent *event)
{
    // What is typed is saved or dropped as the user says before the screen goes; a refused save stays.
    if (m_sessionStarted && !runGuarded([&] { if (!resolvePendingChanges()) event->ignore(); }))
        event->ignore();
    // Before a session starts nothing is asked; after it, an unresolved or failing settlement of
    // typed changes keeps the window open.
    if (!event->isAccepted())
        return;
    TFrmCliAncestro::closeEvent(event);
    // The base may still refuse the close; the exit is reported only for a close that stands.
    if (event->isAccepted())
        FormClose();
}

void TFrmFormaProcesos::FormClose()
{
    // The session ends with the screen; a server that is gone by now changes nothing.
    if (m_sessionStarted) {
        // The exit is reported under the program code; the flag is cleared so a second close
        // reports nothing, and any server error is ignored.
        try {
            QVariantList args{gStNombProg};
            DCOMCnction->AppServerCall(QStringLiteral("ActualizarSalidas"), args);
        } catch (...) {
        }
        m_sessionStarted = false;
    }
    gSlTalFlag.clear();
}

QString TFrmFormaProcesos::exceptionKind(const std::exception &E)
{
    return ancestors::exceptionKind(E);
}

void TFrmFormaProcesos::AppException(const std::exception &E)
{
    struct CursorReset {
        ~CursorReset() { resetScreenCursor(); }
    } reset;
    // Running out of memory is rethrown rather than shown in a dialog.
    if (dynamic_cast<const std::bad_alloc *>(&E))
        throw std::bad_alloc();
    // The error window gets this form as owner only where native ids are shared; the cursor is
    // reset on every path by the guard's destructor.
    const quintptr window = nativeWindowsShared() ? quintptr(winId()) : 0;
    SiblingLibraries::showError(gHBSvError, window, NotasBrisel->TituloForma(), exceptionKind(E), &E);
}

// ---- exports and helpers for derived screens -------------------------------------------------------------

void TFrmFormaProcesos::refuseNothingToExport() const
{
    // Said before the file dialog: a file chosen for nothing would be a question answered for nothing.
    const DataSet *ds = DtsFrm ? DtsFrm->dataSet() : nullptr;
    // No dataset on DtsFrm and a closed dataset get separate messages, both before any file is
    // asked for.
    if (!ds)
        throw Exception(QStringLiteral("Debe establecer un dataset válido para exportar."));
    if (!ds->active())
        throw Exception(QStringLiteral("No ha seleccionado registros para Exportar."));
}

void TFrmFormaProcesos::Texto1Click()
{
    refuseNothingToExport();
    // The walk of the export would save a record the user is still typing: the road asks first.
    ensureNoPendingChanges();
    const QString file = office::chooseSaveFile({QStringLiteral("Brisel - Exportar "), QStringLiteral("Texto|*.txt"), QStringLiteral("txt"), {}}, this);
    // An empty name means the file dialog was cancelled.
    if (!file.isEmpty())
        ExportarCDS(1, file);
}

void TFrmFormaProcesos::XML1Click()
{
    refuseNothingToExport();
    ensureNoPendingChanges();
    const QString file = office::chooseSaveFile({QStringLiteral("Brisel - Exportar "), QStringLiteral("Archivos XML|*.xml"), QStringLiteral("xml"), {}}, this);
    if (!file.isEmpty())
        ExportarCDS(2, file);
}

void TFrmFormaProcesos::ExportarCDS(qint16 pSmOpcion, const QString &pStArchivo)
{
    DataSet *ds = DtsFrm->dataSet();
    // Option 1 writes text, 2 an XML packet; any other option, or no dataset, does nothing.
    if (!ds || (pSmOpcion != 1 && pSmOpcion != 2))
        return;
    // Called by a screen's own code as well as by the menu: a closed dataset is refused in the
    // system's words, not the dataset's.
    refuseNothingToExport();
    // Audit columns are written only for an auditor user (gBoUsuaAudi).
    if (pSmOpcion == 1)
        exporting::exportText(*ds, pStArchivo, gBoUsuaAudi);
    else if (pSmOpcion == 2)
        exporting::exportXmlPacket(*ds, pStArchivo, gBoUsuaAudi);
}

bool TFrmFormaProcesos::PGFILTRARCOPIA(const Field &pFdCampo) const
{
    // The same field rule as the exports, so a copy and an export leave out the same fields.
    return exporting::admitsField(pFdCampo, gBoUsuaAudi);
}

void TFrmFormaProcesos::CambiarAltura(int Alto)
{
    // The maximum height is the given height less 18: 600 gives 582.
    setMaximumHeight(Alto - 18);
}

void TFrmFormaProcesos::CambiarTamano(int Alto, int Ancho)
{
    setMaximumHeight(Alto - 18);
    // The width keeps 2 pixels less than the given width: 800 gives 798.
    setMaximumWidth(Ancho - 2);
}

namespace {

brisel::DocumentNumbering numberingOver(SDCOMConnection *connection)
{
    // Each numbering message is written to the debug log stamped with the current time; a log that
    // is not open makes the write throw, and that is ignored.
    return brisel::DocumentNumbering(brisel::DocumentNumbering::over(connection), [](const QString &text) {
        try {
            const QDateTime at = brisel::now();
            PWriteLogDebug(0, QStringLiteral("Consecutivo"), text, QString(), {}, {}, at, at);
        } catch (const std::exception &) {
            // The log is not open: nothing to write to.
        }
    });
}

// Another user holding the number is the one answer of the numbering a user must hear about.
void sayWhenInUse(const brisel::DocumentNumbering &numbering)
{
    if (numbering.inUse())
        MessageBox(numbering.inUseMessage(), applicationTitle(), MB_OK | MB_ICONWARNING);
}

} // namespace

brisel::DocumentNumbering &TFrmFormaProcesos::numbering()
{
    // Created on first use over DCOMCnction; later calls reuse the same object.
    if (!m_numbering)
        m_numbering.emplace(numberingOver(DCOMCnction));
    return *m_numbering;
}

qint32 TFrmFormaProcesos::Leer_Consecutivo(quint16 Empresa, quint16 Documento, const QDateTime &Fecha)
{
    // The number read is returned even when another user holds it; that case is only shown as a
    // warning.
    const qint32 n = numbering().Leer_Consecutivo(Empresa, Documento, Fecha);
    sayWhenInUse(numbering());
    return n;
}

bool TFrmFormaProcesos::Actualizar_Consecutivo(quint16 Empresa, quint16 Documento, const QDateTime &Fecha)
{
    // The warning is shown after the update whether it advanced or not.
    const bool advanced = numbering().Actualizar_Consecutivo(Empresa, Documento, Fecha);
    sayWhenInUse(numbering());
    return advanced;
}

int TFrmFormaProcesos::ExecRemoteFunction(const QString &FunctionName, const QVariant &pDataIn, QVariant &pDataOut, QString &pStError)
{
    // The outputs are emptied first, so a caller never sees values from an earlier call.
    pDataOut = QVariant();
    pStError.clear();
    return TFrmCliAncestro::ExecRemoteFunction(DCOMCnction, FunctionName, pDataIn, pDataOut, pStError);
}

void TFrmFormaProcesos::TvAsignarRptPreview(const QList<report::Report *> &reports)
{
    // Null reports are skipped; the QPointer makes a report that outlives the form call nothing.
    for (report::Report *r : reports)
        if (r)
            r->onPreview = [form = QPointer<TFrmFormaProcesos>(this)](report::Report &rep, QWidget *preview) {
                if (form)
                    form->TvRptPreview(rep, preview);
            };
}

void TFrmFormaProcesos::TvRptPreview(report::Report &report, QWidget *preview)
{
    Q_UNUSED(report);
    if (!preview)
        return;
    // The preview window loses its minimise and maximise buttons, keeps the system menu and close
    // button, and takes the application title.
    preview->setWindowFlags((preview->windowFlags() & ~(Qt::WindowMinMaxButtonsHint)) | Qt::WindowSystemMenuHint |
                            Qt::WindowCloseButtonHint);
    preview->setWindowTitle(applicationTitle());
}

void TFrmFormaProcesos::BeforePostMaestro(DataSet &DataSet)
{
    // Only the first entry registered for this dataset runs; a dataset with no entry gets nothing.
    for (const auto &entry : ListaBeforePost) {
        if (entry->FDataset != &DataSet)
            continue;
        entry->FEvent.call(DataSet);
        return;
    }
}

void TFrmFormaProcesos::SetupDepuracionSQL()
{
    // The fallback is BriselLog.txt in the version folder, used when the current user's product
    // key has no LogFile value.
    const QString fallback = versionFolder() + QStringLiteral("BriselLog.txt");
    const QString path = RegistryStore::currentUser().readString(QString::fromLatin1(kProductKey), QStringLiteral("LogFile")).value_or(fallback);
    Q_UNUSED(path); // the setting is read for derived screens that look at it; the form keeps nothing
}
