/*
 * Lets the user rename the dynamic reports of one program and, when their own provider answers,
 * edit their report designs. QrDRepo holds the rows with automatic applying off. Renames from
 * DBEdtNomDrepExit and designs from BitBtnDisenoClick collect in its cache, and beforePost
 * validates and stamps each one. Only BitBtnAceptarClick sends them to the server, after a
 * confirmation. EditarReporteDinamico must set the connection, program and user before the form is
 * shown, and afterScroll keeps the name box and design button in step with the current row.
 */
#include "ancestors/framework/reports/FrmEditarDRepo.h"

#include "ancestors/framework/reports/FrmUDRepor_p.h"
#include "components/controls/BriselDBgrid.h"
#include "components/data/SClientDataSet.h"
#include "components/data/TvFrxDBComponents.h"
#include "platform/core/ApplicationException.h"
#include "platform/core/Dialogs.h"
#include "platform/core/Exceptions.h"
#include "platform/data/ClientDataSet.h"
#include "platform/data/DataSource.h"
#include "platform/data/Field.h"
#include "platform/report/ReportDataSet.h"
#include "platform/report/ReportDesigner.h"
#include "platform/report/ReportXml.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace brisel;
using namespace brisel::report;

TFrmEditarDRepo::TFrmEditarDRepo(QWidget *owner)
    : QDialog(owner), frxRptDesign(std::make_unique<Report>()), frxDBDtsGnEmpre(std::make_unique<DataSetSource>()),
      frxDBDtsDatos(std::make_unique<DataSetSource>())
{
    setObjectName(QStringLiteral("FrmEditarDRepo"));
    QrDRepo = new SClientDataSet(this);
    QrDRepo->setObjectName(QStringLiteral("QrDRepo"));
    // Posted changes stay in the local cache until applyUpdates in BitBtnAceptarClick sends them.
    QrDRepo->setAutoApply(false);
    QrDRepo->onReconcileError().set([this](DataSet &d, ReconcileError &e, UpdateKind k, ReconcileAction &a) { QrDRepo->BriselReconcileError(d, e, k, a); }, this);
    QrDRepo->afterOpen().set([](DataSet &ds) { udrepor::listReportNamesOnly(ds); }, this);
    QrDRepo->afterScroll().set([this](DataSet &) { afterScroll(); }, this);
    QrDRepo->beforePost().set([this](DataSet &ds) { beforePost(ds); }, this);
    DsDRepo = new DataSource(this);
    DsDRepo->setObjectName(QStringLiteral("DsDRepo"));
    DsDRepo->setDataSet(QrDRepo);
    CdsGnEmpre = new ClientDataSet(this);
    CdsGnEmpre->setObjectName(QStringLiteral("CdsGnEmpre"));
    CdsGnEmpre->setProviderName(QStringLiteral("DtsGnEmpre"));
    TvFrxDBComponents1 = new TTvFrxDBComponents(this);
    TvFrxDBComponents1->setObjectName(QStringLiteral("TvFrxDBComponents1"));

    frxDBDtsGnEmpre->setDataSet(CdsGnEmpre);
    frxRptDesign->name = QStringLiteral("frxRptDesign");
    // The lambda builds the values each time it is called. Calls made after EditarReporteDinamico
    // therefore see the user, program and title stored there, not the empty strings present at
    // construction.
    udrepor::installReportHooks(*frxRptDesign, [this] { return udrepor::ReportValues{gStCodiUsua, gStNombProg, gStTituloForma}; });
    // The report refers to the company row as QryGnEmpre and to the caller's data as QryDatos.
    // EditarReporteDinamico points both sources at their data sets.
    frxRptDesign->registerDataSet(QStringLiteral("QryGnEmpre"), frxDBDtsGnEmpre.get());
    frxRptDesign->registerDataSet(QStringLiteral("QryDatos"), frxDBDtsDatos.get());

    LblSeleccione = new QLabel(QStringLiteral("Seleccione el Reporte a Editar :"), this);
    LblSeleccione->setObjectName(QStringLiteral("LblSeleccione"));
    DBGrdDRepo = new TBriselDBgrid(this);
    DBGrdDRepo->setObjectName(QStringLiteral("DBGrdDRepo"));
    DBGrdDRepo->setReadOnly(true);
    DBGrdDRepo->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGrdDRepo->setSelectionMode(QAbstractItemView::SingleSelection);
    DBGrdDRepo->horizontalHeader()->setStretchLastSection(true);
    LblNuevoNombre = new QLabel(QStringLiteral("Nuevo Nombre Reporte"), this);
    LblNuevoNombre->setObjectName(QStringLiteral("LblNuevoNombre"));
    DBEdtNomDrep = new QLineEdit(this);
    DBEdtNomDrep->setObjectName(QStringLiteral("DBEdtNomDrep"));
    DBEdtNomDrep->setMaxLength(50);
    LblNuevoNombre->setBuddy(DBEdtNomDrep);
    BitBtnAceptar = new QPushButton(QStringLiteral("&Aceptar"), this);
    BitBtnAceptar->setObjectName(QStringLiteral("BitBtnAceptar"));
    BitBtnAceptar->setDefault(true);
    BitBtnCancelar = new QPushButton(QStringLiteral("&Cancelar"), this);
    BitBtnCancelar->setObjectName(QStringLiteral("BitBtnCancelar"));
    BitBtnDiseno = new QPushButton(QStringLiteral("&Diseño"), this);
    BitBtnDiseno->setObjectName(QStringLiteral("BitBtnDiseno"));
    // Stays hidden until EditarReporteDinamico knows the reports' own provider answered. Stays
    // disabled until afterScroll finds a design on the current row.
    BitBtnDiseno->setVisible(false);
    BitBtnDiseno->setEnabled(false);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(BitBtnDiseno);
    buttons->addStretch();
    buttons->addWidget(BitBtnAceptar);
    buttons->addWidget(BitBtnCancelar);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(LblSeleccione);
    layout->addWidget(DBGrdDRepo, 1);
    layout->addWidget(LblNuevoNombre);
    layout->addWidget(DBEdtNomDrep);
    layout->addLayout(buttons);
    resize(400, 360);

    // Leaving the name box writes the name into the current row.
    connect(DBEdtNomDrep, &QLineEdit::editingFinished, this, guardedSlot([this] { DBEdtNomDrepExit(); }));
    connect(BitBtnDiseno, &QPushButton::clicked, this, guardedSlot([this] { BitBtnDisenoClick(); }));
    connect(BitBtnAceptar, &QPushButton::clicked, this, guardedSlot([this] { BitBtnAceptarClick(); }));
    connect(BitBtnCancelar, &QPushButton::clicked, this, guardedSlot([this] { BitBtnCancelarClick(); }));
}

TFrmEditarDRepo::~TFrmEditarDRepo()
{
    // Destroys the report before any other member or child object. Whatever order the members are
    // declared in, it never outlives the data set sources registered with it.
    frxRptDesign.reset();
}

bool TFrmEditarDRepo::openThrough(const QString &provider)
{
    // Closing first lets the provider, SQL and parameters be replaced. The parameters are cleared,
    // so only FORDREP, holding the program name, is sent.
    QrDRepo->close();
    QrDRepo->setProviderName(provider);
    QrDRepo->setCommandText(udrepor::drepoSqlEdit());
    QrDRepo->params().clear();
    QrDRepo->params().add(QStringLiteral("FORDREP"), FieldType::String, gStNombProg);
    try {
        QrDRepo->open();
        return true;
    } catch (const Exception &) {
        QrDRepo->close();
        return false;
    }
}

int TFrmEditarDRepo::EditarReporteDinamico(RemoteConnection *pDCServidor, DataSet *pCds, qint16 pSmCodiEmpr, const QString &pStNombProg,
                                           const QString &pStCodiUsua, const QString &pNombreForma, const QString &pStTituloForma)
{
    // The report hooks, beforePost and the message boxes read these members later, so they are
    // stored before anything opens.
    gStCodiUsua = pStCodiUsua;
    gStNombProg = pStNombProg;
    gStTituloForma = pStTituloForma;
    gStForma = pNombreForma;
    gSmCodiEmpr = pSmCodiEmpr;
    TvFrxDBComponents1->setDefaultDatabase(pDCServidor);
    QrDRepo->setRemoteServer(pDCServidor);
    CdsGnEmpre->setRemoteServer(pDCServidor);

    // Tries the reports' own provider first, and only that provider shows the design button.
    // Example: if DtsPDRepo fails and DtsPTemporal opens, names can be edited but designs cannot.
    if (openThrough(QStringLiteral("DtsPDRepo"))) {
        BitBtnDiseno->setVisible(true);
    } else {
        // Without the table's own provider the designs are not offered for editing.
        BitBtnDiseno->setVisible(false);
        if (!openThrough(QStringLiteral("DtsPTemporal")))
            QrDRepo->open(); // let the server's message through
    }
    DBGrdDRepo->setDataSource(DsDRepo);
    // Called once by hand, so the name box and design button match the current row as the grid is
    // attached.
    afterScroll();

    udrepor::openCompany(*CdsGnEmpre, pSmCodiEmpr);
    frxDBDtsDatos->setDataSet(pCds);
    setWindowTitle(QStringLiteral("Brisel - ") + pStTituloForma);
    // done(Accepted) is called only from BitBtnAceptarClick, after every cached change was
    // applied.
    return dialogs().execModal(this);
}

void TFrmEditarDRepo::afterScroll()
{
    // An inactive or empty data set disables the design button and blanks the name. A row whose
    // REP_PLAN field is missing or null also leaves the button off.
    const bool rows = QrDRepo->active() && !QrDRepo->isEmpty();
    Field *plan = rows ? QrDRepo->findField(QStringLiteral("REP_PLAN")) : nullptr;
    BitBtnDiseno->setEnabled(plan && !plan->isNull());
    Field *name = rows ? QrDRepo->findField(QStringLiteral("NOM_DREP")) : nullptr;
    DBEdtNomDrep->setText(name ? name->asString() : QString());
}

void TFrmEditarDRepo::beforePost(DataSet &ds)
{
    Field *name = ds.fieldByName(QStringLiteral("NOM_DREP"));
    // A null or blank name stops the post, whether the post comes from the name box or from a
    // design save.
    if (name->isNull() || name->asString().trimmed().isEmpty())
        throw Exception(QStringLiteral("Nuevo Nombre del Reporte Inválido."));
    // Status, server time and user are stamped only when a field actually changed.
    if (ds.modified()) {
        ds.fieldByName(QStringLiteral("ACT_ESTA"))->setValue(QStringLiteral("M"));
        ds.fieldByName(QStringLiteral("ACT_HORA"))->setValue(udrepor::serverNow(*QrDRepo));
        ds.fieldByName(QStringLiteral("ACT_USUA"))->setValue(gStCodiUsua);
    }
}

void TFrmEditarDRepo::DBEdtNomDrepExit()
{
    if (!QrDRepo->active() || QrDRepo->isEmpty())
        return;
    Field *name = QrDRepo->fieldByName(QStringLiteral("NOM_DREP"));
    // Only a different text opens the row for editing. An equal text leaves it in browse mode.
    if (DBEdtNomDrep->text() != name->asString()) {
        QrDRepo->edit();
        name->setValue(DBEdtNomDrep->text());
    }
    // Any pending edit is posted here, even one not started by this method, and posting runs
    // beforePost.
    if (QrDRepo->inEditMode()) {
        try {
            QrDRepo->post();
        } catch (...) {
            // The refused name stays out of the row and off the screen.
            QrDRepo->cancel();
            afterScroll();
            throw;
        }
    }
}

void TFrmEditarDRepo::BitBtnDisenoClick()
{
    if (!QrDRepo->active() || QrDRepo->isEmpty())
        return;
    const QVariant plan = QrDRepo->fieldByName(QStringLiteral("REP_PLAN"))->value();
    // A row without a stored design has nothing to open.
    if (plan.isNull())
        return;
    // The stored bytes are loaded into the shared report object, which the designer then edits in
    // place.
    readReport(*frxRptDesign, plan.toByteArray());
    // A design left with "Cancelar" is not written back: it would log a change that is none.
    if (!designReport(*frxRptDesign, this))
        return;
    // The new design is written back as bytes and posted into the cache. It reaches the server
    // only with the other changes, in BitBtnAceptarClick.
    QrDRepo->edit();
    QrDRepo->fieldByName(QStringLiteral("REP_PLAN"))->setValue(writeReport(*frxRptDesign));
    QrDRepo->post();
}

void TFrmEditarDRepo::BitBtnAceptarClick()
{
    if (QrDRepo->active()) {
        // Commits a name that was typed but whose box was not yet left, then ends any other open
        // edit, so changeCount covers everything.
        DBEdtNomDrepExit();
        QrDRepo->checkBrowseMode();
    }
    // With nothing to apply, the form closes as rejected without asking.
    if (!QrDRepo->active() || QrDRepo->changeCount() == 0) {
        done(QDialog::Rejected);
        return;
    }
    if (MessageBox(QStringLiteral("Está Seguro que Desea Cambiar la Información del Reporte Dinámico?.") + QLatin1Char('\r')
                       + QStringLiteral("Los cambios realizados al diseño serán irreversibles y solo podrán modificarse mediante la opción de Edición."),
                   gStTituloForma, MB_YESNO | MB_ICONQUESTION)
        != DialogResult::Yes)
        return;
    try {
        // Sends every cached change. A server error is rethrown with the form's prefix added.
        QrDRepo->applyUpdates(0);
    } catch (const Exception &e) {
        throw Exception(QStringLiteral("Error durante la edición de reportes dinámicos: ") + e.message());
    }
    // Changes still cached after applying mean some were refused. The form stays open and shows an
    // error.
    if (QrDRepo->changeCount() > 0)
        throw Exception(QStringLiteral("Error durante la edición de reportes dinámicos: ") + QStringLiteral("no se aplicaron todos los cambios."));
    done(QDialog::Accepted);
}

void TFrmEditarDRepo::BitBtnCancelarClick()
{
    if (QrDRepo->active()) {
        // An unposted edit is dropped without asking.
        if (QrDRepo->inEditMode())
            QrDRepo->cancel();
        // Cached changes are discarded only on "Yes". On "No" they stay unapplied in QrDRepo, and
        // the form closes anyway.
        if (QrDRepo->changeCount() > 0
            && MessageBox(QStringLiteral("Ésto realizará la cancelación de todos las actualizaciones realizadas e incluso las modificaciones realizadas a los diseños se perderán.")
                              + QLatin1Char('\r') + QStringLiteral("Desea continuar?."),
                          gStTituloForma, MB_YESNO | MB_ICONQUESTION)
                == DialogResult::Yes)
            QrDRepo->cancelUpdates();
    }
    done(QDialog::Rejected);
}

void TFrmEditarDRepo::reject()
{
    // Escape and the window's close button take the same path as "&Cancelar", run through
    // runGuarded. BitBtnCancelarClick ends with done() rather than reject(), so this does not
    // recurse.
    runGuarded([this] { BitBtnCancelarClick(); });
}
