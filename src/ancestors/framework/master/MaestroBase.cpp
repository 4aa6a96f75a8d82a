/*
 * Builds the shared main window for master-record screens and runs their session start, rights,
 * guards and close. The constructor only creates widgets and data components, all on one remote
 * connection. The first real show then runs the start once: it reads the launch parameters, logs
 * in, checks user, company and rights, hides or disables controls the rights refuse, and hands the
 * connection to every suite control it finds. The master query (the QBE's data set, else the one
 * dtsFrm shows) gets guards on open, delete, edit and insert that check the rights kept in m_g and
 * then call the derived form's kept handler. Panel4 tracks the record count, PD shows hints
 * through the event filter, and closing resolves pending changes before the session ends on the
 * server.
 */
#include "ancestors/framework/master/MaestroBase.h"

#include "ancestors/framework/datamodule/DataModule.h"
#include "ancestors/framework/base/ExceptionKind.h"
#include "ancestors/framework/session/EngineLine.h"
#include "ancestors/framework/session/StartRefusal.h"
#include "components/controls/BNavegador.h"
#include "components/controls/BNivel.h"
#include "components/controls/BNotas.h"
#include "components/controls/BPField.h"
#include "components/controls/BPQuery.h"
#include "components/controls/BQBELogic.h"
#include "components/controls/BSDBQbe.h"
#include "components/controls/BriselDBgrid.h"
#include "components/controls/BsDivPol.h"
#include "components/controls/BsFecha.h"
#include "components/controls/BsHora.h"
#include "components/data/BDatasetLog.h"
#include "components/data/SClientDataSet.h"
#include "components/data/SDCOMConnection.h"
#include "components/data/SDataSource.h"
#include "components/documents/AdjButton.h"
#include "platform/core/ApplicationEnd.h"
#include "platform/core/ApplicationException.h"
#include "platform/core/Component.h"
#include "platform/core/Dialogs.h"
#include "platform/core/Exceptions.h"
#include "platform/core/HostInfo.h"
#include "platform/core/IniFile.h"
#include "platform/core/RegistryStore.h"
#include "platform/core/Session.h"
#include "platform/data/DataSetStructure.h"
#include "platform/data/Field.h"
#include "platform/sql/CriteriaLimits.h"
#include "platform/sql/SqlStatement.h"
#include "platform/sql/SqlText.h"

#include <algorithm>
#include <QApplication>
#include <QDateTime>
#include <QCloseEvent>
#include <QEvent>
#include <QFileInfo>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QStatusTipEvent>
#include <QScrollArea>
#include <QShowEvent>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>
#include <new>
#include <typeinfo>

using namespace brisel;

namespace {

// Company row for the status strip; buildDataComponents declares PSM_COD_EMPR as a SmallInt
// holding 0, so the statement is bound to 0 until something sets the company.
const QString kCdsGnEmpreSql = QStringLiteral(
    "SELECT COD_EMPR, INI_EMPR, NOM_EMPR, BMP_REPO, NIT_EMPR, PAI_EMPR FROM GN_EMPRE WHERE COD_EMPR = :PSM_COD_EMPR");
// Companies of one user; no parameter is declared for P_COD_USUA here, so the data set works it
// out from the text.
const QString kCdsGnUemprSql = QStringLiteral("select * from gn_uempr where cod_usua = :P_COD_USUA");
// What PD shows whenever no hint applies: at build time, from MostrarAyuda and when the mouse
// leaves a watched control.
const QString kIdleHint = QStringLiteral(" ");
// Records per packet the master query is given when it would bring everything at once; a result of
// this size or more is counted on the server.
constexpr int kMasterPacketRecords = 50000;
// The records the master query held when the count was last shown at its opening (a property of Panel4).
const char *const kRecordsAtOpen = "registrosAlAbrir";

// Panel4 follows the master query: the opening's count (the server's, for a large result) moves with
// every record added or removed since, and a closed query shows none.
void showRecordCount(QLabel *panel, const DataSet *ds, qint64 countAtOpen)
{
    // Example: the server counted 120000 at open while the query held its first 50000; after two
    // inserts recordCount is 50002, so 120000 + 50002 - 50000 = 120002 is shown. A null or closed
    // data set shows 0, and qMax keeps the result from going below zero.
    qint64 count = 0;
    // An unset kRecordsAtOpen property reads as 0, so before any opening the count is just
    // countAtOpen plus the records held.
    if (ds && ds->active())
        count = qMax<qint64>(0, countAtOpen + ds->recordCount() - panel->property(kRecordsAtOpen).toLongLong());
    panel->setText(QString::number(count));
}

} // namespace

// ---- helpers for the forms' building ------------------------------------------------------------------

QToolButton *TFrmMaestroBase::speedButton(QWidget *parent, const char *name, const QString &hint, const QString &text)
{
    // A 28 by 28 auto-raise button; with empty text it shows the hint's first character, so hint
    // "Exportar Excel" with no text shows "E".
    auto *b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setToolTip(hint);
    b->setText(text.isEmpty() ? hint.left(1) : text);
    b->setAutoRaise(true);
    b->setFixedSize(28, 28);
    return b;
}

// Auto-fill is on so a palette colour set later actually paints; InformacionBDE colours pnlMotor
// this way.
QLabel *TFrmMaestroBase::panel(QWidget *parent, const char *name, int minimumWidth)
{
    auto *l = new QLabel(parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setFrameShape(QFrame::StyledPanel);
    l->setFrameShadow(QFrame::Sunken);
    l->setMinimumWidth(minimumWidth);
    l->setAutoFillBackground(true);
    return l;
}

// Object names let derived forms and findChildren reach each menu entry by its name.
QAction *TFrmMaestroBase::menuItem(QMenu *menu, const char *name, const QString &caption)
{
    QAction *a = menu->addAction(caption);
    a->setObjectName(QString::fromLatin1(name));
    return a;
}

QAction *TFrmMaestroBase::menuSeparator(QMenu *menu, const char *name)
{
    QAction *a = menu->addSeparator();
    a->setObjectName(QString::fromLatin1(name));
    return a;
}

// Qt stacks override cursors and each restore pops only one, so the loop pops until none is left,
// whatever nesting an interrupted operation left behind.
void TFrmMaestroBase::resetScreenCursor()
{
    while (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
}

// True only when the Qt platform plugin is xcb; MostrarAdmonTareas and AppException use native
// window ids only in that case.
bool TFrmMaestroBase::nativeWindowsShared()
{
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

// ---- creation --------------------------------------------------------------------------------------

TFrmMaestroBase::TFrmMaestroBase(const master::MasterGlobals &globals, QWidget *parent) : TFrmCliAncestro(parent), m_g(globals)
{
    // The component name falls back to the class name, which only the derived object knows.
    setObjectName(QString());
    setWindowTitle(QStringLiteral("Brisel"));
    // Every widget and data component exists after this call, but nothing connects to the server
    // yet; the start waits for the first real show (showEvent, then FormCreate).
    buildForm();
    installEventFilter(this); // status tips (eventFilter)
}

TFrmMaestroBase::~TFrmMaestroBase()
{
    // The guards and the audit trail call into this form: the master query may outlive it. The audit
    // trail sits on top of the guards, so it lets go first.
    BDtstLgFrm->SetDataSet(nullptr);
    // A slot goes back to its kept handler only if the guards still own it; a slot that other code
    // has replaced since keeps that code's handler.
    if (DataSet *ds = masterQuery(); ds && m_handlersInstalled) {
        for (auto [slot, kept] : {std::pair{&ds->afterOpen(), &pO}, std::pair{&ds->beforeDelete(), &pBeforeDele},
                                  std::pair{&ds->beforeEdit(), &pBeforeEdit}, std::pair{&ds->beforeInsert(), &pBeforeInsert}}) {
            if (slot->isOwnedBy(guardTag()))
                *slot = *kept;
        }
    }
    // Hands the application back the handler that was in force before SetupEventosForma installed
    // this form's.
    if (m_exceptionHandlerInstalled)
        setApplicationExceptionHandler(std::move(m_previousExceptionHandler));
    Lista.clear();
}

// Data components come first because the navigator and grid bind to dtsFrm as they are built.
// m_clientLayout must exist before the views, audit panel and status strip are added, and the
// order they are added in is their top-to-bottom order.
void TFrmMaestroBase::buildForm()
{
    buildDataComponents();
    buildMenus();

    auto *central = new QWidget(this);
    central->setObjectName(QStringLiteral("PnlFrm"));
    m_clientLayout = new QVBoxLayout(central);
    m_clientLayout->setContentsMargins(4, 4, 4, 0);
    m_clientLayout->setSpacing(4);

    buildToolControls(central);
    buildViews(central);
    buildAuditPanel(central);
    buildStatusStrip(central);

    setCentralWidget(central);
    resize(800, 560);

    // Two dataChanged connections run in connection order: the audit panel refreshes first, then
    // dtsFrmDataChange. A state change (open, close, edit, insert) refreshes the audit panel and
    // recounts Panel4 against gInCantRegistros.
    connect(dtsFrm, &DataSource::dataChanged, this, [this](Field *) { updateAuditorControls(); });
    connect(dtsFrm, &DataSource::stateChanged, this, [this] {
        updateAuditorControls();
        showRecordCount(Panel4, dtsFrm->dataSet(), gInCantRegistros);
    });
    connect(dtsFrm, &DataSource::dataChanged, this, [this](Field *f) { dtsFrmDataChange(f); });
    // The notes button goes through NotasBriselClick, which checks pending changes before any
    // derived handler runs.
    NotasBrisel->setOnClick([this] { NotasBriselClick(); });
}

void TFrmMaestroBase::buildDataComponents()
{
    // The one connection for every client data set here; AsignarServidor later gives it to every
    // suite control on the form.
    DCOMCnction = new SDCOMConnection(this);
    DCOMCnction->setObjectName(QStringLiteral("DCOMCnction"));

    CdsGnEmpre = new SClientDataSet(this);
    CdsGnEmpre->setObjectName(QStringLiteral("CdsGnEmpre"));
    CdsGnEmpre->setRemoteServer(DCOMCnction);
    CdsGnEmpre->setProviderName(QStringLiteral("DtsGnEmpre"));
    CdsGnEmpre->setCommandText(kCdsGnEmpreSql);
    // Declared as a SmallInt with value 0, the same type countOnServer gives P_COD_EMPR.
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
}

// The tool controls are parented to the client widget but never put in a layout here; each form
// places them itself.
void TFrmMaestroBase::buildToolControls(QWidget *central)
{
    // The tool controls every form has; each form places them in its own top strip.
    BNvgdrFrm = new THabBNavegador(central);
    BNvgdrFrm->setObjectName(QStringLiteral("BNvgdrFrm"));
    // The full set of navigator buttons; PEjePerm later removes from it whatever the rights
    // refuse.
    BNvgdrFrm->setVisibleButtons(buttonSetOf({nbFirst, nbPrior, nbNext, nbLast, nbInsert, nbDelete, nbEdit, nbPost, nbCancel}));
    BNvgdrFrm->setDataSource(dtsFrm);
    // The width follows the size hint of the buttons chosen just above, and the height matches the
    // 28-pixel tool buttons.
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
    ImgBrisel = new QLabel(QStringLiteral("Brisel"), central);
    ImgBrisel->setObjectName(QStringLiteral("ImgBrisel"));
    ImgBrisel->setToolTip(QStringLiteral("Acerca de Brisel"));
}

void TFrmMaestroBase::buildViews(QWidget *central)
{
    // the table view and the record view share the client area
    m_views = new QStackedWidget(central);
    m_views->setObjectName(QStringLiteral("PnlVistas"));
    DBGFrm = new TBriselDBgrid(m_views);
    DBGFrm->setObjectName(QStringLiteral("DBGFrm"));
    DBGFrm->setDataSource(dtsFrm);
    // The grid's popup menu belongs to the form and starts empty.
    PpMGrilla = new QMenu(this);
    PpMGrilla->setObjectName(QStringLiteral("PpMGrilla"));
    ScBFrm = new QScrollArea(m_views);
    ScBFrm->setObjectName(QStringLiteral("ScBFrm"));
    // The scroll area's inner widget is what contentArea returns; SetDetailsPermissions searches
    // ScBFrm for the navigators of detail records.
    ScBFrm->setWidgetResizable(true);
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("ScBFrmContenido"));
    ScBFrm->setWidget(content);
    m_views->addWidget(DBGFrm);
    m_views->addWidget(ScBFrm);
    m_clientLayout->addWidget(m_views, 1);
}

void TFrmMaestroBase::buildAuditPanel(QWidget *central)
{
    // The audit row starts hidden and nothing in this file shows it; updateAuditorControls still
    // keeps its three texts current.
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
    m_clientLayout->addWidget(pnlAuditor);
}

void TFrmMaestroBase::buildStatusStrip(QWidget *central)
{
    // PD has stretch factor 1, so it takes the spare width; pnlMotor is held to 16 pixels, a small
    // square that InformacionBDE colours by engine.
    PnlStatus = new QFrame(central);
    PnlStatus->setObjectName(QStringLiteral("PnlStatus"));
    auto *status = new QHBoxLayout(PnlStatus);
    status->setContentsMargins(0, 0, 0, 2);
    status->setSpacing(2);
    Panel4 = panel(PnlStatus, "Panel4", 60);
    PD = panel(PnlStatus, "PD", 200);
    pnlEmpresa = panel(PnlStatus, "pnlEmpresa", 90);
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
    m_clientLayout->addWidget(PnlStatus);
    // m_idleHint is stored so every later reset of PD uses the same text.
    m_idleHint = kIdleHint;
    PD->setText(m_idleHint);
}

void TFrmMaestroBase::buildMenus()
{
    // The menus made here are what PEjePerm shows, hides or disables by right and what
    // keepPrintClick hooks for printing.
    MMnFrm = new QMenuBar(this);
    MMnFrm->setObjectName(QStringLiteral("MMnFrm"));
    setMenuBar(MMnFrm);

    Archivo1 = MMnFrm->addMenu(QStringLiteral("&Archivo"));
    Archivo1->setObjectName(QStringLiteral("Archivo1"));
    Imprimir3 = menuItem(Archivo1, "Imprimir3", QStringLiteral("Presentacion Preliminar"));
    Imprimir1 = menuItem(Archivo1, "Imprimir1", QStringLiteral("Imprimir ..."));
    PrepararPgina1 = menuItem(Archivo1, "PrepararPgina1", QStringLiteral("Preparar Página ..."));
    GenerarReportes1 = menuItem(Archivo1, "GenerarReportes1", QStringLiteral("Generar Reportes"));

    Edicion1 = MMnFrm->addMenu(QStringLiteral("&Edición"));
    Edicion1->setObjectName(QStringLiteral("Edicion1"));
    Copiar1 = menuItem(Edicion1, "Copiar1", QStringLiteral("Copiar"));
    Cortar1 = menuItem(Edicion1, "Cortar1", QStringLiteral("Cortar"));
    Pegar1 = menuItem(Edicion1, "Pegar1", QStringLiteral("Pegar"));
    Edicion1->addSeparator();
    QBE1 = menuItem(Edicion1, "QBE1", QStringLiteral("QBE"));
    Tabla1 = menuItem(Edicion1, "Tabla1", QStringLiteral("Tabla"));
    Edicion1->addSeparator();
    // Group delete and group update are submenus; PEjePerm hides each one unless at least one of
    // its two entries is allowed.
    BorradoenGrupo1 = Edicion1->addMenu(QStringLiteral("Borrado en Grupo"));
    BorradoenGrupo1->setObjectName(QStringLiteral("BorradoenGrupo1"));
    LogRegistro1 = menuItem(BorradoenGrupo1, "LogRegistro1", QStringLiteral("Log Registro"));
    LogGeneral1 = menuItem(BorradoenGrupo1, "LogGeneral1", QStringLiteral("Log General"));
    ActualizacionenGrupo1 = Edicion1->addMenu(QStringLiteral("Actualizacion en Grupo"));
    ActualizacionenGrupo1->setObjectName(QStringLiteral("ActualizacionenGrupo1"));
    LogRegistro2 = menuItem(ActualizacionenGrupo1, "LogRegistro2", QStringLiteral("Log Registro"));
    LogGeneral2 = menuItem(ActualizacionenGrupo1, "LogGeneral2", QStringLiteral("Log General"));

    Exportar1 = MMnFrm->addMenu(QStringLiteral("E&xportar"));
    Exportar1->setObjectName(QStringLiteral("Exportar1"));
    Texto1 = menuItem(Exportar1, "Texto1", QStringLiteral("Texto"));
    MnuIExportXML = menuItem(Exportar1, "MnuIExportXML", QStringLiteral("XML"));

    Correo1 = MMnFrm->addMenu(QStringLiteral("Herramientas"));
    Correo1->setObjectName(QStringLiteral("Correo1"));

    N1 = MMnFrm->addMenu(QStringLiteral("?"));
    N1->setObjectName(QStringLiteral("N1"));
    Ayuda1 = menuItem(N1, "Ayuda1", QStringLiteral("Ayuda"));
    N4 = menuSeparator(N1, "N4");
    zzz1 = menuItem(N1, "zzz1", QStringLiteral("Calculadora"));
    N5 = menuSeparator(N1, "N5");
    AcercadeBrisel1 = menuItem(N1, "AcercadeBrisel1", QStringLiteral("Acerca de Brisel"));

    // A disabled, initially blank action on the menu bar that works as a text line; InformacionBDE
    // writes the engine line into it.
    InfoBde = MMnFrm->addAction(QString());
    InfoBde->setObjectName(QStringLiteral("InfoBde"));
    InfoBde->setEnabled(false);
}

// The object name if one is set, else the class name without a leading T, so an unnamed
// TFrmClientes gives "FrmClientes". The constructor clears the name, so the fallback applies
// unless a derived form names itself; AsignarServidor passes the result to the notes control.
QString TFrmMaestroBase::componentName() const
{
    if (!objectName().isEmpty())
        return objectName();
    QString name = QString::fromLatin1(metaObject()->className());
    if (name.startsWith(QLatin1Char('T')))
        name.remove(0, 1);
    return name;
}

QWidget *TFrmMaestroBase::contentArea() const
{
    // The widget inside the record view's scroll area, where a form's record editors live.
    return ScBFrm->widget();
}

QWidget *TFrmMaestroBase::clientArea() const
{
    return centralWidget();
}

DataSet *TFrmMaestroBase::masterQuery() const
{
    // The QBE's data set wins over the one dtsFrm shows; the result may be null when neither is
    // set.
    if (DataSet *ds = DBQbe1->Dataset())
        return ds;
    return dtsFrm->dataSet();
}

QList<DataSet *> TFrmMaestroBase::pendingChangesDataSets() const
{
    // The master query comes first, then the shown data set only if it differs from the master,
    // then the ancestor's list; null entries are dropped at the end, so a form with no master
    // query still gets a usable list.
    QList<DataSet *> out{masterQuery()};
    if (DataSet *shown = dtsFrm->dataSet(); shown && shown != out.first())
        out << shown;
    out += TFrmCliAncestro::pendingChangesDataSets();
    out.removeAll(nullptr);
    return out;
}

// ---- session start -----------------------------------------------------------------------------------

void TFrmMaestroBase::showEvent(QShowEvent *event)
{
    // The base class handles the show first, so the window is set up before any start dialog can
    // appear.
    TFrmCliAncestro::showEvent(event);
    // Once per instance: the show events Qt repeats (after a minimise, a hide) open no second session.
    if (event->spontaneous() || m_startTried)
        return;
    // The start runs inside runGuarded, so an error from it goes through that wrapper.
    runGuarded([this] { FormCreate(); });
}

void TFrmMaestroBase::FormCreate()
{
    // Once per instance: a second run would log in again and take the selection's rewritten text for
    // its base statement.
    if (m_startTried)
        return;
    // The flag is set before the start runs, so a start that throws is not tried again on a later
    // show. The catch refuses the screen and then lets the same exception go on.
    m_startTried = true;
    try {
        runStart();
    } catch (...) {
        refuseStart();
        throw;
    }
}

void TFrmMaestroBase::runStart()
{
    // Parameters are read before the login because pLeerParametros fills the user, password,
    // company and connection identity that loginInputs and the connection need.
    setApplicationTitle(NotasBrisel->TituloForma());
    startBegins();
    // The local address is one of the login inputs given just below.
    m_g.gStDirIP = localIPAddress();
    gStSqlExcel.clear();
    AsignarIconos();
    pLeerParametros();
    SetupEventosForma();

    DCOMCnction->setConnected(true);
    // Login goes through the connection opened on the previous line.
    m_login = session::programLogin(*DCOMCnction, m_g.gStProtocolo, m_g.gStParSrv,
                                    session::loginInputs(m_g.gStAliasCnx, m_g.gStCodiUsua, m_g.gStPassUsua, m_g.gStTipoUsuario,
                                                         m_g.gStCodiEmpr, m_g.gStNombProg, m_g.gStDirIP, m_g.gStProtocolo));
    const session::LoginResult &r = m_login.result;
    loggedIn(r);
    Lista.clear();
    // ArrCopia becomes a two-element list of null variants.
    m_g.ArrCopia = QVariant(QVariantList(2));
    Bandera = true;
    // Empty when the COMPUTERNAME environment variable is not set.
    gStMaquina = qEnvironmentVariable("COMPUTERNAME");
    session::takeLaunchHandOff(m_login.status);
    // Ends the application when no user was given or the login says the user is blocked; the third
    // argument is ignored by VerificarUsuario.
    VerificarUsuario(r.blockedMessage(), r.blocked(), r.flag(5));

    m_g.gStDriver = r.engine();
    m_g.gStParEmp = r.rights();
    VerificarEmpresa();
    // Runs before PgnVerificarPermisos because it can move the rights position and the company the
    // rights are read for.
    takeServerRights();
    PgnVerificarPermisos();
    // Must follow PgnVerificarPermisos: the attachment buttons get their rights from the gpStPer
    // values that PEjePerm stores.
    AsignarServidor();
    gBoTraza = r.trace(gBoTraza);
    InformacionBDE(r.engine(), r.databaseName(), r.databaseServer());
    gStSvrVersion = r.serverVersion();
    gStSvrDate = r.serverDate();

    runFormSteps(r);
    // A form step may refuse the start through refuseStart; then the navigator hints are not
    // watched and the session is not marked started.
    if (m_startRefused)
        return;
    // At least one thread, even when no setting gave one.
    if (gSmCantHilos < 1)
        gSmCantHilos = 1;
    // watchHint marks what it has watched, so buttons AsignarIconos already handled get no second
    // filter.
    for (QToolButton *b : BNvgdrFrm->findChildren<QToolButton *>())
        watchHint(b);
    // Closing checks this flag before it resolves pending changes and ends the session.
    m_sessionStarted = true;
}

void TFrmMaestroBase::takeServerRights()
{
    // The log-in may have chosen another company than the launch one (hers falls back to one she has),
    // and the rights are then read at the server copy's own letter: the screen works where the session does.
    const session::RightsInServerCopy at = session::locateServerRights(m_g.gStParEmp, m_g.gStCodiEmpr, m_g.gSmPosTipUs);
    // The position is always taken, but the company changes only if the rights were found under
    // another one; only then is the launch company updated as well.
    m_g.gSmPosTipUs = at.position;
    if (at.company != m_g.gStCodiEmpr) {
        m_g.gStCodiEmpr = at.company;
        takeLaunchCompany(at.company);
    }
}

void TFrmMaestroBase::refuseStart()
{
    // Runs at most once per form; the flags make the screen look never started, so closing skips
    // the session end that happens here.
    if (m_startRefused)
        return;
    m_startRefused = true;
    m_sessionStarted = false;
    // The guards fail closed on rights this start never worked out (the globals may hold another
    // screen's).
    for (QString *right : {&m_g.gpStPerMod, &m_g.gpStPerIns, &m_g.gpStPerBor, &m_g.gpStPerCon, &m_g.gpStPerRep})
        right->clear();
    dtsFrm->setAutoEdit(false);
    DBGFrm->setAllowAppend(false);
    if (DataSet *ds = masterQuery())
        ds->setReadOnly(true);
    // Everything is disabled except the logo and the Help and About entries.
    session::disableAllBut(this, {ImgBrisel}, {Ayuda1, AcercadeBrisel1});
    session::endSession(*DCOMCnction, m_g.gStNombProg);
}

// Gives each suite control found anywhere under the form a 28 by 28 size; hints are watched only
// for the kinds passed true. The form's own NotasBrisel and DBQbe1 are skipped. Navigators get a
// fixed height of 28 and have each of their buttons watched.
void TFrmMaestroBase::AsignarIconos()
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

void TFrmMaestroBase::pLeerParametros()
{
    // The operating-system user name, cut to at most 255 characters.
    m_g.gStCodiUsuaSys = osUserName().left(255);
    m_g.gBoParametro = false;
    m_g.gBoHipervinculo = false;
    // Hyperlink mode is on when the launch parameter text contains the name of any QBE field, with
    // case ignored. The test is a substring test, so a parameter "COD_CLIE=5" turns the flags on
    // for a field COD_CLIE, and also for any field whose name is part of that text.
    if (!m_g.gStParHpv.trimmed().isEmpty()) {
        if (const DataSet *ds = DBQbe1->Dataset()) {
            const QString filter = m_g.gStParHpv.toUpper();
            for (const Field *f : ds->fields()) {
                if (filter.contains(f->fieldName().toUpper())) {
                    m_g.gBoParametro = m_g.gBoHipervinculo = true;
                    break;
                }
            }
        }
    }
    // The user, password and company are cleared first, so an empty launch parameter leaves them
    // empty; VerificarUsuario refuses an empty user later.
    m_g.gStCodiUsua.clear();
    m_g.gStPassUsua.clear();
    m_g.gStCodiEmpr.clear();
    if (!m_g.gStParUsu.isEmpty()) {
        m_g.gStCodiUsua = m_g.gStParUsu;
        pnlUsuario->setText(m_g.gStCodiUsuaSys + QLatin1Char(':') + m_g.gStCodiUsua);
        NotasBrisel->setUsuario(m_g.gStCodiUsua);
    }
    if (!m_g.gStParPas.isEmpty())
        m_g.gStPassUsua = m_g.gStParPas;
    // The launch rights text gives the user's position, company and type; the company also becomes
    // the launch company.
    if (!m_g.gStParEmp.isEmpty()) {
        const session::UserTypeInRights u = session::locateUserType(m_g.gStParEmp);
        m_g.gSmPosTipUs = u.position;
        m_g.gStCodiEmpr = u.company;
        m_g.gStTipoUsuario = u.type;
        takeLaunchCompany(u.company);
    }
    // The protocol, server and identity values are applied before runStart sets the connection
    // live.
    session::applyConnectionIdentity(*DCOMCnction, {m_g.gStProtocolo, m_g.gStParSrv, m_g.gStServerGUID, m_g.gStServerName,
                                                    m_g.gStServerGUIDNet, m_g.gStServerNameNet, m_g.gStPublicKeyToken});
}

void TFrmMaestroBase::SetupEventosForma()
{
    // The application-wide handler is installed once. It holds a QPointer, so after the form is
    // gone it throws an Exception with the message instead of calling into freed memory; the
    // handler it replaces is kept for the destructor.
    if (!m_exceptionHandlerInstalled) {
        m_previousExceptionHandler = setApplicationExceptionHandler([form = QPointer<TFrmMaestroBase>(this)](const std::exception &e) {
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
    // Runs on the first call, and again only if the master query has changed since. takeOver keeps
    // the handler a slot already had and puts the guard in its place; a slot the guards already
    // own is left alone.
    if (ds && (!m_handlersInstalled || m_guardedQuery != ds)) {
        const auto takeOver = [this](DataSetEvent &slot, DataSetEvent &kept, void (TFrmMaestroBase::*guard)(DataSet &)) {
            if (slot.isOwnedBy(guardTag()))
                return;
            kept = slot;
            slot.set([this, guard](DataSet &d) { (this->*guard)(d); }, guardTag());
        };
        takeOver(ds->afterOpen(), pO, &TFrmMaestroBase::AfterOpenMaestro);
        takeOver(ds->beforeDelete(), pBeforeDele, &TFrmMaestroBase::BeforeDeleteMaestro);
        takeOver(ds->beforeEdit(), pBeforeEdit, &TFrmMaestroBase::BeforeEditMaestro);
        takeOver(ds->beforeInsert(), pBeforeInsert, &TFrmMaestroBase::BeforeInsertMaestro);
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

void TFrmMaestroBase::setPrintClick(QObject *control, ClickHandler handler)
{
    // keepPrintClick reads this map only while the kept slot is still empty, and it runs during
    // the start; a handler registered after that is not picked up unless keepPrintClick runs again
    // for the control.
    m_printClicks.insert(control, std::move(handler));
}

void TFrmMaestroBase::keepPrintClick(QObject *control, ClickHandler &slot)
{
    // The slot is filled before the property check, so a repeat call can still fill a slot that
    // was empty the first time.
    if (!slot)
        slot = m_printClicks.value(control);
    if (control->property("brisel_print_hook").toBool())
        return;
    // The property marks the control as hooked, so repeated setups never connect a second click
    // handler.
    control->setProperty("brisel_print_hook", true);
    const auto run = guardedSlot([this, control] { EventoClickReportes(control); });
    if (auto *b = qobject_cast<QToolButton *>(control))
        connect(b, &QToolButton::clicked, this, run);
    else if (auto *a = qobject_cast<QAction *>(control))
        connect(a, &QAction::triggered, this, run);
}

void TFrmMaestroBase::EventoClickReportes(QObject *Sender)
{
    // ValidarDtsState comes first, so pending changes in the master query stop the print before
    // any handler runs.
    if (DataSet *ds = masterQuery())
        ValidarDtsState(ds);
    const ClickHandler *kept = nullptr;
    // The sender is matched to its kept handler; an unknown sender or an empty handler does
    // nothing.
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

void TFrmMaestroBase::VerificarUsuario(const QString &blockedMessage, bool blocked, bool unused)
{
    Q_UNUSED(unused);
    // An empty user or a blocked login shows a message, ends the application and aborts. If
    // showing the login's own message throws, a fixed message about user and company permissions
    // is shown instead.
    bool ok = true;
    if (m_g.gStCodiUsua.isEmpty()) {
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

void TFrmMaestroBase::PgnVerificarPermisos()
{
    // The auditor flag is cleared first, so a refused or failing check never leaves a previous
    // value in place.
    m_g.gBoUsuaAudi = false;
    const rights::WorkedRights worked = rights::workOut(m_g.gStParEmp, m_g.gSmPosTipUs);
    if (!accessAllowed(worked)) {
        // Nothing is applied and the start goes no further: a screen left as designed would offer
        // every button to a user the suite gave no access.
        ShowMessage(rights::noAccessText());
        endApplication();
        brisel::abort();
    }
    m_g.gBoUsuaAudi = worked.auditor;
    PEjePerm(worked.flags);
}

void TFrmMaestroBase::PEjePerm(const rights::Flags &given)
{
    using namespace rights;
    // Every check below tests the applied flags, and the same values are stored in m_g at the end,
    // so the guards and this method read the same rights.
    const Flags f = applied(given);
    // Removes buttons from the navigator's current visible set, so buttons hidden earlier stay
    // hidden.
    const auto hide = [](TBNavegador *nav, std::initializer_list<TNavigateBtn> buttons) {
        TButtonSet visible = nav->VisibleButtons();
        for (TNavigateBtn b : buttons)
            visible.exclude(b);
        nav->setVisibleButtons(visible);
    };
    DataSet *master = masterQuery();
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
    if (refused(f[Reports])) {
        for (QWidget *w : std::initializer_list<QWidget *>{spbReporte, spbPreview, SpdBttnGraph, SpdBttnReportes, SpBAyuda, SpExportaExcel,
                                                           spAccessExport})
            w->setEnabled(false);
        Imprimir3->setEnabled(false);
        Imprimir1->setEnabled(false);
    }
    // The same rules go to the plain navigators of the record view.
    SetDetailsPermissions(ScBFrm, f[Modify], f[Insert], f[Delete], f[Query]);
    gDtsLogsDeta()->SetUsua(m_g.gStCodiUsua);
    // With modify, insert and delete all refused, post and cancel have nothing to do, and the
    // master query itself becomes read-only.
    if (refused(f[Modify]) && refused(f[Insert]) && refused(f[Delete])) {
        hide(BNvgdrFrm, {nbPost, nbCancel});
        if (master)
            master->setReadOnly(true);
    }
    // A group submenu shows if either of its entries is allowed, and each entry shows on its own
    // right; with only GroupDeleteAll allowed, the delete submenu shows "Log General" alone.
    BorradoenGrupo1->menuAction()->setVisible(allowed(f[GroupDeleteByRecord]) || allowed(f[GroupDeleteAll]));
    LogRegistro1->setVisible(allowed(f[GroupDeleteByRecord]));
    LogGeneral1->setVisible(allowed(f[GroupDeleteAll]));
    ActualizacionenGrupo1->menuAction()->setVisible(allowed(f[GroupUpdateByRecord]) || allowed(f[GroupUpdateAll]));
    LogRegistro2->setVisible(allowed(f[GroupUpdateByRecord]));
    LogGeneral2->setVisible(allowed(f[GroupUpdateAll]));
    // The guards and AsignarServidor read these stored values, not the flags in f.
    m_g.gpStPerMod = f[Modify];
    m_g.gpStPerIns = f[Insert];
    m_g.gpStPerBor = f[Delete];
    m_g.gpStPerCon = f[Query];
    m_g.gpStPerRep = f[Reports];
}

void TFrmMaestroBase::SetDetailsPermissions(QWidget *root, const QString &modify, const QString &insert, const QString &del,
                                            const QString &query)
{
    using rights::refused;
    // A null root does nothing.
    if (!root)
        return;
    for (TBNavegador *nav : root->findChildren<TBNavegador *>()) {
        // Exactly the suite's navigator: a screen's own kind of navigator keeps its buttons.
        if (typeid(*nav) != typeid(TBNavegador))
            continue;
        try {
            DataSource *source = nav->DataSource();
            DataSet *ds = source ? source->dataSet() : nullptr;
            // Data sets with a main table are registered with the detail log before their buttons
            // change.
            if (auto *cds = dynamic_cast<SClientDataSet *>(ds); cds && !cds->SMainTable().trimmed().isEmpty())
                gDtsLogsDeta()->Add(cds);
            TButtonSet visible = nav->VisibleButtons();
            // A refused query removes the four move buttons.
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

void TFrmMaestroBase::AsignarServidor()
{
    // Each suite control under the form gets the shared connection, plus the program, user and
    // rights details its kind takes.
    for (QObject *o : findChildren<QObject *>()) {
        if (auto *f = qobject_cast<TBPField *>(o)) {
            f->setServidor(DCOMCnction);
        } else if (auto *q = qobject_cast<TBPQuery *>(o)) {
            q->setServidor(DCOMCnction);
            q->setCodigoPrograma(m_g.gStNombProg);
            q->setCodigoUsuario(m_g.gStCodiUsua);
        } else if (auto *n = qobject_cast<TBNotas *>(o)) {
            n->SetServidor(DCOMCnction);
            n->setUsuario(m_g.gStCodiUsua);
            n->setForma(componentName());
            n->setToolTip(QStringLiteral("Notas ") + applicationTitle());
        } else if (auto *a = qobject_cast<TAdjButton *>(o)) {
            a->SetRemoteServer(DCOMCnction);
            a->setUsuario(m_g.gStCodiUsua);
            a->setPrograma(m_g.gStNombProg);
            a->setTipoUsuario(m_g.gStTipoUsuario);
            // The attachment rights come from the stored values compared with "S": gpStPerMod "N"
            // with gpStPerIns "S" gives attachment changes on, insert 1 and delete taken from
            // gpStPerBor.
            a->setModAdjuntos(m_g.gpStPerMod == QLatin1String("S") || m_g.gpStPerIns == QLatin1String("S"));
            a->setInsert(m_g.gpStPerIns == QLatin1String("S") ? 1 : 0);
            a->setDelete(m_g.gpStPerBor == QLatin1String("S") ? 1 : 0);
        }
    }
}

void TFrmMaestroBase::InformacionBDE(const QString &engine, const QString &database, const QString &server)
{
    // The engine line goes into the menu-bar action, and the server and database names are kept in
    // m_g.
    InfoBde->setText(session::engineLine(m_login.result, engine, database, server, m_g.gStProtocolo));
    m_g.gStSrvDB = server;
    m_g.gStNomDB = database;
    QColor colour = engineColour(engine);
    // Tracing replaces the engine's colour with one fixed trace colour.
    if (gBoTraza)
        colour = QColor(255, 255, 6);
    QPalette p = pnlMotor->palette();
    // An invalid colour, for any engine other than ORA or MSSQL without tracing, falls back to the
    // form's own window colour; the "Color" property still holds the invalid value.
    p.setColor(QPalette::Window, colour.isValid() ? colour : palette().color(QPalette::Window));
    pnlMotor->setPalette(p);
    pnlMotor->setProperty("Color", colour);
}

QColor TFrmMaestroBase::engineColour(const QString &engine) const
{
    // Exact, case-sensitive comparison, so "ora" or " MSSQL" get no colour.
    if (engine == QLatin1String("ORA"))
        return Qt::red;
    if (engine == QLatin1String("MSSQL"))
        return Qt::blue;
    return {};
}

void TFrmMaestroBase::SetupControlesFoma()
{
    // Only resets the mouse cursor.
    resetScreenCursor();
}

void TFrmMaestroBase::SetupLogTransacciones()
{
    // The transaction log is attached, enabled and given the user only while dtsFrm shows a data
    // set; otherwise nothing changes.
    if (DataSet *ds = dtsFrm->dataSet()) {
        BDtstLgFrm->SetDataSet(ds);
        BDtstLgFrm->setEnabled(true);
        BDtstLgFrm->setUsuario(m_g.gStCodiUsua);
    }
}

void TFrmMaestroBase::ActualizarBitMapNota()
{
    // Asks the notes control whether notes exist, then repaints it.
    NotasBrisel->setNotesExist(NotasBrisel->ExistenNotas());
    NotasBrisel->update();
}

void TFrmMaestroBase::IniciarIdioma()
{
    // Any failure in loading or applying the language is swallowed, so translation may stop
    // partway through and the screen stays usable.
    try {
        InicLanguage(CdsTemporal, workingCompany(), m_g.gStNombProg);
        Traducir(static_cast<QWidget *>(this));
        for (DataModule *dm : DataModule::applicationDataModules())
            Traducir(static_cast<QObject *>(dm));
    } catch (...) {
    }
}

void TFrmMaestroBase::NotasBriselClick()
{
    // Notes stay closed while the master query holds changes that are not applied.
    if (DataSet *ds = masterQuery())
        ValidarDtsState(ds);
    // The derived form's click handler runs only if one is set.
    if (NotasBriselOnClick)
        NotasBriselOnClick();
}

// ---- guards of the master query (the rights fill them; each runs the derived form's handler) ---------

void TFrmMaestroBase::AfterOpenMaestro(DataSet &DataSet)
{
    // Each opening turns auto-edit back on; an empty result turns it off again below.
    dtsFrm->setAutoEdit(true);
    auto *cds = dynamic_cast<ClientDataSet *>(&DataSet);
    // A packet size of -1 brings the whole result at once; it is capped at kMasterPacketRecords.
    if (cds && cds->packetRecords() == -1)
        cds->setPacketRecords(kMasterPacketRecords);
    qint64 count = DataSet.recordCount();
    // Only a ClientDataSet holding at least a full packet is counted on the server. For a
    // 180000-row result the first packet holds 50000, so the server count of 180000 is shown,
    // while Panel4 remembers 50000 as the records held at open.
    if (count >= kMasterPacketRecords && cds)
        count = countOnServer(*cds);
    // An empty result disables Edit and auto-edit, so typing cannot start an edit.
    if (count == 0) {
        BNvgdrFrm->Buttons(nbEdit)->setEnabled(false);
        dtsFrm->setAutoEdit(false);
    }
    gInCantRegistros = count;
    Panel4->setProperty(kRecordsAtOpen, DataSet.recordCount());
    showRecordCount(Panel4, &DataSet, count);
    // The derived form's handler runs last, after the count is stored and shown.
    pO.call(DataSet);
}

qint64 TFrmMaestroBase::countOnServer(ClientDataSet &query)
{
    // The statement is counted as it stands: upper-casing it would change its literals (and so the rows
    // it selects), and every parameter it has is bound as the master query binds it.
    const QString inner = sql::replaceOrderBy(query.commandText().trimmed(), QString());
    // The destructor closes CdsTemporal and clears its text and parameters on every exit, a thrown
    // error included, so the temporary data set is left empty for its next use.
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
    CdsTemporal->setCommandText(
        QStringLiteral("SELECT COUNT(%c) FROM (%s) A").replace(QLatin1String("%c"), countedColumn()).replace(QLatin1String("%s"), inner));
    // The parameters are parsed from the new text, so the count binds exactly the parameters the
    // inner statement names.
    CdsTemporal->params().parseSql(CdsTemporal->commandText(), false);
    for (int i = 0; i < CdsTemporal->params().count(); ++i) {
        Param &p = CdsTemporal->params()[i];
        // P_COD_EMPR always takes the working company as a SmallInt, whatever the master query
        // held. Other parameters copy the master's type and value by name, and one the master
        // lacks keeps its parsed default.
        if (p.name.compare(QLatin1String("P_COD_EMPR"), Qt::CaseInsensitive) == 0) {
            p.type = FieldType::SmallInt;
            p.value = QVariant::fromValue(workingCompany());
        } else if (const Param *given = query.params().findParam(p.name)) {
            p.type = given->type;
            p.value = given->value;
        }
    }
    CdsTemporal->open();
    // No row or no field gives a count of 0.
    if (CdsTemporal->isEmpty() || CdsTemporal->fields().isEmpty())
        return 0;
    return CdsTemporal->fields().first()->value().toLongLong();
}

void TFrmMaestroBase::BeforeDeleteMaestro(DataSet &DataSet)
{
    // Without the delete right the delete stops. A group delete (gBoBorradoGrupo) skips the
    // confirmation, and anything but Yes stops a single delete.
    if (!rights::allowed(m_g.gpStPerBor))
        brisel::abort();
    if (!gBoBorradoGrupo
        && MessageBox(QStringLiteral("Eliminar Registro ?"), applicationTitle(), MB_YESNO | MB_ICONQUESTION) != DialogResult::Yes)
        brisel::abort();
    pBeforeDele.call(DataSet);
}

void TFrmMaestroBase::BeforeEditMaestro(DataSet &DataSet)
{
    // Rights not worked out (or not "S") refuse: the guard fails closed.
    if (!rights::allowed(m_g.gpStPerMod))
        brisel::abort();
    pBeforeEdit.call(DataSet);
}

void TFrmMaestroBase::BeforeInsertMaestro(DataSet &DataSet)
{
    // The insert guard checks only the insert right, then hands over to the kept handler.
    if (!rights::allowed(m_g.gpStPerIns))
        brisel::abort();
    pBeforeInsert.call(DataSet);
}

void TFrmMaestroBase::dtsFrmDataChange(Field *changed)
{
    // A single field's change (non-null field) is ignored; only a change of the whole record
    // recounts and resets auto-edit.
    if (changed)
        return;
    showRecordCount(Panel4, dtsFrm->dataSet(), gInCantRegistros);
    dtsFrm->setAutoEdit(true);
    const DataSet *ds = dtsFrm->dataSet();
    // An active but empty data set turns off auto-edit and disables the Edit button again.
    if (ds && ds->active() && ds->isEmpty()) {
        BNvgdrFrm->Buttons(nbEdit)->setEnabled(false);
        dtsFrm->setAutoEdit(false);
    }
}

// ---- operations for derived forms -------------------------------------------------------------------

int TFrmMaestroBase::ExecRemoteFunction(const QString &FunctionName, const QVariant &pDataIn, QVariant &pDataOut, QString &pStError)
{
    // The outputs are cleared first, so the caller sees them empty on any path of the call that
    // does not set them.
    pDataOut = QVariant();
    pStError.clear();
    return TFrmCliAncestro::ExecRemoteFunction(DCOMCnction, FunctionName, pDataIn, pDataOut, pStError);
}

void TFrmMaestroBase::CambiarAltura(int Alto)
{
    // The form's maximum height becomes Alto less 18 pixels, so 600 gives 582; CambiarTamano also
    // caps the width at Ancho less 2.
    setMaximumHeight(Alto - 18);
}

void TFrmMaestroBase::CambiarTamano(int Alto, int Ancho)
{
    setMaximumHeight(Alto - 18);
    setMaximumWidth(Ancho - 2);
}

bool TFrmMaestroBase::ValidarTabla() const
{
    // True only for an SClientDataSet master whose statement parses, names at least one table and
    // does not use several; a join of two tables gives false.
    const auto *cds = dynamic_cast<const SClientDataSet *>(masterQuery());
    if (!cds)
        return false;
    const sql::SqlStatement statement(cds->commandText());
    return statement.isValid() && !statement.tables().isEmpty() && !statement.hasSeveralTables();
}

void TFrmMaestroBase::CrearRegistroPrograma(const QString &value)
{
    // Writes the VINCULOS value under the product key of the current user's registry.
    RegistryStore::currentUser().writeString(QString::fromLatin1(kProductKey), QStringLiteral("VINCULOS"), value);
}

void TFrmMaestroBase::MostrarAdmonTareas()
{
    const quintptr handle = taskWindow();
    // Does nothing without a task window handle or off xcb; otherwise the foreign window is
    // restored and asked to take focus.
    if (!handle || !nativeWindowsShared())
        return;
    if (QWindow *w = QWindow::fromWinId(WId(handle))) {
        w->showNormal();
        w->requestActivate();
    }
}

// ---- selection helpers ----------------------------------------------------------------------------------

QString TFrmMaestroBase::GetTableAlias() const
{
    auto *cds = dynamic_cast<SClientDataSet *>(masterQuery());
    // Empty when the master query is not an SClientDataSet.
    return cds ? selection::tableAlias(cds->commandText(), cds->SMainTable()) : QString();
}

QList<selection::SelectionField> TFrmMaestroBase::learnFields(SClientDataSet &cds)
{
    QList<selection::SelectionField> out;
    // The fields are read inside withStructure; calculated and lookup fields are left out, since
    // they are not columns the selection can filter on.
    withStructure(cds, [&] {
        for (const Field *f : cds.fields()) {
            if (!f->isCalculated() && !f->isLookup())
                out.append({f->fieldName(), f->dataType()});
        }
    });
    return out;
}

void TFrmMaestroBase::TBtnFiltroClick()
{
    // Pending changes are dealt with before the history is read.
    ensureNoPendingChanges();
    QbeLogic logic;
    logic.setNameOwner(QString::fromLatin1(metaObject()->className()));
    // The folder is cached for readSavedSelection, which works it out again only while the cache
    // is empty.
    selectionsFolder() = logic.folder();
    if (!PpFiltro) {
        PpFiltro = new QMenu(this);
        PpFiltro->setObjectName(QStringLiteral("PpFiltro"));
    }
    // The menu is rebuilt on every click, one action per saved name in the order readHistory
    // gives; each action runs MyPopupHandler with its own text through runGuarded.
    PpFiltro->clear();
    for (const QString &name : logic.readHistory()) {
        QAction *a = PpFiltro->addAction(name);
        connect(a, &QAction::triggered, this, [this, a] { runGuarded([&] { MyPopupHandler(a->text()); }); });
    }
}

TFrmMaestroBase::SavedSelection TFrmMaestroBase::readSavedSelection(const QString &caption)
{
    QString &folder = selectionsFolder();
    if (folder.isEmpty()) {
        QbeLogic logic;
        logic.setNameOwner(QString::fromLatin1(metaObject()->className()));
        folder = logic.folder();
    }
    QString name = caption;
    // Ampersands are removed because action texts may carry them as shortcut marks; "&Ventas"
    // becomes "Ventas", read from <folder>/Ventas.vqd.
    name.remove(QLatin1Char('&'));
    if (!QbeLogic::isValidName(name))
        throw IOError(QStringLiteral("Nombre de consulta no válido: %1").arg(name));
    const QString path = folder + QLatin1Char('/') + name + QStringLiteral(".vqd");
    const QFileInfo info(path);
    // Only an existing regular file that is not a symbolic link and is at most
    // kMaxSelectionFileBytes is read; any other throws IOError, as an invalid name does.
    if (!info.exists() || info.isSymLink() || !info.isFile() || info.size() > sql::kMaxSelectionFileBytes)
        throw IOError(QStringLiteral("No se puede leer la consulta %1").arg(name));
    IniFile file(path);
    SavedSelection saved;
    // The SQL and ORDER sections are read in the key order IniFile returns.
    for (const QString &key : file.keys(QStringLiteral("SQL")))
        saved.entries.append({key, file.readString(QStringLiteral("SQL"), key)});
    for (const QString &key : file.keys(QStringLiteral("ORDER")))
        saved.order << file.readString(QStringLiteral("ORDER"), key);
    return saved;
}

// ---- application events, hints, close ----------------------------------------------------------------

QString TFrmMaestroBase::exceptionKind(const std::exception &E)
{
    // The kind name comes from the shared ancestors helper, so the error report can say what kind
    // of error it was.
    return ancestors::exceptionKind(E);
}

void TFrmMaestroBase::AppException(const std::exception &E)
{
    // The cursor reset runs on every exit, the rethrow below included, so no busy cursor outlives
    // an error.
    struct CursorReset {
        ~CursorReset() { resetScreenCursor(); }
    } reset;
    // A memory failure is thrown again as a new std::bad_alloc instead of being shown in the error
    // dialog.
    if (dynamic_cast<const std::bad_alloc *>(&E))
        throw std::bad_alloc(); // the out-of-memory error goes to the platform's own report
    // A native window id is passed only on xcb; elsewhere the error dialog gets 0.
    const quintptr window = nativeWindowsShared() ? quintptr(winId()) : 0;
    SiblingLibraries::showError(gHBSvError, window, NotasBrisel->TituloForma(), exceptionKind(E), &E);
}

void TFrmMaestroBase::MostrarAyuda()
{
    // Puts the idle hint back in PD.
    PD->setText(m_idleHint);
}

void TFrmMaestroBase::watchHint(QObject *control)
{
    // The property marks a watched control, so each control gets at most one filter however many
    // times this is called.
    if (control && !control->property("brisel_hint_watched").toBool()) {
        control->setProperty("brisel_hint_watched", true);
        control->installEventFilter(this);
    }
}

void TFrmMaestroBase::ObjectMouseEnter(QObject *Sender)
{
    // Controls with no tooltip leave PD as it was.
    if (auto *w = qobject_cast<QWidget *>(Sender); w && !w->toolTip().isEmpty())
        PD->setText(w->toolTip());
}

void TFrmMaestroBase::ObjectMouseLeave(QObject *Sender)
{
    Q_UNUSED(Sender);
    PD->setText(m_idleHint);
}

bool TFrmMaestroBase::eventFilter(QObject *watched, QEvent *event)
{
    // A status tip sent to the form (an editor that stopped at its field's size) shows in the hint
    // panel; menus send empty ones as the mouse leaves their items, which leave the panel as it is.
    if (watched == this && event->type() == QEvent::StatusTip) {
        const QString tip = static_cast<QStatusTipEvent *>(event)->tip();
        if (!tip.isEmpty() && PD)
            PD->setText(tip);
        // A non-empty tip is consumed; an empty one is passed on as not handled.
        return !tip.isEmpty();
    }
    // The form's other events go straight to the base filter. Enter and Leave on watched controls
    // update PD and are still passed to the base, never consumed here.
    if (watched == this)
        return TFrmCliAncestro::eventFilter(watched, event);
    if (event->type() == QEvent::Enter)
        ObjectMouseEnter(watched);
    else if (event->type() == QEvent::Leave)
        ObjectMouseLeave(watched);
    return TFrmCliAncestro::eventFilter(watched, event);
}

void TFrmMaestroBase::updateAuditorControls()
{
    const DataSet *ds = dtsFrm->dataSet();
    const auto text = [ds](const char *name) {
        // With no data set, a closed or empty one, or no such field, the text is blank.
        const Field *f = ds && ds->active() && !ds->isEmpty() ? ds->findField(QString::fromLatin1(name)) : nullptr;
        return f ? f->asString().trimmed() : QString();
    };
    DBEUsuario->setText(text("ACT_USUA"));
    DBEFecha->setText(text("ACT_HORA"));
    const QString state = text("ACT_ESTA");
    // Only A, M and T get a caption; any other state shows blank.
    dbrgAuditor->setText(state == QLatin1String("A")   ? QStringLiteral("Adicionó")
                         : state == QLatin1String("M") ? QStringLiteral("Modificó")
                         : state == QLatin1String("T") ? QStringLiteral("Temporal")
                                                       : QString());
}

void TFrmMaestroBase::closeEvent(QCloseEvent *event)
{
    // What is typed is saved or dropped as the user says before the screen goes; a refused save stays.
    if (m_sessionStarted && !runGuarded([&] { if (!resolvePendingChanges()) event->ignore(); }))
        event->ignore();
    if (!event->isAccepted())
        return;
    // The base class can still refuse the close; the session ends only when both accept it.
    TFrmCliAncestro::closeEvent(event);
    if (!event->isAccepted())
        return;
    FormClose();
}

void TFrmMaestroBase::FormClose()
{
    // The session ends with the screen; a server that is gone by now changes nothing.
    if (!m_sessionStarted)
        return;
    // sessionEnds runs before the server call; a failure of ActualizarSalidas is swallowed, so the
    // close always completes.
    sessionEnds();
    try {
        QVariantList args{m_g.gStNombProg};
        DCOMCnction->AppServerCall(QStringLiteral("ActualizarSalidas"), args);
    } catch (...) {
    }
}

void TFrmMaestroBase::BeforePostMaestro(DataSet &DataSet)
{
    // Only the first entry registered for this data set runs. ACT_HORA, if present, gets the
    // server's date from BuscarFechaServidor before the entry's event. A data set with no entry is
    // left unchanged.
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

void TFrmMaestroBase::setAuditStatement(SClientDataSet &cds, const QString &text, const QDate &from, const QDate &to,
                                        const QList<Param> &extra)
{
    // The old parameters are copied before clearing, so values for names the new text reuses
    // survive.
    const Params saved = cds.params().items();
    cds.close();
    cds.setCommandText(text);
    cds.params().clear();
    // The parameter list is rebuilt in the order names appear in the text; empty and repeated
    // names are skipped, and a kept value matches its name with case ignored.
    for (const QString &n : sql::parameterNames(text)) {
        if (n.isEmpty() || cds.params().findParam(n))
            continue;
        const auto kept = std::find_if(saved.begin(), saved.end(), [&](const Param &p) { return p.name.compare(n, Qt::CaseInsensitive) == 0; });
        if (kept != saved.end())
            cds.params().add(kept->name, kept->type, kept->value);
        else
            cds.params().add(n);
    }
    const auto set = [&](const QString &n, FieldType type, const QVariant &v) {
        if (Param *p = cds.params().findParam(n)) {
            p->type = type;
            p->value = v;
        }
    };
    set(QStringLiteral("PDT_ACT_HORA_INIC"), FieldType::DateTime, QDateTime(from, QTime(0, 0)));
    set(QStringLiteral("PDT_ACT_HORA_FINA"), FieldType::DateTime, QDateTime(to.addDays(1), QTime(0, 0)));
    // Extra parameters are applied last, so they override the date bounds when they share a name;
    // the statement is left closed here.
    for (const Param &p : extra)
        set(p.name, p.type, p.value);
}
