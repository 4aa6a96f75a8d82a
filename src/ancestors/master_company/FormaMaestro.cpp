#include "ancestors/master_company/FormaMaestro.h"

#include "components/controls/BNavegador.h"
#include "components/controls/BNivel.h"
#include "components/controls/BNotas.h"
#include "components/documents/AdjButton.h"
#include "components/controls/BPField.h"
#include "components/controls/BPQuery.h"
#include "components/controls/BSDBQbe.h"
#include "components/controls/BriselDBgrid.h"
#include "components/controls/BsCmbCodigo.h"
#include "components/controls/BsDivPol.h"
#include "components/controls/BsFecha.h"
#include "components/controls/BsHora.h"
#include "components/data/BDatasetLog.h"
#include "components/data/BLngDefi.h"
#include "components/data/SClientDataSet.h"
#include "components/data/SDCOMConnection.h"
#include "components/data/SDataSource.h"
#include "ancestors/framework/DataModule.h"
#include "ancestors/framework/DlgTalflags.h"
#include "platform/core/Component.h"
#include "platform/sql/SqlText.h"
#include "platform/core/ApplicationEnd.h"
#include "platform/core/ApplicationException.h"
#include "platform/core/CommaText.h"
#include "platform/core/Dialogs.h"
#include "platform/core/Exceptions.h"
#include "platform/core/FormatSettings.h"
#include "platform/core/HostInfo.h"
#include "platform/core/RegistryStore.h"
#include "platform/core/Session.h"
#include "platform/data/Field.h"
#include "platform/sql/SqlStatement.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QAbstractItemModel>
#include <QMenu>
#include <QMenuBar>
#include <QScrollArea>
#include <QShowEvent>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>
#include <QKeyEvent>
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
bool gBoUsuaAudi = false, gBoParametro = false, gBoHipervinculo = false, gBoCambioGrilla = false;
QVariant ArrCopia;
QString gStName, gStSqlOrig;
QStringList gSlTalFlag;
TfrmFormaMaestro *frmFormaMaestro = nullptr;

QStringList gSlParams;
QString gStCampoLlave;
quint8 gByParametro = 0;
QDateTime gDtFecInic, gDtFecFina;

namespace {

const QString kCdsGnEmpreSql = QStringLiteral(
    "SELECT COD_EMPR, INI_EMPR, NOM_EMPR, BMP_REPO, NIT_EMPR, PAI_EMPR FROM GN_EMPRE WHERE COD_EMPR = :PSM_COD_EMPR");
const QString kCdsGnUemprSql = QStringLiteral("select * from gn_uempr where cod_usua = :P_COD_USUA");
const QString kIdleHint = QStringLiteral(" ");
// Records per packet the master query is given when it would bring everything at once; a result of
// this size or more is counted on the server.
constexpr int kMasterPacketRecords = 50000;
const QString kTalflagsSql = QStringLiteral(" SELECT COD_VARI FROM GN_DTALF \r\n WHERE UPPER(LTRIM(RTRIM(COD_PROG))) = :P_COD_PROG ");

// Native window ids mean something to the suite's other programs only on X11.
bool nativeWindowsShared()
{
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

QToolButton *speedButton(QWidget *parent, const char *name, const QString &hint, const QString &text = {})
{
    auto *b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setToolTip(hint);
    b->setText(text.isEmpty() ? hint.left(1) : text);
    b->setAutoRaise(true);
    b->setFixedSize(28, 28);
    return b;
}

QLabel *panel(QWidget *parent, const char *name, int minimumWidth)
{
    auto *l = new QLabel(parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setFrameShape(QFrame::StyledPanel);
    l->setFrameShadow(QFrame::Sunken);
    l->setMinimumWidth(minimumWidth);
    l->setAutoFillBackground(true);
    return l;
}

QAction *item(QMenu *menu, const char *name, const QString &caption)
{
    QAction *a = menu->addAction(caption);
    a->setObjectName(QString::fromLatin1(name));
    return a;
}

QAction *separator(QMenu *menu, const char *name)
{
    QAction *a = menu->addSeparator();
    a->setObjectName(QString::fromLatin1(name));
    return a;
}

void resetScreenCursor()
{
    while (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
}

} // namespace

TBeforePost::TBeforePost(brisel::DataSet *dataSet) : FDataset(dataSet)
{
    if (dataSet)
        FEvent = dataSet->beforePost();
}

// ---- creation --------------------------------------------------------------------------------------

TfrmFormaMaestro::TfrmFormaMaestro(QWidget *parent) : TFrmCliAncestro(parent)
{
    // The component name falls back to the class name, which only the derived object knows.
    setObjectName(QString());
    setWindowTitle(QStringLiteral("Brisel"));
    buildForm();
    GnNormaFormCreate();
}

TfrmFormaMaestro::~TfrmFormaMaestro()
{
    // The guards and the audit trail call into this form: the master query may outlive it. The audit
    // trail sits on top of the guards, so it lets go first.
    BDtstLgFrm->SetDataSet(nullptr);
    if (DataSet *ds = masterQuery(); ds && m_handlersInstalled) {
        for (auto [slot, kept] : {std::pair{&ds->afterOpen(), &pO}, std::pair{&ds->beforeDelete(), &pBeforeDele},
                                  std::pair{&ds->beforeEdit(), &pBeforeEdit}, std::pair{&ds->beforeInsert(), &pBeforeInsert}}) {
            if (slot->isOwnedBy(guardTag()))
                *slot = *kept;
        }
    }
    if (m_exceptionHandlerInstalled)
        setApplicationExceptionHandler(std::move(m_previousExceptionHandler));
    if (frmFormaMaestro == this)
        frmFormaMaestro = nullptr;
    qDeleteAll(Lista);
    Lista.clear();
    ListaBeforePost.clear();
}

void TfrmFormaMaestro::buildForm()
{
    DCOMCnction = new SDCOMConnection(this);
    DCOMCnction->setObjectName(QStringLiteral("DCOMCnction"));

    CdsGnEmpre = new SClientDataSet(this);
    CdsGnEmpre->setObjectName(QStringLiteral("CdsGnEmpre"));
    CdsGnEmpre->setRemoteServer(DCOMCnction);
    CdsGnEmpre->setProviderName(QStringLiteral("DtsGnEmpre"));
    CdsGnEmpre->setCommandText(kCdsGnEmpreSql);
    CdsGnEmpre->params().add(QStringLiteral("PSM_COD_EMPR"), FieldType::SmallInt, QVariant::fromValue(qint16(0)));
    DtsGnEmpre = new SDataSource(this);
    DtsGnEmpre->setObjectName(QStringLiteral("DtsGnEmpre"));
    DtsGnEmpre->setDataSet(CdsGnEmpre);

    CdsTemporal = new SClientDataSet(this);
    CdsTemporal->setObjectName(QStringLiteral("CdsTemporal"));
    CdsTemporal->setRemoteServer(DCOMCnction);
    CdsTemporal->setProviderName(QStringLiteral("DtsPTemporal"));
    CdsGnUempr = new SClientDataSet(this);
    CdsGnUempr->setObjectName(QStringLiteral("CdsGnUempr"));
    CdsGnUempr->setRemoteServer(DCOMCnction);
    CdsGnUempr->setProviderName(QStringLiteral("DtsPGnUempr"));
    CdsGnUempr->setCommandText(kCdsGnUemprSql);
    CdsTmpExpExcel = new SClientDataSet(this);
    CdsTmpExpExcel->setObjectName(QStringLiteral("CdsTmpExpExcel"));
    CdsTmpExpExcel->setRemoteServer(DCOMCnction);
    CdsTmpExpExcel->setProviderName(QStringLiteral("DtsPExpExcel"));

    dtsFrm = new SDataSource(this);
    dtsFrm->setObjectName(QStringLiteral("dtsFrm"));
    BDtstLgFrm = new TBDatasetLog(this);
    BDtstLgFrm->setObjectName(QStringLiteral("BDtstLgFrm"));
    BDtstLgFrm->setCloseTime(60000);

    buildMenus();

    auto *central = new QWidget(this);
    central->setObjectName(QStringLiteral("PnlFrm"));
    auto *layout = new QVBoxLayout(central);
    layout->setContentsMargins(4, 4, 4, 0);
    layout->setSpacing(4);

    // tool row: navigator, selection, notes, print and tool buttons, the company list
    auto *tools = new QHBoxLayout;
    tools->setSpacing(2);
    BNvgdrFrm = new THabBNavegador(central);
    BNvgdrFrm->setObjectName(QStringLiteral("BNvgdrFrm"));
    BNvgdrFrm->setVisibleButtons(buttonSetOf({nbFirst, nbPrior, nbNext, nbLast, nbInsert, nbDelete, nbEdit, nbPost, nbCancel}));
    BNvgdrFrm->setDataSource(dtsFrm);
    BNvgdrFrm->setFixedSize(BNvgdrFrm->sizeHint().width(), 28);
    DBQbe1 = new TBSDBQbe(central);
    DBQbe1->setObjectName(QStringLiteral("DBQbe1"));
    DBQbe1->setFixedSize(28, 28);
    DBQbe1->setToolTip(QStringLiteral("Selección de registros"));
    NotasBrisel = new TBNotas(central);
    NotasBrisel->setObjectName(QStringLiteral("NotasBrisel"));
    SpeedButton1 = speedButton(central, "SpeedButton1", QStringLiteral("Forma / Tabla"), QStringLiteral("F"));
    spbPreview = speedButton(central, "spbPreview", QStringLiteral("Presentación Preliminar"), QStringLiteral("P"));
    spbReporte = speedButton(central, "spbReporte", QStringLiteral("Imprimir Reporte"), QStringLiteral("I"));
    SpdBttnCorreo = speedButton(central, "SpdBttnCorreo", QStringLiteral("Correo Electrónico"), QStringLiteral("@"));
    SpdBttnReportes = speedButton(central, "SpdBttnReportes", QStringLiteral("Reportes Dinámicos"), QStringLiteral("R"));
    SpdBttnGraph = speedButton(central, "SpdBttnGraph", QStringLiteral("Cubo / Gráficas"), QStringLiteral("G"));
    SpBAyuda = speedButton(central, "SpBAyuda", QStringLiteral("Combinación con Word"), QStringLiteral("W"));
    SpExportaExcel = speedButton(central, "SpExportaExcel", QStringLiteral("Exportar Excel"), QStringLiteral("X"));
    spAccessExport = speedButton(central, "spAccessExport", QStringLiteral("Exportar MS Access"), QStringLiteral("A"));
    cmbEmpresa = new TBsCmbCodigo(central);
    cmbEmpresa->setObjectName(QStringLiteral("cmbEmpresa"));
    cmbEmpresa->setMinimumWidth(260);
    ImgBrisel = new QLabel(QStringLiteral("Brisel"), central);
    ImgBrisel->setObjectName(QStringLiteral("ImgBrisel"));
    ImgBrisel->setToolTip(QStringLiteral("Acerca de Brisel"));
    tools->addWidget(BNvgdrFrm);
    tools->addSpacing(6);
    for (QWidget *w : std::initializer_list<QWidget *>{DBQbe1, NotasBrisel, SpeedButton1, spbPreview, spbReporte, SpdBttnCorreo,
                                                       SpdBttnReportes, SpdBttnGraph, SpBAyuda, SpExportaExcel, spAccessExport})
        tools->addWidget(w);
    tools->addStretch();
    tools->addWidget(cmbEmpresa);
    tools->addSpacing(6);
    tools->addWidget(ImgBrisel);
    layout->addLayout(tools);

    // the table view and the record view share the client area
    m_views = new QStackedWidget(central);
    m_views->setObjectName(QStringLiteral("PnlVistas"));
    DBGFrm = new TBriselDBgrid(m_views);
    DBGFrm->setObjectName(QStringLiteral("DBGFrm"));
    DBGFrm->setDataSource(dtsFrm);
    PpMGrilla = new QMenu(DBGFrm);
    PpMGrilla->setObjectName(QStringLiteral("PpMGrilla"));
    DBGFrm->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(DBGFrm, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        if (!PpMGrilla->isEmpty())
            PpMGrilla->popup(DBGFrm->viewport()->mapToGlobal(at));
    });
    ScBFrm = new QScrollArea(m_views);
    ScBFrm->setObjectName(QStringLiteral("ScBFrm"));
    ScBFrm->setWidgetResizable(true);
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("ScBFrmContenido"));
    ScBFrm->setWidget(content);
    m_views->addWidget(DBGFrm);
    m_views->addWidget(ScBFrm);
    layout->addWidget(m_views, 1);

    pnlAuditor = new QFrame(central);
    pnlAuditor->setObjectName(QStringLiteral("pnlAuditor"));
    auto *auditRow = new QHBoxLayout(pnlAuditor);
    auditRow->setContentsMargins(0, 0, 0, 0);
    DBEUsuario = panel(pnlAuditor, "DBEUsuario", 80);
    DBEFecha = panel(pnlAuditor, "DBEFecha", 140);
    dbrgAuditor = panel(pnlAuditor, "dbrgAuditor", 80);
    auditRow->addWidget(DBEUsuario);
    auditRow->addWidget(DBEFecha);
    auditRow->addWidget(dbrgAuditor);
    auditRow->addStretch();
    pnlAuditor->setVisible(false);
    layout->addWidget(pnlAuditor);

    PnlStatus = new QFrame(central);
    PnlStatus->setObjectName(QStringLiteral("PnlStatus"));
    auto *status = new QHBoxLayout(PnlStatus);
    status->setContentsMargins(0, 0, 0, 2);
    status->setSpacing(2);
    Panel4 = panel(PnlStatus, "Panel4", 60);
    PD = panel(PnlStatus, "PD", 200);
    pnlEmpresa = panel(PnlStatus, "pnlEmpresa", 90);
    dbtEmpresa = pnlEmpresa; // the company's initials are the panel's text
    dbtEmpresa->setProperty("DataField", QStringLiteral("INI_EMPR"));
    pnlUsuario = panel(PnlStatus, "pnlUsuario", 140);
    pnlPrograma = panel(PnlStatus, "pnlPrograma", 70);
    pnlMotor = panel(PnlStatus, "pnlMotor", 16);
    pnlMotor->setMaximumWidth(16);
    status->addWidget(Panel4);
    status->addWidget(PD, 1);
    status->addWidget(pnlEmpresa);
    status->addWidget(pnlUsuario);
    status->addWidget(pnlPrograma);
    status->addWidget(pnlMotor);
    layout->addWidget(PnlStatus);
    m_idleHint = kIdleHint;
    PD->setText(m_idleHint);

    setCentralWidget(central);
    resize(800, 560);

    connect(DtsGnEmpre, &DataSource::dataChanged, this, [this](Field *) {
        const Field *f = CdsGnEmpre->active() && !CdsGnEmpre->isEmpty() ? CdsGnEmpre->findField(QStringLiteral("INI_EMPR")) : nullptr;
        dbtEmpresa->setText(f ? f->asString().trimmed() : QString());
    });
    connect(DtsGnEmpre, &DataSource::stateChanged, this, [this] {
        const Field *f = CdsGnEmpre->active() && !CdsGnEmpre->isEmpty() ? CdsGnEmpre->findField(QStringLiteral("INI_EMPR")) : nullptr;
        dbtEmpresa->setText(f ? f->asString().trimmed() : QString());
    });
    connect(dtsFrm, &DataSource::dataChanged, this, [this](Field *) { updateAuditorControls(); });
    connect(dtsFrm, &DataSource::stateChanged, this, [this] { updateAuditorControls(); });
    connect(dtsFrm, &DataSource::dataChanged, this, [this](Field *f) { dtsFrmDataChange(f); });
    // The grid's keys pass the form first; so do those of its cell editors, made inside the viewport.
    DBGFrm->installEventFilter(this);
    DBGFrm->viewport()->installEventFilter(this);

    connect(cmbEmpresa, &QComboBox::activated, this, [this](int) { runGuarded([this] { cmbEmpresaChange(); }); });
    connect(SpeedButton1, &QToolButton::clicked, this, [this] { m_views->setCurrentIndex(m_views->currentIndex() == 0 ? 1 : 0); });
    connect(Tabla1, &QAction::triggered, this, [this] { m_views->setCurrentIndex(m_views->currentIndex() == 0 ? 1 : 0); });
    connect(QBE1, &QAction::triggered, this, guardedSlot([this] { DBQbe1->Click(); }));
    NotasBrisel->setOnClick([this] { NotasBriselClick(); });
}

void TfrmFormaMaestro::buildMenus()
{
    MMnFrm = new QMenuBar(this);
    MMnFrm->setObjectName(QStringLiteral("MMnFrm"));
    setMenuBar(MMnFrm);

    Archivo1 = MMnFrm->addMenu(QStringLiteral("&Archivo"));
    Archivo1->setObjectName(QStringLiteral("Archivo1"));
    Imprimir3 = item(Archivo1, "Imprimir3", QStringLiteral("Presentacion Preliminar"));
    Imprimir1 = item(Archivo1, "Imprimir1", QStringLiteral("Imprimir ..."));
    PrepararPgina1 = item(Archivo1, "PrepararPgina1", QStringLiteral("Preparar Página ..."));
    GenerarReportes1 = item(Archivo1, "GenerarReportes1", QStringLiteral("Generar Reportes"));

    Edicion1 = MMnFrm->addMenu(QStringLiteral("&Edición"));
    Edicion1->setObjectName(QStringLiteral("Edicion1"));
    Copiar1 = item(Edicion1, "Copiar1", QStringLiteral("Copiar"));
    Cortar1 = item(Edicion1, "Cortar1", QStringLiteral("Cortar"));
    Pegar1 = item(Edicion1, "Pegar1", QStringLiteral("Pegar"));
    Edicion1->addSeparator();
    QBE1 = item(Edicion1, "QBE1", QStringLiteral("QBE"));
    Tabla1 = item(Edicion1, "Tabla1", QStringLiteral("Tabla"));
    Edicion1->addSeparator();
    BorradoenGrupo1 = Edicion1->addMenu(QStringLiteral("Borrado en Grupo"));
    BorradoenGrupo1->setObjectName(QStringLiteral("BorradoenGrupo1"));
    LogRegistro1 = item(BorradoenGrupo1, "LogRegistro1", QStringLiteral("Log Registro"));
    LogGeneral1 = item(BorradoenGrupo1, "LogGeneral1", QStringLiteral("Log General"));
    ActualizacionenGrupo1 = Edicion1->addMenu(QStringLiteral("Actualizacion en Grupo"));
    ActualizacionenGrupo1->setObjectName(QStringLiteral("ActualizacionenGrupo1"));
    LogRegistro2 = item(ActualizacionenGrupo1, "LogRegistro2", QStringLiteral("Log Registro"));
    LogGeneral2 = item(ActualizacionenGrupo1, "LogGeneral2", QStringLiteral("Log General"));

    Exportar1 = MMnFrm->addMenu(QStringLiteral("E&xportar"));
    Exportar1->setObjectName(QStringLiteral("Exportar1"));
    Texto1 = item(Exportar1, "Texto1", QStringLiteral("Texto"));
    MnuIExportXML = item(Exportar1, "MnuIExportXML", QStringLiteral("XML"));

    Correo1 = MMnFrm->addMenu(QStringLiteral("Herramientas"));
    Correo1->setObjectName(QStringLiteral("Correo1"));

    N1 = MMnFrm->addMenu(QStringLiteral("?"));
    N1->setObjectName(QStringLiteral("N1"));
    N1->menuAction()->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F1));
    Ayuda1 = item(N1, "Ayuda1", QStringLiteral("Ayuda"));
    N4 = separator(N1, "N4");
    zzz1 = item(N1, "zzz1", QStringLiteral("Calculadora"));
    N5 = separator(N1, "N5");
    AcercadeBrisel1 = item(N1, "AcercadeBrisel1", QStringLiteral("Acerca de Brisel"));

    InfoBde = MMnFrm->addAction(QString());
    InfoBde->setObjectName(QStringLiteral("InfoBde"));
    InfoBde->setEnabled(false);
}

void TfrmFormaMaestro::GnNormaFormCreate()
{
    // gRntmComps is made with the base form; the run-time parameters menu stands just before "?".
    auto *mnuParametros = new QMenu(QStringLiteral("&Parámetros"), MMnFrm);
    mnuParametros->setObjectName(QStringLiteral("MnuParametros"));
    MMnFrm->insertMenu(N1->menuAction(), mnuParametros);
    QAction *talflags = item(mnuParametros, "MnuIGnTalfl", QStringLiteral("Tal&flags"));
    QAction *dependInfo = item(mnuParametros, "MnuParametrosDependInfo", QStringLiteral("Librerías Vinculadas"));
    connect(dependInfo, &QAction::triggered, this, guardedSlot([this] { verDlgDependInfo(this); }));
    connect(talflags, &QAction::triggered, this, guardedSlot([this] { MnuIGnTalflClick(); }));

    auto *translator = new TBLngDefi(this);
    translator->setObjectName(QString::fromLatin1(kRuntimeTranslatorName));

    for (QObject *o : std::initializer_list<QObject *>{mnuParametros, talflags, dependInfo, translator}) {
        const int slot = gRntmComps()->Add();
        gRntmComps()->setItems(slot, o);
    }
    createDtsLogsDeta(gStCodiUsua);
}

QString TfrmFormaMaestro::componentName() const
{
    if (!objectName().isEmpty())
        return objectName();
    QString name = QString::fromLatin1(metaObject()->className());
    if (name.startsWith(QLatin1Char('T')))
        name.remove(0, 1);
    return name;
}

QWidget *TfrmFormaMaestro::contentArea() const
{
    return ScBFrm->widget();
}

DataSet *TfrmFormaMaestro::masterQuery() const
{
    if (DataSet *ds = DBQbe1->Dataset())
        return ds;
    return dtsFrm->dataSet();
}

// ---- session start -----------------------------------------------------------------------------------

void TfrmFormaMaestro::showEvent(QShowEvent *event)
{
    TFrmCliAncestro::showEvent(event);
    // Once per instance: the show events Qt repeats (after a minimise, a hide) open no second session.
    if (event->spontaneous() || m_startTried)
        return;
    runGuarded([this] { FormCreate(); });
}

void TfrmFormaMaestro::FormCreate()
{
    // Once per instance: a second run would log in again and take the selection's rewritten text for
    // its base statement.
    if (m_startTried)
        return;
    m_startTried = true;
    // 1-2
    setApplicationTitle(NotasBrisel->TituloForma());
    gSlTalFlag.clear();
    gStDirIP = localIPAddress();
    gStSqlExcel.clear();
    // 3-5
    AsignarIconos();
    pLeerParametros();
    SetupEventosForma();
    // 6-8
    DCOMCnction->setConnected(true);
    m_login = session::programLogin(*DCOMCnction, gStProtocolo, gStParSrv,
                                    session::loginInputs(gStAliasCnx, gStCodiUsua, gStPassUsua, gStTipoUsuario, gStCodiEmpr,
                                                         gStNombProg, gStDirIP, gStProtocolo));
    const session::LoginResult &r = m_login.result;
    // 9
    pnlPrograma->setText(gStNombProg);
    qDeleteAll(Lista);
    Lista.clear();
    ListaBeforePost.clear();
    ArrCopia = QVariant(QVariantList(2));
    Bandera = true;
    gStMaquina = qEnvironmentVariable("COMPUTERNAME");
    // 10-11
    session::takeLaunchHandOff(m_login.status);
    VerificarUsuario(r.blockedMessage(), r.blocked(), r.flag(5));
    // 12-16
    gStDriver = r.engine();
    gStParEmp = r.rights();
    PgnVerificarPermisos();
    AsignarServidor();
    gBoTraza = r.trace(gBoTraza);
    InformacionBDE(r.engine(), r.databaseName(), r.databaseServer());
    gStSvrVersion = r.serverVersion();
    gStSvrDate = r.serverDate();
    // 17-18
    if (r.hasCompanies()) {
        CargarEmpresa(r.text(7), r.text(8));
        SetupEmpresaDefault();
        gBoCambioGrilla = false;
        FormatoFechaQBE(r.dateFormat());
        SetupQBE();
        SetupBeforePost();
        SetupControlesFoma();
        SetupLogTransacciones();
        ActualizarBitMapNota();
        AdicionarImagenes();
        AnadirHerramientas();
        PLsGn_GenerarEstructura();
        AdicionarColumnasGrilla();
        InsertarItemTareas();
        AdicionarFiltros();
        gInSessionID = r.sessionId();
        gSmCantHilos = r.threadCount(gSmCantHilos);
    } else {
        MessageBox(QStringLiteral("El Usuario \"") + gStCodiUsua + QStringLiteral("\" no tiene permisos para la(s) empresa(s) del sistema."),
                   applicationTitle(), MB_OK | MB_ICONERROR);
    }
    if (gSmCantHilos < 1)
        gSmCantHilos = 1;
    // 19
    for (QToolButton *b : BNvgdrFrm->findChildren<QToolButton *>())
        watchHint(b);
    m_sessionStarted = true;
}

void TfrmFormaMaestro::AsignarIconos()
{
    const auto glyphButton = [this](QWidget *w, bool hint) {
        w->setFixedSize(28, 28);
        if (hint)
            watchHint(w);
    };
    for (QObject *o : findChildren<QObject *>()) {
        if (auto *b = qobject_cast<TBPField *>(o))
            glyphButton(b, true);
        else if (auto *n = qobject_cast<TBNotas *>(o); n && n != NotasBrisel)
            glyphButton(n, true);
        else if (auto *f = qobject_cast<TBsFecha *>(o))
            glyphButton(f, false);
        else if (auto *q = qobject_cast<TBPQuery *>(o))
            glyphButton(q, true);
        else if (auto *dp = qobject_cast<TBsDivPol *>(o))
            glyphButton(dp, false);
        else if (auto *h = qobject_cast<TBsHora *>(o))
            glyphButton(h, false);
        else if (auto *s = qobject_cast<TBSDBQbe *>(o); s && s != DBQbe1)
            glyphButton(s, true);
        else if (auto *nv = qobject_cast<TBNivel *>(o))
            glyphButton(nv, false);
        else if (auto *nav = qobject_cast<TBNavegador *>(o)) {
            nav->setFixedHeight(28);
            for (QToolButton *b : nav->findChildren<QToolButton *>())
                watchHint(b);
        }
    }
}

void TfrmFormaMaestro::pLeerParametros()
{
    gStCodiUsuaSys = osUserName().left(255);
    gBoParametro = false;
    gBoHipervinculo = false;
    if (!gStParHpv.trimmed().isEmpty()) {
        if (const DataSet *ds = DBQbe1->Dataset()) {
            const QString filter = gStParHpv.toUpper();
            for (const Field *f : ds->fields()) {
                if (filter.contains(f->fieldName().toUpper())) {
                    gBoParametro = gBoHipervinculo = true;
                    break;
                }
            }
        }
    }
    gStCodiUsua.clear();
    gStPassUsua.clear();
    gStCodiEmpr.clear();
    if (!gStParUsu.isEmpty()) {
        gStCodiUsua = gStParUsu;
        pnlUsuario->setText(gStCodiUsuaSys + QLatin1Char(':') + gStCodiUsua);
        NotasBrisel->setUsuario(gStCodiUsua);
    }
    if (!gStParPas.isEmpty())
        gStPassUsua = gStParPas;
    if (!gStParEmp.isEmpty()) {
        const session::UserTypeInRights u = session::locateUserType(gStParEmp);
        gSmPosTipUs = u.position;
        gStCodiEmpr = u.company;
        gStCodiEmprOrg = u.company;
        gStTipoUsuario = u.type;
    }
    session::applyConnectionIdentity(*DCOMCnction, {gStProtocolo, gStParSrv, gStServerGUID, gStServerName, gStServerGUIDNet,
                                                    gStServerNameNet, gStPublicKeyToken});
}

void TfrmFormaMaestro::SetupEventosForma()
{
    if (!m_exceptionHandlerInstalled) {
        m_previousExceptionHandler = setApplicationExceptionHandler([form = QPointer<TfrmFormaMaestro>(this)](const std::exception &e) {
            if (!form)
                throw Exception(QString::fromUtf8(e.what())); // the default box tells it
            form->AppException(e);
        });
        m_exceptionHandlerInstalled = true;
    }
    BNvgdrFrm->setConfirmDelete(false);
    gBoActivarSound = false;

    // The guards take the master query's events over once; a handler of theirs already in the chain
    // (also behind the audit trail's kept one) is never kept again, else guard and audit would call
    // each other without end.
    DataSet *ds = masterQuery();
    if (ds && (!m_handlersInstalled || m_guardedQuery != ds)) {
        const auto takeOver = [this](DataSetEvent &slot, DataSetEvent &kept, void (TfrmFormaMaestro::*guard)(DataSet &)) {
            if (slot.isOwnedBy(guardTag()))
                return;
            kept = slot;
            slot.set([this, guard](DataSet &d) { (this->*guard)(d); }, guardTag());
        };
        takeOver(ds->afterOpen(), pO, &TfrmFormaMaestro::AfterOpenMaestro);
        takeOver(ds->beforeDelete(), pBeforeDele, &TfrmFormaMaestro::BeforeDeleteMaestro);
        takeOver(ds->beforeEdit(), pBeforeEdit, &TfrmFormaMaestro::BeforeEditMaestro);
        takeOver(ds->beforeInsert(), pBeforeInsert, &TfrmFormaMaestro::BeforeInsertMaestro);
        m_handlersInstalled = true;
        m_guardedQuery = ds;
    }

    // Print controls: the derived form's handlers are kept and run behind the hook.
    keepPrintClick(spbPreview, gSpbPreviewClick);
    keepPrintClick(spbReporte, gSpbReporteClick);
    keepPrintClick(Imprimir3, gImprimir3Click);
    keepPrintClick(Imprimir1, gImprimir1Click);
    keepPrintClick(PrepararPgina1, gPrepararPaginaClick);
}

void TfrmFormaMaestro::setPrintClick(QObject *control, ClickHandler handler)
{
    m_printClicks.insert(control, std::move(handler));
}

void TfrmFormaMaestro::keepPrintClick(QObject *control, ClickHandler &slot)
{
    if (!slot)
        slot = m_printClicks.value(control);
    if (control->property("brisel_print_hook").toBool())
        return;
    control->setProperty("brisel_print_hook", true);
    const auto run = guardedSlot([this, control] { EventoClickReportes(control); });
    if (auto *b = qobject_cast<QToolButton *>(control))
        connect(b, &QToolButton::clicked, this, run);
    else if (auto *a = qobject_cast<QAction *>(control))
        connect(a, &QAction::triggered, this, run);
}

void TfrmFormaMaestro::EventoClickReportes(QObject *Sender)
{
    if (DataSet *ds = masterQuery())
        ValidarDtsState(ds);
    const ClickHandler *kept = nullptr;
    if (Sender == spbPreview)
        kept = &gSpbPreviewClick;
    else if (Sender == spbReporte)
        kept = &gSpbReporteClick;
    else if (Sender == Imprimir3)
        kept = &gImprimir3Click;
    else if (Sender == Imprimir1)
        kept = &gImprimir1Click;
    else if (Sender == PrepararPgina1)
        kept = &gPrepararPaginaClick;
    if (kept && *kept)
        (*kept)(Sender);
}

void TfrmFormaMaestro::VerificarUsuario(const QString &blockedMessage, bool blocked, bool unused)
{
    Q_UNUSED(unused);
    bool ok = true;
    if (gStCodiUsua.isEmpty()) {
        MessageDlg(QStringLiteral("Brisel\nNo Existe Usuario de Conexión a Brisel!!"), DialogType::Error, BtnOk);
        ok = false;
    } else if (blocked) {
        try {
            MessageBox(QStringLiteral("Brisel\n") + blockedMessage, NotasBrisel->TituloForma(), MB_OK | MB_ICONERROR);
        } catch (...) {
            MessageBox(QStringLiteral("Brisel\nVerifique Permisos de Usuarios y Empresas. Bloqueado Acceso!"), NotasBrisel->TituloForma(),
                       MB_OK | MB_ICONERROR);
        }
        ok = false;
    }
    if (!ok) {
        endApplication();
        brisel::abort();
    }
}

void TfrmFormaMaestro::PgnVerificarPermisos()
{
    gBoUsuaAudi = false;
    const rights::WorkedRights worked = rights::workOut(gStParEmp, gSmPosTipUs);
    if (!worked.valid) {
        // Nothing is applied and the start goes no further: a screen left as designed would offer
        // every button to a user the suite gave no access.
        ShowMessage(rights::noAccessText());
        endApplication();
        brisel::abort();
    }
    gBoUsuaAudi = worked.auditor;
    PEjePerm(worked.flags);
}

void TfrmFormaMaestro::PEjePerm(const rights::Flags &given)
{
    using namespace rights;
    const Flags f = applied(given);
    const auto hide = [](THabBNavegador *nav, std::initializer_list<TNavigateBtn> buttons) {
        TButtonSet visible = nav->VisibleButtons();
        for (TNavigateBtn b : buttons)
            visible.exclude(b);
        nav->setVisibleButtons(visible);
    };
    DataSet *master = masterQuery();
    // 1-3
    if (refused(f[Query])) {
        hide(BNvgdrFrm, {nbFirst, nbPrior, nbNext, nbLast});
        DBQbe1->setEnabled(false);
    }
    if (refused(f[Modify])) {
        dtsFrm->setAutoEdit(false);
        hide(BNvgdrFrm, {nbEdit});
    }
    if (refused(f[Insert])) {
        hide(BNvgdrFrm, {nbInsert});
        DBGFrm->setAllowAppend(false);
    }
    if (refused(f[Delete]))
        hide(BNvgdrFrm, {nbDelete});
    // 4
    if (refused(f[Reports])) {
        for (QWidget *w : std::initializer_list<QWidget *>{spbReporte, spbPreview, SpdBttnGraph, SpdBttnReportes, SpBAyuda, SpExportaExcel,
                                                           spAccessExport})
            w->setEnabled(false);
        Imprimir3->setEnabled(false);
        Imprimir1->setEnabled(false);
    }
    // 5-7
    SetDetailsPermissions(ScBFrm, f[Modify], f[Insert], f[Delete], f[Query]);
    gDtsLogsDeta()->SetUsua(gStCodiUsua);
    if (refused(f[Modify]) && refused(f[Insert]) && refused(f[Delete])) {
        hide(BNvgdrFrm, {nbPost, nbCancel});
        if (master)
            master->setReadOnly(true);
    }
    // 8
    BorradoenGrupo1->menuAction()->setVisible(allowed(f[GroupDeleteByRecord]) || allowed(f[GroupDeleteAll]));
    LogRegistro1->setVisible(allowed(f[GroupDeleteByRecord]));
    LogGeneral1->setVisible(allowed(f[GroupDeleteAll]));
    ActualizacionenGrupo1->menuAction()->setVisible(allowed(f[GroupUpdateByRecord]) || allowed(f[GroupUpdateAll]));
    LogRegistro2->setVisible(allowed(f[GroupUpdateByRecord]));
    LogGeneral2->setVisible(allowed(f[GroupUpdateAll]));
    // 9
    gpStPerMod = f[Modify];
    gpStPerIns = f[Insert];
    gpStPerBor = f[Delete];
    gpStPerCon = f[Query];
    gpStPerRep = f[Reports];
    BtnNavigator = BNvgdrFrm->VisibleButtons().toInt();
}

void TfrmFormaMaestro::SetDetailsPermissions(QWidget *root, const QString &modify, const QString &insert, const QString &del,
                                             const QString &query)
{
    using rights::refused;
    if (!root)
        return;
    for (TBNavegador *nav : root->findChildren<TBNavegador *>()) {
        // Exactly the suite's navigator: a screen's own kind of navigator keeps its buttons.
        if (typeid(*nav) != typeid(TBNavegador))
            continue;
        try {
            DataSource *source = nav->DataSource();
            DataSet *ds = source ? source->dataSet() : nullptr;
            if (auto *cds = dynamic_cast<SClientDataSet *>(ds); cds && !cds->SMainTable().trimmed().isEmpty())
                gDtsLogsDeta()->Add(cds);
            TButtonSet visible = nav->VisibleButtons();
            if (refused(query))
                visible = visible - TButtonSet{nbFirst, nbPrior, nbNext, nbLast};
            if (refused(modify)) {
                if (source)
                    source->setAutoEdit(false);
                visible.exclude(nbEdit);
            }
            if (refused(insert))
                visible.exclude(nbInsert);
            if (refused(del))
                visible.exclude(nbDelete);
            if (refused(modify) && refused(insert) && refused(del)) {
                visible = visible - TButtonSet{nbPost, nbCancel};
                if (ds)
                    ds->setReadOnly(true);
            }
            nav->setVisibleButtons(visible);
        } catch (...) {
            // one navigator that cannot be adjusted leaves the others to be
        }
    }
}

void TfrmFormaMaestro::AsignarServidor()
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
        } else if (auto *a = qobject_cast<TAdjButton *>(o)) {
            a->SetRemoteServer(DCOMCnction);
            a->setUsuario(gStCodiUsua);
            a->setPrograma(gStNombProg);
            a->setTipoUsuario(gStTipoUsuario);
            a->setModAdjuntos(gpStPerMod == QLatin1String("S") || gpStPerIns == QLatin1String("S"));
            a->setInsert(gpStPerIns == QLatin1String("S") ? 1 : 0);
            a->setDelete(gpStPerBor == QLatin1String("S") ? 1 : 0);
        }
    }
}

void TfrmFormaMaestro::InformacionBDE(const QString &engine, const QString &database, const QString &server)
{
    QString caption = QStringLiteral("    Motor :") + engine;
    if (engine == QLatin1String("ORA"))
        caption += QStringLiteral("  Base :") + QStringLiteral("  Servidor : ") + database;
    else
        caption += QStringLiteral("  Base :") + database + QStringLiteral("  Servidor : ") + server;
    caption += QStringLiteral("     Protocolo: ") + gStProtocolo;
    InfoBde->setText(caption);
    gStSrvDB = server;
    gStNomDB = database;
    QColor colour;
    if (engine == QLatin1String("ORA"))
        colour = Qt::red;
    else if (engine == QLatin1String("MSSQL"))
        colour = Qt::blue;
    else if (engine == QLatin1String("PG"))
        colour = Qt::green;
    if (gBoTraza)
        colour = QColor(255, 255, 6);
    QPalette p = pnlMotor->palette();
    p.setColor(QPalette::Window, colour.isValid() ? colour : palette().color(QPalette::Window));
    pnlMotor->setPalette(p);
    pnlMotor->setProperty("Color", colour);
}

// ---- companies -------------------------------------------------------------------------------------

void TfrmFormaMaestro::CargarEmpresa(const QString &codes, const QString &names)
{
    const QStringList c = fromCommaText(codes);
    const QStringList n = fromCommaText(names);
    QStringList items;
    for (qsizetype i = 0; i < c.size(); ++i)
        items.append(n.value(i));
    const QSignalBlocker block(cmbEmpresa);
    cmbEmpresa->setItems(items);
    cmbEmpresa->setCodigos(c);
}

void TfrmFormaMaestro::SetupEmpresaDefault()
{
    const QSignalBlocker block(cmbEmpresa);
    const int at = cmbEmpresa->indexOfCodigo(gStCodiEmpr);
    cmbEmpresa->setCurrentIndex(at >= 0 ? at : (cmbEmpresa->count() > 0 ? 0 : -1));
}

void TfrmFormaMaestro::cmbEmpresaChange()
{
    // 1-2
    const QString code = cmbEmpresa->codigoActual();
    DBQbe1->setFCodEmpr(code);
    CdsGnEmpre->close();
    CdsGnEmpre->params().paramByName(QStringLiteral("PSM_COD_EMPR")).value = QVariant::fromValue(qint16(code.toInt()));
    CdsGnEmpre->open();
    const bool queryBound = DBQbe1->Dataset() != nullptr;
    // 3-4
    if (code == QLatin1String("0")) {
        setWorkingCompany(0);
        // The first switch to "every company" records whether Insert was there to give back.
        if ((tagOf(BNvgdrFrm) & 0xFF) == 0) {
            const bool shown = BNvgdrFrm->VisibleButtons().contains(nbInsert);
            setTag(BNvgdrFrm, (tagOf(BNvgdrFrm) & ~0xFF) | (shown ? 1 : 0));
            BNvgdrFrm->setVisibleButtons(BNvgdrFrm->VisibleButtons().exclude(nbInsert));
        }
        if (!gBoParametro && queryBound)
            DBQbe1->Kquery(tagOf(DBQbe1) == 0 ? QStringLiteral(" WHERE 1=0") : QStringLiteral(" AND 1=0"));
    } else {
        gStCodiEmpr = code;
        setWorkingCompany(qint16(code.toInt()));
        if ((tagOf(BNvgdrFrm) & 0xFF) != 0) {
            BNvgdrFrm->setVisibleButtons(BNvgdrFrm->VisibleButtons().include(nbInsert));
            setTag(BNvgdrFrm, 0);
        }
        if (!gBoParametro && queryBound)
            DBQbe1->Kquery(QStringLiteral(" AND 1=0"));
        const QPalette::ColorRole role = code == gStCodiEmprOrg ? QPalette::Button : QPalette::ToolTipBase;
        for (QLabel *l : {Panel4, PD, pnlUsuario, pnlPrograma, pnlEmpresa}) {
            QPalette p = l->palette();
            p.setColor(QPalette::Window, QApplication::palette().color(role));
            l->setPalette(p);
        }
    }
    // 5
    QVariantList args{QVariant(QVariantList{int(workingCompany())})};
    DCOMCnction->AppServerCall(QStringLiteral("AsignaEmpresa"), args);
    // 6
    for (TAdjButton *a : findChildren<TAdjButton *>())
        a->setEmpresa(int(workingCompany()));
    // 7
    if (auto *cds = dynamic_cast<SClientDataSet *>(masterQuery()))
        gStSqlOrig = cds->commandText();
    // 8-9
    loadVariableFlags();
    // 10: the company's language; the texts stay as they are when it cannot be had.
    try {
        InicLanguage(CdsTemporal, workingCompany(), gStNombProg);
        Traducir(static_cast<QWidget *>(this));
        for (DataModule *dm : DataModule::applicationDataModules())
            Traducir(static_cast<QObject *>(dm));
    } catch (...) {
    }
    // 11
    gStSimboloMoneda = ObtenerSimboloMoneda(CdsTemporal, workingCompany());
    formatSettings().currencyString = gStSimboloMoneda;
}

void TfrmFormaMaestro::loadVariableFlags()
{
    gSlTalFlag.clear();
    struct Clear {
        SClientDataSet *cds;
        void operator()() const
        {
            cds->close();
            cds->setCommandText(QString());
            cds->params().clear();
        }
        ~Clear() { (*this)(); }
    } clear{CdsTemporal};
    clear();
    CdsTemporal->setCommandText(kTalflagsSql);
    CdsTemporal->params().add(QStringLiteral("P_COD_PROG"), FieldType::String, gStNombProg.trimmed().toUpper());
    CdsTemporal->open();
    Field *code = CdsTemporal->fieldByName(QStringLiteral("COD_VARI"));
    for (CdsTemporal->first(); !CdsTemporal->eof(); CdsTemporal->next())
        gSlTalFlag.append(code->asString().trimmed().toUpper());
    if (QObject *o = gRntmComps()->ItemByName(QStringLiteral("MnuIGnTalfl")))
        if (auto *a = qobject_cast<QAction *>(o))
            a->setEnabled(!gSlTalFlag.isEmpty());
}

void TfrmFormaMaestro::MnuIGnTalflClick()
{
    if (gSlTalFlag.isEmpty())
        return;
    TDlgTalflags dialog(this, DCOMCnction, gSlTalFlag);
    dialogs().execModal(&dialog);
}

// ---- selection, audit trail, notes ------------------------------------------------------------------

void TfrmFormaMaestro::FormatoFechaQBE(const QString &format)
{
    if (format.isEmpty())
        return;
    // The build date is read in the format in force before the session's (else as ISO text).
    QDate built = QDate::fromString(gStFechaCliente.trimmed(), formatSettings().shortDateFormat.toQt());
    if (!built.isValid())
        built = QDate::fromString(gStFechaCliente.trimmed(), Qt::ISODate);
    formatSettings().shortDateFormat = format;
    DBQbe1->setFormatoFecha(format);
    if (built.isValid())
        gStFechaCliente = built.toString(formatSettings().shortDateFormat.toQt());
    for (TBSDBQbe *q : findChildren<TBSDBQbe *>())
        q->setFormatoFecha(format);
}

void TfrmFormaMaestro::SetupQBE()
{
    if (DBQbe1->Dataset())
        DBQbe1->Inicializar(gBoUsuaAudi);
    // A handler the derived screen gave the button (its own question about pending changes, say) runs
    // first; chained once, however often the set-up runs.
    if (!m_qbeClickChained) {
        m_qbeClickChained = true;
        DBQbe1->setOnClick([this, kept = DBQbe1->OnClick()] {
            if (kept)
                kept();
            DBQbe1Click();
        });
    }
    cmbEmpresaChange();
    if (!gBoParametro) {
        pFiltrarColumnas();
        return;
    }
    AplicarHipervinculo();
}

void TfrmFormaMaestro::SetupControlesFoma()
{
    resetScreenCursor();
    gBoCopyPaste = false;
}

void TfrmFormaMaestro::SetupLogTransacciones()
{
    if (DataSet *ds = dtsFrm->dataSet()) {
        BDtstLgFrm->SetDataSet(ds);
        BDtstLgFrm->setEnabled(true);
        BDtstLgFrm->setUsuario(gStCodiUsua);
    }
}

void TfrmFormaMaestro::ActualizarBitMapNota()
{
    NotasBrisel->setNotesExist(NotasBrisel->ExistenNotas());
    NotasBrisel->update();
}

void TfrmFormaMaestro::NotasBriselClick()
{
    // Notes stay closed while the master query holds changes that are not applied.
    if (DataSet *ds = masterQuery())
        ValidarDtsState(ds);
    if (NotasBriselOnClick)
        NotasBriselOnClick();
}

void TfrmFormaMaestro::AdicionarImagenes() {}
void TfrmFormaMaestro::AnadirHerramientas() {}
void TfrmFormaMaestro::PLsGn_GenerarEstructura() {}
void TfrmFormaMaestro::AdicionarColumnasGrilla()
{
    // One item per column title, sorted; choosing one goes to the first column of that title.
    QAbstractItemModel *model = DBGFrm->model();
    if (!model)
        return;
    QStringList titles;
    for (int c = 0; c < model->columnCount(); ++c)
        titles << model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
    QStringList sorted = titles;
    sorted.sort(Qt::CaseInsensitive);
    PpMGrilla->addSeparator();
    for (const QString &title : std::as_const(sorted)) {
        QAction *a = PpMGrilla->addAction(title);
        connect(a, &QAction::triggered, this, [this, a] {
            const QString wanted = a->text().remove(QLatin1Char('&')).trimmed();
            QAbstractItemModel *m = DBGFrm->model();
            for (int c = 0; m && c < m->columnCount(); ++c) {
                if (m->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString().trimmed() == wanted) {
                    const int row = qMax(0, DBGFrm->currentIndex().row());
                    if (m->rowCount() > 0)
                        DBGFrm->setCurrentIndex(m->index(row, c));
                    DBGFrm->setFocus();
                    return;
                }
            }
        });
    }
}
void TfrmFormaMaestro::AdicionarFiltros() {}

// ---- guards of the master query (the rights fill them; each runs the derived form's handler) ---------

void TfrmFormaMaestro::AfterOpenMaestro(DataSet &DataSet)
{
    dtsFrm->setAutoEdit(true);
    auto *cds = dynamic_cast<ClientDataSet *>(&DataSet);
    if (cds && cds->packetRecords() == -1)
        cds->setPacketRecords(kMasterPacketRecords);
    qint64 count = DataSet.recordCount();
    if (count >= kMasterPacketRecords && cds)
        count = countOnServer(*cds);
    if (count == 0) {
        BNvgdrFrm->Buttons(nbEdit)->setEnabled(false);
        dtsFrm->setAutoEdit(false);
    }
    gInCantRegistros = count;
    Panel4->setText(QString::number(count));
    pO.call(DataSet);
}

qint64 TfrmFormaMaestro::countOnServer(ClientDataSet &query)
{
    // The statement is counted as it stands: upper-casing it would change its literals (and so the rows
    // it selects), and every parameter it has is bound as the master query binds it.
    const QString inner = sql::replaceOrderBy(query.commandText().trimmed(), QString());
    struct Clear {
        SClientDataSet *cds;
        ~Clear()
        {
            cds->close();
            cds->setCommandText(QString());
            cds->params().clear();
        }
    } clear{CdsTemporal};
    CdsTemporal->close();
    CdsTemporal->setCommandText(QStringLiteral("SELECT COUNT(COD_EMPR) FROM (%s) A").replace(QLatin1String("%s"), inner));
    CdsTemporal->params().parseSql(CdsTemporal->commandText(), false);
    for (int i = 0; i < CdsTemporal->params().count(); ++i) {
        Param &p = CdsTemporal->params()[i];
        if (p.name.compare(QLatin1String("P_COD_EMPR"), Qt::CaseInsensitive) == 0) {
            p.type = FieldType::SmallInt;
            p.value = QVariant::fromValue(workingCompany());
        } else if (const Param *given = query.params().findParam(p.name)) {
            p.type = given->type;
            p.value = given->value;
        }
    }
    CdsTemporal->open();
    if (CdsTemporal->isEmpty() || CdsTemporal->fields().isEmpty())
        return 0;
    return CdsTemporal->fields().first()->value().toLongLong();
}

void TfrmFormaMaestro::BeforeDeleteMaestro(DataSet &DataSet)
{
    if (!rights::allowed(gpStPerBor))
        brisel::abort();
    if (MessageBox(QStringLiteral("Eliminar Registro ?"), applicationTitle(), MB_YESNO | MB_ICONQUESTION) != DialogResult::Yes)
        brisel::abort();
    pBeforeDele.call(DataSet);
}

void TfrmFormaMaestro::BeforeEditMaestro(DataSet &DataSet)
{
    // Rights not worked out (or not "S") refuse: the guard fails closed.
    if (!rights::allowed(gpStPerMod))
        brisel::abort();
    pBeforeEdit.call(DataSet);
}

void TfrmFormaMaestro::BeforeInsertMaestro(DataSet &DataSet)
{
    if (!rights::allowed(gpStPerIns))
        brisel::abort();
    pBeforeInsert.call(DataSet);
}

void TfrmFormaMaestro::dtsFrmDataChange(Field *changed)
{
    if (changed)
        return;
    dtsFrm->setAutoEdit(true);
    const DataSet *ds = dtsFrm->dataSet();
    if (ds && ds->active() && ds->isEmpty()) {
        BNvgdrFrm->Buttons(nbEdit)->setEnabled(false);
        dtsFrm->setAutoEdit(false);
    }
}

bool TfrmFormaMaestro::DBGFrmKeyDown(QKeyEvent *Key)
{
    if (rights::allowed(gpStPerIns) || (Key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
        return false;
    const QAbstractItemModel *model = DBGFrm->model();
    const bool lastColumn = model && DBGFrm->currentIndex().column() == model->columnCount() - 1;
    if (Key->key() != Qt::Key_Down && !(Key->key() == Qt::Key_Tab && lastColumn))
        return false;
    DataSet *ds = dtsFrm->dataSet();
    if (!ds || !ds->active() || ds->state() != DataSetState::Browse)
        return false;
    ds->disableControls();
    bool atEnd = false;
    try {
        ds->next();
        atEnd = ds->eof();
        if (!atEnd)
            ds->prior();
    } catch (...) {
        ds->enableControls();
        throw;
    }
    ds->enableControls();
    return atEnd;
}

bool TfrmFormaMaestro::DBGFrmKeyPress(QObject *Target, QKeyEvent *Key)
{
    const QString text = Key->text();
    if (text.isEmpty() || text == text.toUpper() || !text.at(0).isPrint())
        return false;
    const Field *f = DBGFrm->fieldAt(DBGFrm->currentIndex().column());
    if (!f || f->tag() != 1)
        return false;
    QKeyEvent upper(Key->type(), Key->key(), Key->modifiers(), text.toUpper(), Key->isAutoRepeat(), ushort(Key->count()));
    QCoreApplication::sendEvent(Target, &upper);
    return true;
}

void TfrmFormaMaestro::BeforePostMaestro(DataSet &DataSet)
{
    for (const auto &entry : ListaBeforePost) {
        if (entry->FDataset != &DataSet)
            continue;
        if (Field *f = DataSet.findField(QStringLiteral("ACT_HORA"))) {
            QVariantList args;
            f->setValue(DCOMCnction->AppServerCall(QStringLiteral("BuscarFechaServidor"), args));
        }
        entry->FEvent.call(DataSet);
        return;
    }
}

// ---- operations for derived forms -------------------------------------------------------------------

int TfrmFormaMaestro::ExecRemoteFunction(const QString &FunctionName, const QVariant &pDataIn, QVariant &pDataOut, QString &pStError)
{
    pDataOut = QVariant();
    pStError.clear();
    return TFrmCliAncestro::ExecRemoteFunction(DCOMCnction, FunctionName, pDataIn, pDataOut, pStError);
}

void TfrmFormaMaestro::CambiarAltura(int Alto)
{
    setMaximumHeight(Alto - 18);
}

void TfrmFormaMaestro::CambiarTamano(int Alto, int Ancho)
{
    setMaximumHeight(Alto - 18);
    setMaximumWidth(Ancho - 2);
}

bool TfrmFormaMaestro::ValidarTabla() const
{
    const auto *cds = dynamic_cast<const SClientDataSet *>(masterQuery());
    if (!cds)
        return false;
    const sql::SqlStatement statement(cds->commandText());
    return statement.isValid() && !statement.tables().isEmpty() && !statement.hasSeveralTables();
}

void TfrmFormaMaestro::CrearRegistroPrograma(const QString &value)
{
    RegistryStore::currentUser().writeString(QString::fromLatin1(kProductKey), QStringLiteral("VINCULOS"), value);
}

void TfrmFormaMaestro::MostrarAdmonTareas()
{
    if (!gHandleTareas || !nativeWindowsShared())
        return;
    if (QWindow *w = QWindow::fromWinId(WId(gHandleTareas))) {
        w->showNormal();
        w->requestActivate();
    }
}

// ---- application events, hints, close ----------------------------------------------------------------

QString TfrmFormaMaestro::exceptionKind(const std::exception &E)
{
    const auto *e = dynamic_cast<const Exception *>(&E);
    const QByteArray cls = e ? QByteArray(e->className()) : QByteArray();
    if (cls == "EOutOfResources")
        return QStringLiteral("R");
    if (dynamic_cast<const DatabaseError *>(&E))
        return QStringLiteral("D");
    if (dynamic_cast<const ConvertError *>(&E))
        return QStringLiteral("C");
    return QStringLiteral("X");
}

void TfrmFormaMaestro::AppException(const std::exception &E)
{
    struct CursorReset {
        ~CursorReset() { resetScreenCursor(); }
    } reset;
    if (dynamic_cast<const std::bad_alloc *>(&E))
        throw std::bad_alloc(); // the out-of-memory error goes to the platform's own report
    const quintptr window = nativeWindowsShared() ? quintptr(winId()) : 0;
    SiblingLibraries::showError(gHBSvError, window, NotasBrisel->TituloForma(), exceptionKind(E), &E);
}

void TfrmFormaMaestro::MostrarAyuda()
{
    PD->setText(m_idleHint);
}

void TfrmFormaMaestro::watchHint(QObject *control)
{
    if (control && !control->property("brisel_hint_watched").toBool()) {
        control->setProperty("brisel_hint_watched", true);
        control->installEventFilter(this);
    }
}

void TfrmFormaMaestro::ObjectMouseEnter(QObject *Sender)
{
    if (auto *w = qobject_cast<QWidget *>(Sender); w && !w->toolTip().isEmpty())
        PD->setText(w->toolTip());
}

void TfrmFormaMaestro::ObjectMouseLeave(QObject *Sender)
{
    Q_UNUSED(Sender);
    PD->setText(m_idleHint);
}

bool TfrmFormaMaestro::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::ChildAdded && watched == DBGFrm->viewport()) {
        if (QObject *child = static_cast<QChildEvent *>(event)->child(); child && child->isWidgetType())
            child->installEventFilter(this);
    } else if (event->type() == QEvent::KeyPress && watched->isWidgetType()
               && (watched == DBGFrm || static_cast<QWidget *>(watched)->parentWidget() == DBGFrm->viewport())) {
        auto *key = static_cast<QKeyEvent *>(event);
        bool taken = false;
        runGuarded([&] { taken = (watched == DBGFrm && DBGFrmKeyDown(key)) || DBGFrmKeyPress(watched, key); });
        if (taken)
            return true;
    }
    if (event->type() == QEvent::Enter)
        ObjectMouseEnter(watched);
    else if (event->type() == QEvent::Leave)
        ObjectMouseLeave(watched);
    return TFrmCliAncestro::eventFilter(watched, event);
}

void TfrmFormaMaestro::changeEvent(QEvent *event)
{
    // While a modal window is open the form's grids take no input.
    if (event->type() == QEvent::WindowBlocked || event->type() == QEvent::WindowUnblocked) {
        const bool enabled = event->type() == QEvent::WindowUnblocked;
        for (TBriselDBgrid *g : findChildren<TBriselDBgrid *>())
            g->setEnabled(enabled);
    }
    TFrmCliAncestro::changeEvent(event);
}

void TfrmFormaMaestro::updateAuditorControls()
{
    const DataSet *ds = dtsFrm->dataSet();
    const auto text = [ds](const char *name) {
        const Field *f = ds && ds->active() && !ds->isEmpty() ? ds->findField(QString::fromLatin1(name)) : nullptr;
        return f ? f->asString().trimmed() : QString();
    };
    DBEUsuario->setText(text("ACT_USUA"));
    DBEFecha->setText(text("ACT_HORA"));
    const QString state = text("ACT_ESTA");
    dbrgAuditor->setText(state == QLatin1String("A")   ? QStringLiteral("Adicionó")
                         : state == QLatin1String("M") ? QStringLiteral("Modificó")
                         : state == QLatin1String("T") ? QStringLiteral("Temporal")
                                                       : QString());
}

void TfrmFormaMaestro::closeEvent(QCloseEvent *event)
{
    TFrmCliAncestro::closeEvent(event);
    if (!event->isAccepted())
        return;
    FormClose();
}

void TfrmFormaMaestro::FormClose()
{
    // The session ends with the screen; a server that is gone by now changes nothing.
    if (!m_sessionStarted)
        return;
    try {
        QVariantList args{gStNombProg};
        DCOMCnction->AppServerCall(QStringLiteral("ActualizarSalidas"), args);
    } catch (...) {
    }
}

// ---- the host's entry --------------------------------------------------------------------------------

extern "C" void PFormCreate(quint32 handle)
{
    frmFormaMaestro = new TfrmFormaMaestro;
    frmFormaMaestro->setAttribute(Qt::WA_DeleteOnClose);
    if (handle && nativeWindowsShared()) {
        frmFormaMaestro->winId();
        if (QWindow *host = QWindow::fromWinId(WId(handle)))
            frmFormaMaestro->windowHandle()->setTransientParent(host);
    }
    frmFormaMaestro->show();
}
