/*
 * A master form for screens that work inside one company at a time. It builds a top row of tools,
 * a company list and a picture, and gives the grid a pop-up of its columns. It also installs key
 * filters on the grid and its cell editors, which block a downward move past the last record when
 * inserting is refused and uppercase typed letters in marked columns. After login, the start steps
 * load the user's companies, pick the default and set up the selection, the audit trail and the
 * grid. Choosing a company reopens the company data and switches Insert and appending for "every
 * company" (code "0"). It then tells the application server the working company, reloads the
 * program's talflags and sets language and currency. Session state is shared through the globals
 * declared here. PFormCreate is the host's entry point.
 */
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
#include "ancestors/framework/datamodule/DataModule.h"
#include "ancestors/framework/dialogs/DlgTalflags.h"
#include "ancestors/framework/master/ToolStripLayout.h"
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
// Set by PFormCreate. The destructor clears it only when it still points at the form being
// destroyed.
TfrmFormaMaestro *frmFormaMaestro = nullptr;

QStringList gSlParams;
QString gStCampoLlave;
quint8 gByParametro = 0;
QDateTime gDtFecInic, gDtFecFina;

namespace {

// The program code is compared trimmed and uppercased, so loadVariableFlags binds the program name
// trimmed and uppercased too.
const QString kTalflagsSql = QStringLiteral(" SELECT COD_VARI FROM GN_DTALF \r\n WHERE UPPER(LTRIM(RTRIM(COD_PROG))) = :P_COD_PROG ");

} // namespace

// ---- creation --------------------------------------------------------------------------------------

TfrmFormaMaestro::TfrmFormaMaestro(QWidget *parent) : TFrmMaestroBase(master::programGlobals(), parent)
{
    buildForm();
    buildTools();
    GnNormaFormCreate();
}

TfrmFormaMaestro::~TfrmFormaMaestro()
{
    // Another form's pointer is left alone.
    if (frmFormaMaestro == this)
        frmFormaMaestro = nullptr;
    ListaBeforePost.clear();
}

void TfrmFormaMaestro::buildForm()
{
    N1->menuAction()->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F1));

    // top row: the strip of the navigator, selection, notes, print and tool buttons, which wraps into a
    // further row where the window is too narrow for them all; the company list and the picture at the right
    QWidget *central = clientArea();
    auto *top = new QHBoxLayout;
    top->setSpacing(2);
    // The strip gets stretch 1 below, so it takes the spare width and wraps, while the company
    // list and the picture stay at the right edge.
    auto *tools = new master::ToolStripLayout;
    tools->setSpacing(2);
    cmbEmpresa = new TBsCmbCodigo(central);
    cmbEmpresa->setObjectName(QStringLiteral("cmbEmpresa"));
    cmbEmpresa->setMinimumWidth(260);
    tools->addWidget(BNvgdrFrm);
    tools->addSpacing(6);
    for (QWidget *w : std::initializer_list<QWidget *>{DBQbe1, NotasBrisel, SpeedButton1, spbPreview, spbReporte, SpdBttnCorreo,
                                                       SpdBttnReportes, SpdBttnGraph, SpBAyuda, SpExportaExcel, spAccessExport})
        tools->addWidget(w);
    top->addLayout(tools, 1);
    top->addWidget(cmbEmpresa);
    top->addSpacing(6);
    top->addWidget(ImgBrisel);
    clientLayout()->insertLayout(0, top);

    // The grid's own pop-up.
    PpMGrilla->setParent(DBGFrm, PpMGrilla->windowFlags());
    DBGFrm->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(DBGFrm, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        // An empty menu is never shown. The position is mapped from the viewport, since the
        // request comes in viewport coordinates.
        if (!PpMGrilla->isEmpty())
            PpMGrilla->popup(DBGFrm->viewport()->mapToGlobal(at));
    });

    // dbtEmpresa is only another name for the panel. showInitials writes empty text when the
    // company data is closed, empty or lacks INI_EMPR.
    dbtEmpresa = pnlEmpresa; // the company's initials are the panel's text
    dbtEmpresa->setProperty("DataField", QStringLiteral("INI_EMPR"));
    const auto showInitials = [this] {
        const Field *f = CdsGnEmpre->active() && !CdsGnEmpre->isEmpty() ? CdsGnEmpre->findField(QStringLiteral("INI_EMPR")) : nullptr;
        dbtEmpresa->setText(f ? f->asString().trimmed() : QString());
    };
    // Both signals refresh the initials, so the panel follows edits, moves and opening or closing
    // of the company data.
    connect(DtsGnEmpre, &DataSource::dataChanged, this, [showInitials](Field *) { showInitials(); });
    connect(DtsGnEmpre, &DataSource::stateChanged, this, showInitials);
    // The grid's keys pass the form first; so do those of its cell editors, made inside the viewport.
    DBGFrm->installEventFilter(this);
    // Filtering the viewport lets eventFilter see the ChildAdded of each new cell editor and
    // install itself on it.
    DBGFrm->viewport()->installEventFilter(this);

    // Choosing the company already in force is no change: nothing is asked and the selection stays.
    connect(cmbEmpresa, &QComboBox::activated, this, [this](int) {
        // When the query holds no company yet, any choice runs the change.
        if (!DBQbe1->FCodEmpr().isEmpty() && cmbEmpresa->codigoActual() == DBQbe1->FCodEmpr())
            return;
        runGuarded([this] { cmbEmpresaChange(); });
    });
    buildSelectionControls(tools);
    connectGroupOperations();
}

// ---- the form's own steps of the start -----------------------------------------------------------------

void TfrmFormaMaestro::startBegins()
{
    // Emptied at the start so flags from an earlier session are not kept until loadVariableFlags
    // fills the list again.
    gSlTalFlag.clear();
}

void TfrmFormaMaestro::takeLaunchCompany(const QString &company)
{
    // The launch company is kept apart from the working company. cmbEmpresaChange compares against
    // it to colour the status labels.
    gStCodiEmprOrg = company;
}

void TfrmFormaMaestro::loggedIn(const session::LoginResult &)
{
    pnlPrograma->setText(gStNombProg);
    ListaBeforePost.clear();
}

void TfrmFormaMaestro::runFormSteps(const session::LoginResult &r)
{
    // 17-18
    if (r.hasCompanies()) {
        // Items 7 and 8 of the login result are passed as the comma texts of the company codes and
        // names. SetupQBE, called below, runs cmbEmpresaChange, so the list must be filled and set
        // to the default before it.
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
        // The form stays open, but with no company there is nothing it may read or write.
        refuseStart();
    }
}

void TfrmFormaMaestro::PEjePerm(const rights::Flags &flags)
{
    TFrmMaestroBase::PEjePerm(flags);
    // Read after the base has applied the rights, so it records the navigator's buttons as the
    // rights left them.
    BtnNavigator = BNvgdrFrm->VisibleButtons().toInt();
}

QColor TfrmFormaMaestro::engineColour(const QString &engine) const
{
    if (engine == QLatin1String("PG"))
        return Qt::green;
    return TFrmMaestroBase::engineColour(engine);
}

void TfrmFormaMaestro::SetupControlesFoma()
{
    TFrmMaestroBase::SetupControlesFoma();
    // Runs after the base set-up, so copy and paste end up off whatever the base chose.
    gBoCopyPaste = false;
}

void TfrmFormaMaestro::sessionEnds()
{
    preguntarColoresGrilla();
}

bool TfrmFormaMaestro::eventFilter(QObject *watched, QEvent *event)
{
    // Cell editors are made inside the viewport; giving each new child widget the filter routes
    // its key presses here too.
    if (event->type() == QEvent::ChildAdded && watched == DBGFrm->viewport()) {
        if (QObject *child = static_cast<QChildEvent *>(event)->child(); child && child->isWidgetType())
            child->installEventFilter(this);
    } else if (event->type() == QEvent::KeyPress && watched->isWidgetType()
               && (watched == DBGFrm || static_cast<QWidget *>(watched)->parentWidget() == DBGFrm->viewport())) {
        auto *key = static_cast<QKeyEvent *>(event);
        bool taken = false;
        // The downward guard applies only to keys sent to the grid itself. When it does not take
        // the key, the uppercasing check runs for both the grid and its editors.
        runGuarded([&] { taken = (watched == DBGFrm && DBGFrmKeyDown(key)) || DBGFrmKeyPress(watched, key); });
        // A consumed key stops here, so neither the grid nor the editor sees the original event.
        if (taken)
            return true;
    }
    return TFrmMaestroBase::eventFilter(watched, event);
}

void TfrmFormaMaestro::GnNormaFormCreate()
{
    // gRntmComps is made with the base form; the run-time parameters menu stands just before "?".
    auto *mnuParametros = new QMenu(QStringLiteral("&Parámetros"), MMnFrm);
    mnuParametros->setObjectName(QStringLiteral("MnuParametros"));
    MMnFrm->insertMenu(N1->menuAction(), mnuParametros);
    QAction *talflags = menuItem(mnuParametros, "MnuIGnTalfl", QStringLiteral("Tal&flags"));
    QAction *dependInfo = menuItem(mnuParametros, "MnuParametrosDependInfo", QStringLiteral("Librerías Vinculadas"));
    connect(dependInfo, &QAction::triggered, this, guardedSlot([this] { verDlgDependInfo(this); }));
    connect(talflags, &QAction::triggered, this, guardedSlot([this] { MnuIGnTalflClick(); }));

    auto *translator = new TBLngDefi(this);
    translator->setObjectName(QString::fromLatin1(kRuntimeTranslatorName));

    // Each object gets its own slot in the run-time component list. loadVariableFlags later finds
    // the talflags item there by its object name.
    for (QObject *o : std::initializer_list<QObject *>{mnuParametros, talflags, dependInfo, translator}) {
        const int slot = gRntmComps()->Add();
        gRntmComps()->setItems(slot, o);
    }
    createDtsLogsDeta(gStCodiUsua);
}

// ---- companies -------------------------------------------------------------------------------------

void TfrmFormaMaestro::CargarEmpresa(const QString &codes, const QString &names)
{
    // Names are matched to codes by position. For example, codes "1,2,3" with names "A,B" give the
    // items A, B and an empty text, and surplus names are dropped.
    const QStringList c = fromCommaText(codes);
    const QStringList n = fromCommaText(names);
    QStringList items;
    for (qsizetype i = 0; i < c.size(); ++i)
        items.append(n.value(i));
    // Signals are blocked so that refilling the list does not report a change of selection.
    const QSignalBlocker block(cmbEmpresa);
    cmbEmpresa->setItems(items);
    cmbEmpresa->setCodigos(c);
}

void TfrmFormaMaestro::SetupEmpresaDefault()
{
    const QSignalBlocker block(cmbEmpresa);
    const int at = cmbEmpresa->indexOfCodigo(gStCodiEmpr);
    // A working company that is not in the list falls back to the first item, and an empty list
    // leaves nothing selected.
    cmbEmpresa->setCurrentIndex(at >= 0 ? at : (cmbEmpresa->count() > 0 ? 0 : -1));
}

void TfrmFormaMaestro::cmbEmpresaChange()
{
    // The change re-runs the master query: typed changes are settled first. A change that stops puts
    // the list back on the company still in force, so the list and the working company agree.
    ensureNoPendingChangesForCompany(cmbEmpresa, DBQbe1->FCodEmpr());
    // 1-2
    const QString code = cmbEmpresa->codigoActual();
    // A code that is not a number binds company 0 to the parameter, since toInt gives 0 on
    // failure.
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
        DBGFrm->setAllowAppend(false);
        // The always-false condition is written as a WHERE when DBQbe1's tag is 0, and added with
        // AND otherwise. Both branches skip this when launched with parameters or when no dataset
        // is bound.
        if (!gBoParametro && queryBound)
            DBQbe1->Kquery(tagOf(DBQbe1) == 0 ? QStringLiteral(" WHERE 1=0") : QStringLiteral(" AND 1=0"));
    } else {
        gStCodiEmpr = code;
        setWorkingCompany(qint16(code.toInt()));
        if ((tagOf(BNvgdrFrm) & 0xFF) != 0) {
            BNvgdrFrm->setVisibleButtons(BNvgdrFrm->VisibleButtons().include(nbInsert));
            setTag(BNvgdrFrm, 0);
        }
        // Appending from the grid follows the insert right once a real company is chosen.
        DBGFrm->setAllowAppend(!rights::refused(gpStPerIns));
        if (!gBoParametro && queryBound)
            DBQbe1->Kquery(QStringLiteral(" AND 1=0"));
        // The status labels take the button colour in the launch company and the tool-tip base
        // colour in any other, so working outside the launch company shows.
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
    IniciarIdioma();
    // 11
    gStSimboloMoneda = ObtenerSimboloMoneda(CdsTemporal, workingCompany());
    // Also set in the format settings, so values shown as currency use the company's symbol.
    formatSettings().currencyString = gStSimboloMoneda;
}

void TfrmFormaMaestro::loadVariableFlags()
{
    gSlTalFlag.clear();
    // Clear runs once before the query and again from its destructor, so CdsTemporal is left
    // closed, without command text or parameters, even when opening or reading raises.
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
    // The Talflags item is enabled only when the program has flags. MnuIGnTalflClick checks the
    // list again, so a disabled item can do nothing.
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

void TfrmFormaMaestro::SetupQBE()
{
    // Inicializar runs only when a dataset is bound. The company change below still runs either
    // way.
    if (DBQbe1->Dataset())
        DBQbe1->Inicializar(gBoUsuaAudi);
    // A handler the derived screen gave the button (its own question about pending changes, say) runs
    // first; chained once, however often the set-up runs.
    if (!m_qbeClickChained) {
        m_qbeClickChained = true;
        // The handler in place at the first set-up is captured by value and runs before
        // DBQbe1Click. The flag keeps later set-ups from wrapping it again.
        DBQbe1->setOnClick([this, kept = DBQbe1->OnClick()] {
            if (kept)
                kept();
            DBQbe1Click();
        });
    }
    // Running the company change here applies the default company's Insert state, colours, flags,
    // language and currency. After that comes either the column filter or the hyperlink from the
    // launch parameters.
    cmbEmpresaChange();
    if (!gBoParametro) {
        pFiltrarColumnas();
        return;
    }
    AplicarHipervinculo();
}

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
            // The title is matched without ampersands and trimmed, and the first column with that
            // title wins. The current row is kept, falling back to 0 when there is none.
            const QString wanted = a->text().remove(QLatin1Char('&')).trimmed();
            QAbstractItemModel *m = DBGFrm->model();
            for (int c = 0; m && c < m->columnCount(); ++c) {
                if (m->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString().trimmed() == wanted) {
                    const int row = qMax(0, DBGFrm->currentIndex().row());
                    // With no rows, only the focus moves to the grid.
                    if (m->rowCount() > 0)
                        DBGFrm->setCurrentIndex(m->index(row, c));
                    DBGFrm->setFocus();
                    return;
                }
            }
        });
    }
}

// ---- guards of the master query (the rights fill them; each runs the derived form's handler) ---------

void TfrmFormaMaestro::BeforeInsertMaestro(DataSet &DataSet)
{
    // "Every company" is no company a record can belong to: Insert is hidden there, and no other road
    // (the grid's append, a paste, a derived screen's own insert) creates one either.
    if (workingCompany() == 0)
        brisel::abort();
    TFrmMaestroBase::BeforeInsertMaestro(DataSet);
}

bool TfrmFormaMaestro::DBGFrmKeyDown(QKeyEvent *Key)
{
    // Acts only when the insert right is not allowed and no modifier other than the keypad one is
    // held.
    if (rights::allowed(gpStPerIns) || (Key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
        return false;
    const QAbstractItemModel *model = DBGFrm->model();
    const bool lastColumn = model && DBGFrm->currentIndex().column() == model->columnCount() - 1;
    // Taken keys are Down, or Tab on the last column, the two moves that would append a row.
    if (Key->key() != Qt::Key_Down && !(Key->key() == Qt::Key_Tab && lastColumn))
        return false;
    DataSet *ds = dtsFrm->dataSet();
    if (!ds || !ds->active() || ds->state() != DataSetState::Browse)
        return false;
    // The record is stepped forward to test for the end, then back, with the controls disabled so
    // the grid does not show the move. They are re-enabled before any exception travels on.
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
    // True only at the last record, which consumes the key so the grid cannot append a row without
    // the insert right.
    return atEnd;
}

bool TfrmFormaMaestro::DBGFrmKeyPress(QObject *Target, QKeyEvent *Key)
{
    const QString text = Key->text();
    // Only printable text that changes when uppercased passes. For example, "a" is converted,
    // while "1" and "A" are left to the grid.
    if (text.isEmpty() || text == text.toUpper() || !text.at(0).isPrint())
        return false;
    const Field *f = DBGFrm->fieldAt(DBGFrm->currentIndex().column());
    // Only columns whose field has tag 1 are converted.
    if (!f || f->tag() != 1)
        return false;
    QKeyEvent upper(Key->type(), Key->key(), Key->modifiers(), text.toUpper(), Key->isAutoRepeat(), ushort(Key->count()));
    // The uppercased copy goes to the same target. Returning true then drops the original
    // lowercase key.
    QCoreApplication::sendEvent(Target, &upper);
    return true;
}

// ---- application events, hints, close ----------------------------------------------------------------

void TfrmFormaMaestro::changeEvent(QEvent *event)
{
    // While a modal window is open the form's grids take no input.
    if (event->type() == QEvent::WindowBlocked || event->type() == QEvent::WindowUnblocked) {
        // The grids are disabled on WindowBlocked and enabled again on WindowUnblocked.
        const bool enabled = event->type() == QEvent::WindowUnblocked;
        for (TBriselDBgrid *g : findChildren<TBriselDBgrid *>())
            g->setEnabled(enabled);
    }
    TFrmCliAncestro::changeEvent(event);
}

// ---- the host's entry --------------------------------------------------------------------------------

extern "C" void PFormCreate(quint32 handle)
{
    // The form is deleted when it closes, and its destructor then clears this global.
    frmFormaMaestro = new TfrmFormaMaestro;
    frmFormaMaestro->setAttribute(Qt::WA_DeleteOnClose);
    // winId forces a native window, so windowHandle is not null and the host's window can be made
    // its transient parent. Without a handle, or without shared native windows, the form opens
    // unparented.
    if (handle && TFrmMaestroBase::nativeWindowsShared()) {
        frmFormaMaestro->winId();
        if (QWindow *host = QWindow::fromWinId(WId(handle)))
            frmFormaMaestro->windowHandle()->setTransientParent(host);
    }
    frmFormaMaestro->show();
}
