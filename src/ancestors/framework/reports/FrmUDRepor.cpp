/*
 * Builds a columnar report from fields the user picks out of a caller's dataset, lets them preview
 * or redesign it, and stores its definition as a new GN_DREPO row; it also holds udrepor helpers
 * that the deletion form uses too. The caller binds connection, company, program and dataset
 * through IniciarReporteDinamico, fills the available list with CargarCampos, then runs ShowModal.
 * "&Generar" copies the embedded template frxRptInicial into frxRptDesign, adds one title and one
 * value per chosen field and prepares the result. Preview, design and "&Guardar" all work on
 * frxRptDesign and stay disabled until a generation succeeds. Storing asks first, stamps the row
 * with the server's time and then clears the chosen fields.
 */
#include "ancestors/framework/reports/FrmUDRepor.h"

#include "ancestors/framework/reports/FrmUDRepor_p.h"
#include "ancestors/framework/reports/ValorEscrito.h"
#include "components/controls/BsListCodigo.h"
#include "components/data/SClientDataSet.h"
#include "components/data/TvFrxDBComponents.h"
#include "platform/core/ApplicationException.h"
#include "platform/core/Dialogs.h"
#include "platform/core/Exceptions.h"
#include "platform/data/ClientDataSet.h"
#include "platform/data/DataSet.h"
#include "platform/data/Field.h"
#include "platform/report/ReportDataSet.h"
#include "platform/report/ReportDesigner.h"
#include "platform/report/ReportEngine.h"
#include "platform/report/ReportPreview.h"
#include "platform/report/ReportXml.h"
#include "platform/core/WaitCursor.h"

#include <QApplication>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

using namespace brisel;
using namespace brisel::report;

// The destructor clears this pointer only while it still points at the instance being destroyed.
TFrmUDRepor *FrmUDRepor = nullptr;

// ---------------------------------------------------------------- shared with the other two forms

namespace udrepor {

// The query as separate lines for SetSQLQuery; FOR_DREP is compared after UPPER on both sides, so
// "Nomina" and "NOMINA" list the same reports.
QStringList drepoSqlLines()
{
    return {QStringLiteral("SELECT ACT_USUA, ACT_HORA, ACT_ESTA,"), QStringLiteral("FOR_DREP, RMT_DREP, NOM_DREP,"),
            QStringLiteral("RUT_DREP, REP_PLAN"), QStringLiteral("FROM GN_DREPO"),
            QStringLiteral("WHERE UPPER (FOR_DREP) = UPPER (:FORDREP)")};
}

// The same query as a single string.
QString drepoSqlEdit()
{
    return QStringLiteral(" SELECT ACT_USUA, ACT_HORA, ACT_ESTA,  FOR_DREP, RMT_DREP, NOM_DREP,  RUT_DREP, REP_PLAN  FROM GN_DREPO  WHERE UPPER (FOR_DREP) = UPPER (:FORDREP) ");
}

// Every field but NOM_DREP is hidden; the name is matched ignoring case.
void listReportNamesOnly(DataSet &dataSet)
{
    for (Field *f : dataSet.fields()) {
        const bool name = f->fieldName().compare(QLatin1String("NOM_DREP"), Qt::CaseInsensitive) == 0;
        f->setVisible(name);
        if (name)
            f->setDisplayLabel(QStringLiteral("Nombre del Reporte"));
    }
}

void openCompany(ClientDataSet &cds, qint16 company)
{
    // The dataset is closed and its parameters cleared before the command changes, so no parameter
    // of an earlier company survives.
    cds.close();
    cds.params().clear();
    // Company 0 selects the row marked as default and binds no parameter; any other value selects
    // by code.
    if (company == 0) {
        cds.setCommandText(QStringLiteral(" SELECT COD_EMPR, INI_EMPR, NOM_EMPR, BMP_REPO, NIT_EMPR, PAI_EMPR  FROM GN_EMPRE  WHERE (EMP_DEFA='S')"));
    } else {
        cds.setCommandText(QStringLiteral("SELECT COD_EMPR, INI_EMPR, NOM_EMPR, BMP_REPO, NIT_EMPR, PAI_EMPR FROM GN_EMPRE WHERE COD_EMPR = :PSM_COD_EMPR"));
        cds.params().add(QStringLiteral("PSM_COD_EMPR"), FieldType::SmallInt, company);
    }
    cds.open();
}

void installReportHooks(Report &report, std::function<ReportValues()> values)
{
    // Report scripts can call ValorEscrito; an argument that does not convert to a number throws
    // ReportError quoting at most its first 40 characters, so "12.5" passes while "abc" fails.
    report.addFunction(QStringLiteral("Function ValorEscrito(pExValor:Extended):string;"), QStringLiteral("Funciones Brisel"),
                       QStringLiteral("Convierte un valor numérico a Letras"), [](const QVariantList &args) -> QVariant {
                           bool ok = false;
                           const double v = args.value(0).toDouble(&ok);
                           if (!ok)
                               throw ReportError(QStringLiteral("ValorEscrito: \"%1\" no es un valor numérico").arg(args.value(0).toString().left(40)));
                           return ValorEscrito(static_cast<long double>(v));
                       });
    // The values callback runs on every lookup, so the report sees the form's fields as they are
    // when it prints, not as they were at install.
    report.onGetValue = [values = std::move(values)](const QString &name, QVariant &value) {
        const ReportValues v = values();
        if (name.compare(QLatin1String("gStCodUsua"), Qt::CaseInsensitive) == 0)
            value = v.codUsua;
        else if (name.compare(QLatin1String("gStNomProg"), Qt::CaseInsensitive) == 0)
            value = v.nomProg;
        else if (name.compare(QLatin1String("gStTitulo"), Qt::CaseInsensitive) == 0)
            value = QStringLiteral("Reporte Dinámico ") + v.tituloForma;
        else if (name.compare(QLatin1String("gStDefinicion"), Qt::CaseInsensitive) == 0)
            value = QString();
        else
            return false; // gStDateFormat and gSmCodEmpr stay without a value, as the template has them
        return true;
    };
    // The preview keeps only the system menu and carries the application's title.
    report.onPreview = [](Report &, QWidget *preview) {
        preview->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint);
        preview->setWindowTitle(applicationTitle());
    };
}

void loadTemplate(Report &report)
{
    // The template comes from the Qt resources; when it is absent the ReportError reaches the
    // constructor, which calls this.
    QFile f(QStringLiteral(":/brisel/reportes/frxRptInicial.xml"));
    if (!f.open(QIODevice::ReadOnly))
        throw ReportError(QStringLiteral("No se encontró la plantilla de los reportes dinámicos."));
    readReport(report, f);
}

QDateTime serverNow(ClientDataSet &dataSet)
{
    QVariantList args;
    // The server call BuscarFechaServidor supplies the time; a QDate reply becomes the start of
    // that day, and any reply that is not a valid date-time throws, so no row is written with a
    // bad ACT_HORA.
    const QVariant v = dataSet.appServer()->call(QStringLiteral("BuscarFechaServidor"), args);
    if (v.metaType().id() == QMetaType::QDate)
        return v.toDate().startOfDay();
    const QDateTime t = v.toDateTime();
    if (!t.isValid())
        throw Exception(QStringLiteral("El servidor no devolvió su fecha y hora."));
    return t;
}

} // namespace udrepor

// ---------------------------------------------------------------- the form

namespace {

TBsListCodigo *fieldList(const char *name, QWidget *parent)
{
    auto *list = new TBsListCodigo(parent);
    list->setObjectName(QString::fromLatin1(name));
    // Extended selection lets one press of a move button carry several items.
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    return list;
}

QToolButton *moveButton(const char *name, const QString &text, QWidget *parent)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setText(text);
    b->setFixedSize(28, 24);
    return b;
}

QPushButton *button(const char *name, const QString &text, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    return b;
}

// Items of the chosen list that name computed employee columns go away instead of back.
bool dropsOnReturn(const QString &code)
{
    return code == QLatin1String("DtfNmbEmpleado") || code == QLatin1String("DtfApeEmpleado");
}

} // namespace

// The reports and data adapters are built in the initializer list because the body hooks and
// registers them.
TFrmUDRepor::TFrmUDRepor(QWidget *owner)
    : QDialog(owner), frxRptInicial(std::make_unique<Report>()), frxRptDesign(std::make_unique<Report>()),
      frxDBDtsGnEmpre(std::make_unique<DataSetSource>()), frxDBDtsDatos(std::make_unique<DataSetSource>())
{
    setObjectName(QStringLiteral("FrmUDRepor"));

    BLCDisp = fieldList("BLCDisp", this);
    BLCSele = fieldList("BLCSele", this);
    SpdBttnAsociaUno = moveButton("SpdBttnAsociaUno", QStringLiteral(">"), this);
    SpdBttnAsociaTodo = moveButton("SpdBttnAsociaTodo", QStringLiteral(">>"), this);
    SpdBttnDisponerUno = moveButton("SpdBttnDisponerUno", QStringLiteral("<"), this);
    SpdBttnDisponerTodo = moveButton("SpdBttnDisponerTodo", QStringLiteral("<<"), this);
    EdtNomRepo = new QLineEdit(this);
    EdtNomRepo->setObjectName(QStringLiteral("EdtNomRepo"));
    EdtNomRepo->setMaxLength(50);
    BitBtn5 = button("BitBtn5", QStringLiteral("&Generar"), this);
    BitBtnPreview = button("BitBtnPreview", QStringLiteral("&Preview"), this);
    BitBtnDiseno = button("BitBtnDiseno", QStringLiteral("&Diseño"), this);
    BitBtnGuardar = button("BitBtnGuardar", QStringLiteral("&Guardar"), this);
    BitBtnGuardar->setToolTip(QStringLiteral("Guardar en el Menú"));
    BitBtnSalir = button("BitBtnSalir", QStringLiteral("&Salir"), this);
    // Called only after the three buttons it touches exist; a new form starts with them disabled.
    setStored(false);

    QrDRepo = new SClientDataSet(this);
    QrDRepo->setObjectName(QStringLiteral("QrDRepo"));
    QrDRepo->setProviderName(QStringLiteral("DtsPTemporal"));
    QrDRepo->SetSQLQuery(udrepor::drepoSqlLines());
    // A refused row is the caller's failure, not a reconcile session.
    QrDRepo->onReconcileError().set([this](DataSet &d, ReconcileError &e, UpdateKind k, ReconcileAction &a) { QrDRepo->BriselReconcileError(d, e, k, a); }, this);
    // QrTemporal has no fixed command; MaximoForma sets one each time.
    QrTemporal = new SClientDataSet(this);
    QrTemporal->setObjectName(QStringLiteral("QrTemporal"));
    QrTemporal->setProviderName(QStringLiteral("DtsPTemporal"));
    CdsGnEmpre = new ClientDataSet(this);
    CdsGnEmpre->setObjectName(QStringLiteral("CdsGnEmpre"));
    CdsGnEmpre->setProviderName(QStringLiteral("DtsGnEmpre"));
    TvFrxDBComponents1 = new TTvFrxDBComponents(this);
    TvFrxDBComponents1->setObjectName(QStringLiteral("TvFrxDBComponents1"));

    // The company adapter is bound here; the QryDatos adapter gets the caller's dataset later, in
    // IniciarReporteDinamico.
    frxDBDtsGnEmpre->setDataSet(CdsGnEmpre);
    // Both reports get the same hooks and dataset names, so a design copied from the template and
    // one loaded from a stored plan resolve QryGnEmpre and QryDatos alike.
    for (Report *r : {frxRptInicial.get(), frxRptDesign.get()}) {
        udrepor::installReportHooks(*r, [this] { return udrepor::ReportValues{gStCodiUsua, gStNombProg, gStTituloForma}; });
        r->registerDataSet(QStringLiteral("QryGnEmpre"), frxDBDtsGnEmpre.get());
        r->registerDataSet(QStringLiteral("QryDatos"), frxDBDtsDatos.get());
    }
    frxRptDesign->name = QStringLiteral("frxRptDesign");
    // Loaded once; each generation copies it afresh into frxRptDesign.
    udrepor::loadTemplate(*frxRptInicial);

    auto *grid = new QGridLayout;
    auto *lblDisp = new QLabel(QStringLiteral("Campos Disponibles"), this);
    auto *lblSele = new QLabel(QStringLiteral("Campos Seleccionados"), this);
    grid->addWidget(lblDisp, 0, 0);
    grid->addWidget(lblSele, 0, 2);
    grid->addWidget(BLCDisp, 1, 0);
    auto *moves = new QVBoxLayout;
    moves->addStretch();
    for (QToolButton *b : {SpdBttnAsociaUno, SpdBttnAsociaTodo, SpdBttnDisponerUno, SpdBttnDisponerTodo})
        moves->addWidget(b);
    moves->addStretch();
    grid->addLayout(moves, 1, 1);
    grid->addWidget(BLCSele, 1, 2);
    auto *name = new QHBoxLayout;
    auto *lblName = new QLabel(QStringLiteral("Nombre del Reporte"), this);
    lblName->setBuddy(EdtNomRepo);
    name->addWidget(lblName);
    name->addWidget(EdtNomRepo, 1);
    auto *buttons = new QHBoxLayout;
    for (QPushButton *b : {BitBtn5, BitBtnPreview, BitBtnDiseno, BitBtnGuardar, BitBtnSalir})
        buttons->addWidget(b);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(grid, 1);
    layout->addLayout(name);
    layout->addLayout(buttons);
    resize(520, 400);

    connect(SpdBttnAsociaUno, &QToolButton::clicked, this, &TFrmUDRepor::SpdBttnAsociaUnoClick);
    connect(SpdBttnAsociaTodo, &QToolButton::clicked, this, &TFrmUDRepor::SpdBttnAsociaTodoClick);
    connect(SpdBttnDisponerUno, &QToolButton::clicked, this, &TFrmUDRepor::SpdBttnDisponerUnoClick);
    connect(SpdBttnDisponerTodo, &QToolButton::clicked, this, &TFrmUDRepor::SpdBttnDisponerTodoClick);
    // A double click moves that item as the one-item buttons do.
    connect(BLCDisp, &QListWidget::itemDoubleClicked, this, &TFrmUDRepor::SpdBttnAsociaUnoClick);
    connect(BLCSele, &QListWidget::itemDoubleClicked, this, &TFrmUDRepor::SpdBttnDisponerUnoClick);
    connect(BitBtn5, &QPushButton::clicked, this, guardedSlot([this] { BitBtn5Click(); }));
    connect(BitBtnPreview, &QPushButton::clicked, this, guardedSlot([this] { BitBtnPreviewClick(); }));
    connect(BitBtnDiseno, &QPushButton::clicked, this, guardedSlot([this] { BitBtnDisenoClick(); }));
    connect(BitBtnGuardar, &QPushButton::clicked, this, guardedSlot([this] { BitBtnGuardarClick(); }));
    // Leaving stores nothing.
    connect(BitBtnSalir, &QPushButton::clicked, this, &QDialog::reject);
}

TFrmUDRepor::~TFrmUDRepor()
{
    if (FrmUDRepor == this)
        FrmUDRepor = nullptr;
    // The reports go before the adapters they name.
    frxRptDesign.reset();
    frxRptInicial.reset();
}

void TFrmUDRepor::setStored(bool enabled)
{
    // "&Generar" is not among these and stays enabled.
    BitBtnPreview->setEnabled(enabled);
    BitBtnDiseno->setEnabled(enabled);
    BitBtnGuardar->setEnabled(enabled);
}

// ---------------------------------------------------------------- entries

void TFrmUDRepor::IniciarReporteDinamico(RemoteConnection *pDCServidor, qint16 pSmCodiEmpr, const QString &pStNombProg,
                                         const QString &pStCodiUsua, const QString &pNombreForma, const QString &pStTituloForma,
                                         bool pBoUsuaAudi, DataSet *pQr)
{
    m_server = pDCServidor;
    QrDRepo->setRemoteServer(pDCServidor);
    QrTemporal->setRemoteServer(pDCServidor);
    CdsGnEmpre->setRemoteServer(pDCServidor);
    TvFrxDBComponents1->setDefaultDatabase(pDCServidor);
    // The caller's dataset becomes QryDatos for both reports.
    frxDBDtsDatos->setDataSet(pQr);
    gSmCodiEmpr = pSmCodiEmpr;
    gStNombProg = pStNombProg;
    gStCodiUsua = pStCodiUsua;
    gStForma = pNombreForma;
    gStTituloForma = pStTituloForma;
    gBoUsuaAudi = pBoUsuaAudi;
    // The flags are reset on each start.
    gBoCreoReporte = false;
    gBoGeneroReporte = false;
    // Company 0 opens the default company.
    udrepor::openCompany(*CdsGnEmpre, pSmCodiEmpr);
    setWindowTitle(QStringLiteral("Brisel - ") + pStTituloForma);
}

void TFrmUDRepor::CargarCampos(DataSet *pDataset)
{
    // Items and codes are cleared together so that item i keeps matching code i; a null dataset
    // leaves both lists empty.
    BLCDisp->clear();
    BLCDisp->setCodigos({});
    BLCSele->clear();
    BLCSele->setCodigos({});
    if (!pDataset)
        return;
    QStringList codes;
    for (Field *f : pDataset->fields()) {
        const QString name = f->fieldName().trimmed().toUpper();
        // The name is compared trimmed and upper-cased; CAS_CONT and hidden fields are never
        // offered, and the four audit columns appear only when gBoUsuaAudi is set.
        if (name == QLatin1String("CAS_CONT") || !f->visible())
            continue;
        if (!gBoUsuaAudi
            && (name == QLatin1String("COD_EMPR") || name == QLatin1String("ACT_USUA") || name == QLatin1String("ACT_HORA")
                || name == QLatin1String("ACT_ESTA")))
            continue;
        // The label is shown while the field's own name is kept as the code that the generated
        // value text later uses.
        BLCDisp->addItem(f->displayLabel());
        codes << f->fieldName();
    }
    BLCDisp->setCodigos(codes);
}

void TFrmUDRepor::openDRepo()
{
    QrDRepo->close();
    QrDRepo->params().clear();
    QrDRepo->params().add(QStringLiteral("FORDREP"), FieldType::String, gStNombProg);
    QrDRepo->open();
}

QString TFrmUDRepor::NombrePropuesto()
{
    openDRepo();
    // Starts at the count plus one and steps past numbers already stored: three reports numbered
    // 1, 2 and 4 try 4, find it taken and propose "Reporte Dinámico 5".
    int n = QrDRepo->recordCount() + 1;
    while (QrDRepo->locate(QStringLiteral("RMT_DREP"), n))
        ++n;
    return QStringLiteral("Reporte Dinámico ") + QString::number(n);
}

int TFrmUDRepor::ShowModal()
{
    // A name is proposed on every showing, and the user may overwrite it.
    EdtNomRepo->setText(NombrePropuesto());
    return dialogs().execModal(this);
}

int TFrmUDRepor::MaximoForma(const QString &pStForma)
{
    QrTemporal->close();
    QrTemporal->params().clear();
    // The program is matched ignoring case, as in the listing query.
    QrTemporal->setCommandText(QStringLiteral("SELECT MAX(RMT_DREP) AS MAXIMO FROM GN_DREPO WHERE UPPER(FOR_DREP) = UPPER(:FORDREP) "));
    QrTemporal->params().add(QStringLiteral("FORDREP"), FieldType::String, pStForma);
    QrTemporal->open();
    // The value is read before the dataset closes.
    const QVariant v = QrTemporal->fieldByName(QStringLiteral("MAXIMO"))->value();
    QrTemporal->close();
    // Returns the highest stored number plus one: a maximum of 7 gives 8, and no rows (a null MAX)
    // give 1.
    return (v.isNull() ? 0 : v.toInt()) + 1;
}

void TFrmUDRepor::AbrirReporteDinamico(int pInRmt)
{
    openDRepo();
    // A number that is not stored shows nothing rather than whichever row the cursor was on.
    if (!QrDRepo->locate(QStringLiteral("RMT_DREP"), pInRmt))
        return;
    // A row without a stored plan shows nothing.
    const QVariant plan = QrDRepo->fieldByName(QStringLiteral("REP_PLAN"))->value();
    if (plan.isNull())
        return;
    // The stored plan replaces whatever design frxRptDesign held before it is shown.
    readReport(*frxRptDesign, plan.toByteArray());
    showReport(*frxRptDesign, this);
}

// ---------------------------------------------------------------- moving

void TFrmUDRepor::SpdBttnAsociaUnoClick() { TBsListCodigo::moveSelected(BLCDisp, BLCSele); }
void TFrmUDRepor::SpdBttnAsociaTodoClick() { TBsListCodigo::moveAll(BLCDisp, BLCSele); }
void TFrmUDRepor::SpdBttnDisponerUnoClick() { TBsListCodigo::moveSelected(BLCSele, BLCDisp, dropsOnReturn); }
void TFrmUDRepor::SpdBttnDisponerTodoClick() { TBsListCodigo::moveAll(BLCSele, BLCDisp, dropsOnReturn); }

// ---------------------------------------------------------------- layout

bool TFrmUDRepor::FormaQuickDesigner()
{
    const int count = BLCSele->count();
    // More than 13 chosen fields are refused before anything in frxRptDesign changes.
    if (count > 13) {
        ShowMessage(QStringLiteral("Para un correcto diseño automático del reporte, solo se permite seleccionar un máximo de 13 campos. "
                                   "Durante el diseño del mismo podrá modificar la presentación y cantidad de campos."));
        return false;
    }
    // The write-and-read round trip copies the template, so any earlier generation or designer
    // edit in frxRptDesign is replaced.
    readReport(*frxRptDesign, writeReport(*frxRptInicial));
    frxRptDesign->name = QStringLiteral("frxRptDesign");
    // Each dataset name is added only when missing, compared ignoring case, so repeated
    // generations never duplicate one.
    for (const QString &ds : {QStringLiteral("QryGnEmpre"), QStringLiteral("QryDatos")}) {
        if (!frxRptDesign->dataSetNames.contains(ds, Qt::CaseInsensitive))
            frxRptDesign->dataSetNames << ds;
    }
    Page &page = frxRptDesign->pages.first();
    // Ten or more fields give landscape, nine or fewer portrait.
    page.orientation = count > 9 ? Orientation::Landscape : Orientation::Portrait;
    const double width = page.printableWidth();
    // Columns share the printable width equally: a width of 190 with 10 fields gives columns of
    // 19; the zero test keeps the division away from a zero count.
    const double column = count > 0 ? width / count : width;
    Band *header = nullptr;
    Band *data = nullptr;
    for (Band &b : page.bands) {
        if (b.name.compare(QLatin1String("Header1"), Qt::CaseInsensitive) == 0)
            header = &b;
        else if (b.name.compare(QLatin1String("MasterData1"), Qt::CaseInsensitive) == 0)
            data = &b;
    }
    // Thrown before any title or value is added.
    if (!header || !data)
        throw ReportError(QStringLiteral("La plantilla de los reportes dinámicos no tiene sus bandas."));
    data->dataSet = QStringLiteral("QryDatos");
    data->width = width;
    header->width = width;
    // A title or value that wraps makes its band taller, so that the next line starts below it; the
    // header's grey ground spans the page's width in either orientation and the header's height.
    data->stretch = true;
    header->stretch = true;
    for (ReportObject &o : header->objects) {
        // Only filled memos without text are widened; they keep their top and height.
        if (o.kind == ObjectKind::Memo && qAlpha(o.fillColor) > 0 && o.text.isEmpty()) {
            o.left = 0;
            o.width = width;
            o.stretch = StretchMode::MaxHeight;
        }
    }

    const QStringList codes = BLCSele->Codigos();
    for (int i = 0; i < count; ++i) {
        ReportObject title;
        title.kind = ObjectKind::Memo;
        title.left = i * column;
        title.top = 0;
        title.width = column;
        title.height = 15.12;
        title.text = BLCSele->item(i)->text();
        title.fontFamily = QStringLiteral("Arial");
        title.fontSize = 8;
        title.bold = true;
        title.hAlign = HAlign::Center;
        title.vAlign = VAlign::Center;
        title.stretch = StretchMode::MaxHeight;
        title.name = frxRptDesign->uniqueName(QStringLiteral("Memo"));
        header->objects << title;

        // The value starts as a copy of its title, keeping position, size, font and stretch; a
        // field named "nom_empl" gets the text [QryDatos."NOM_EMPL"].
        ReportObject value = title;
        const QString field = codes.value(i).toUpper();
        value.text = QStringLiteral("[QryDatos.\"%1\"]").arg(field);
        value.dataSet = QStringLiteral("QryDatos");
        value.dataField = field;
        value.bold = false;
        value.hAlign = HAlign::Justify;
        // A fresh name, since the copy carried the title's name.
        value.name = frxRptDesign->uniqueName(QStringLiteral("Memo"));
        data->objects << value;
    }
    // Prepared at once, so the preview shows this layout.
    prepare();
    return true;
}

void TFrmUDRepor::prepare()
{
    // A design that fails to prepare leaves nothing prepared: the preview never shows an older layout
    // than the one "&Guardar" would store.
    m_prepared.reset();
    // When prepareReport throws, m_prepared stays empty and the next preview tries again.
    m_prepared = std::make_unique<PreparedReport>(prepareReport(*frxRptDesign));
}

// ---------------------------------------------------------------- buttons

void TFrmUDRepor::BitBtn5Click()
{
    // The wait cursor stays for the whole click, including the layout and the preparing.
    WaitCursor wait;
    if (BLCSele->count() == 0) {
        ShowMessage(QStringLiteral("No Ha Seleccionado ningún Campo."));
        return;
    }
    if (!FormaQuickDesigner())
        return;
    // Reached only when the layout was built; a refusal or a throw leaves the flag and the buttons
    // as they were.
    gBoGeneroReporte = true;
    setStored(true);
}

void TFrmUDRepor::BitBtnPreviewClick()
{
    // Prepared only when nothing prepared is held.
    if (!m_prepared)
        prepare();
    ReportPreview preview(*m_prepared, this);
    // Applies the preview hook installed in installReportHooks.
    if (frxRptDesign->onPreview)
        frxRptDesign->onPreview(*frxRptDesign, &preview);
    dialogs().execModal(&preview);
}

void TFrmUDRepor::BitBtnDisenoClick()
{
    designReport(*frxRptDesign, this);
    // Prepared again after the designer closes, so the preview follows the edits.
    prepare();
}

void TFrmUDRepor::BitBtnGuardarClick()
{
    GuardarReporte();
}

void TFrmUDRepor::GuardarReporte()
{
    // A nameless entry could not be told apart in the menu, nor renamed later.
    if (EdtNomRepo->text().trimmed().isEmpty())
        throw Exception(QStringLiteral("Nuevo Nombre del Reporte Inválido."));
    // Answering No stores nothing, yet still reaches the clearing below.
    if (MessageBox(QStringLiteral("Desea Guardar Este Diseño de Reporte?"), gStTituloForma, MB_YESNO | MB_ICONQUESTION) == DialogResult::Yes) {
        try {
            // The plan is written before openDRepo reopens QrDRepo.
            const QByteArray plan = writeReport(*frxRptDesign);
            openDRepo();
            // The time is fetched before the append, so a failed call leaves no pending row.
            const QDateTime now = udrepor::serverNow(*QrDRepo);
            QrDRepo->append();
            try {
                QrDRepo->fieldByName(QStringLiteral("ACT_USUA"))->setValue(gStCodiUsua);
                QrDRepo->fieldByName(QStringLiteral("ACT_HORA"))->setValue(now);
                QrDRepo->fieldByName(QStringLiteral("ACT_ESTA"))->setValue(QStringLiteral("A"));
                QrDRepo->fieldByName(QStringLiteral("FOR_DREP"))->setValue(gStNombProg);
                // The server numbers the report within the program: two users storing at once
                // each keep their own design.
                QrDRepo->fieldByName(QStringLiteral("RMT_DREP"))->setValue(0);
                QrDRepo->fieldByName(QStringLiteral("NOM_DREP"))->setValue(EdtNomRepo->text());
                QrDRepo->fieldByName(QStringLiteral("RUT_DREP"))->setValue(udrepor::rutaPlantilla());
                QrDRepo->fieldByName(QStringLiteral("REP_PLAN"))->setValue(plan);
                QrDRepo->post();
            } catch (...) {
                // The unposted insert is dropped when the row is still being edited.
                if (QrDRepo->inEditMode())
                    QrDRepo->cancel();
                // A refused row must not go out again with a later store.
                QrDRepo->cancelUpdates();
                throw;
            }
            // Reached only after the post succeeded.
            SetCreoReporte(true);
        } catch (const Exception &e) {
            SetCreoReporte(false);
            // Only Exception is caught and rewrapped with the prefix; the throw skips the clearing
            // below, so the chosen fields stay for another try.
            throw Exception(QStringLiteral("Error al guardar el Reporte Dinámico: ") + e.message());
        }
    }
    // After a store or a No the chosen fields are gone and the buttons disabled, so a new
    // "&Generar" is needed.
    BLCSele->clear();
    BLCSele->setCodigos({});
    setStored(false);
}
