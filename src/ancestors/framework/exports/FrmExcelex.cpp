/*
 * Builds the export field chooser: an available list and a chosen list that keep field codes
 * beside the labels they show, four move buttons, and accept and close buttons. Each entry first
 * stores the user type, which the filters read, then fills the available list from the dataset's
 * fields and runs the dialog modally. Only on acceptance does it pass the chosen field names and
 * the dataset to the workbook or desktop-database exporter. The filters chain: offered needs
 * VerificaUsuario, visibility and a non-blob type, and VerificaUsuario applies IncluyeCampo only
 * to the types "C" and "D".
 */
#include "ancestors/framework/exports/FrmExcelex.h"

#include "components/controls/BAccessExport.h"
#include "components/controls/BsListCodigo.h"
#include "components/controls/ScExcelExport.h"
#include "platform/core/Dialogs.h"
#include "platform/core/FormatSettings.h"
#include "platform/data/DataSet.h"
#include "platform/data/Field.h"

#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>

using namespace brisel;

// Starts null; the destructor clears it again when the dialog it points to goes away.
TFrmExcelex *FrmExcelex = nullptr;

namespace {

// Extended selection lets one click of a move button carry several fields, since the buttons move
// the whole selection.
TBsListCodigo *fieldList(const char *name, QWidget *parent)
{
    auto *list = new TBsListCodigo(parent);
    list->setObjectName(QString::fromLatin1(name));
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list->setUniformItemSizes(true);
    // Fixed rows of 13 pixels, as the lists were designed.
    list->setStyleSheet(QStringLiteral("QListView::item { height: 13px; }"));
    return list;
}

// Every move button gets the same fixed size of 28 by 24 pixels.
QToolButton *moveButton(const char *name, const QString &text, const QString &hint, QWidget *parent)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setText(text);
    b->setToolTip(hint);
    b->setFixedSize(28, 24);
    return b;
}

} // namespace

TFrmExcelex::TFrmExcelex(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("FrmExcelex"));
    // Single border, no system buttons.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    // Fixed at 432 by 348 pixels, so the window cannot be resized.
    setFixedSize(432, 348);

    auto *title = new QWidget(this);
    title->setObjectName(QStringLiteral("PnlTitulo"));
    auto *titleLayout = new QHBoxLayout(title);
    auto *titleTexts = new QVBoxLayout;
    auto *lblExportar = new QLabel(QStringLiteral("Exportar"), title);
    lblExportar->setObjectName(QStringLiteral("LblExportar"));
    QFont bold = lblExportar->font();
    bold.setBold(true);
    lblExportar->setFont(bold);
    auto *lblSeleccion = new QLabel(QStringLiteral("Selección de Datos"), title);
    lblSeleccion->setObjectName(QStringLiteral("LblSeleccionDatos"));
    titleTexts->addWidget(lblExportar);
    titleTexts->addWidget(lblSeleccion);
    titleLayout->addLayout(titleTexts, 1);
    ImgBrisel = new QLabel(QStringLiteral("BRISEL"), title);
    ImgBrisel->setObjectName(QStringLiteral("ImgBrisel"));
    ImgBrisel->setToolTip(QStringLiteral("Acerca de Brisel"));
    titleLayout->addWidget(ImgBrisel);

    LstCdgDatos = fieldList("LstCdgDatos", this);
    LstCdgSeleccion = fieldList("LstCdgSeleccion", this);
    SpdBttnAsociaUno = moveButton("SpdBttnAsociaUno", QStringLiteral(">"), QStringLiteral("Seleccionar"), this);
    SpdBttnAsociaTodo = moveButton("SpdBttnAsociaTodo", QStringLiteral(">>"), QStringLiteral("Seleccionar todos"), this);
    SpdBttnDisponerUno = moveButton("SpdBttnDisponerUno", QStringLiteral("<"), QStringLiteral("Quitar"), this);
    SpdBttnDisponerTodo = moveButton("SpdBttnDisponerTodo", QStringLiteral("<<"), QStringLiteral("Quitar todos"), this);

    BitBtn1 = new QPushButton(QStringLiteral("&Aceptar"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    // As the default button it is pressed by Enter, and accepting is what starts the export.
    BitBtn1->setDefault(true);
    BitBtn2 = new QPushButton(QStringLiteral("&Cerrar"), this);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));

    scExcelExport1 = new TscExcelExport(this);
    scExcelExport1->setObjectName(QStringLiteral("scExcelExport1"));
    scExcelExport1->setShowExcelAfterExport(true);
    BAccessExport1 = new TBAccessExport(this);
    BAccessExport1->setObjectName(QStringLiteral("BAccessExport1"));

    auto *grid = new QGridLayout;
    auto *lblDisponibles = new QLabel(QStringLiteral("Datos Disponibles"), this);
    lblDisponibles->setObjectName(QStringLiteral("LblDatosDisponibles"));
    auto *lblSeleccionados = new QLabel(QStringLiteral("Datos Seleccionados"), this);
    lblSeleccionados->setObjectName(QStringLiteral("LblDatosSeleccionados"));
    grid->addWidget(lblDisponibles, 0, 0);
    grid->addWidget(lblSeleccionados, 0, 2);
    grid->addWidget(LstCdgDatos, 1, 0);
    auto *buttons = new QVBoxLayout;
    buttons->addStretch();
    buttons->addWidget(SpdBttnAsociaUno);
    buttons->addWidget(SpdBttnAsociaTodo);
    buttons->addWidget(SpdBttnDisponerUno);
    buttons->addWidget(SpdBttnDisponerTodo);
    buttons->addStretch();
    grid->addLayout(buttons, 1, 1);
    grid->addWidget(LstCdgSeleccion, 1, 2);

    auto *bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(BitBtn1);
    bottom->addWidget(BitBtn2);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(title);
    layout->addLayout(grid, 1);
    layout->addLayout(bottom);

    connect(SpdBttnAsociaUno, &QToolButton::clicked, this, &TFrmExcelex::SpdBttnAsociaUnoClick);
    connect(SpdBttnAsociaTodo, &QToolButton::clicked, this, &TFrmExcelex::SpdBttnAsociaTodoClick);
    connect(SpdBttnDisponerUno, &QToolButton::clicked, this, &TFrmExcelex::SpdBttnDisponerUnoClick);
    connect(SpdBttnDisponerTodo, &QToolButton::clicked, this, &TFrmExcelex::SpdBttnDisponerTodoClick);
    // A double-click drops the item argument and runs the same slot as the single-arrow button,
    // which moves whatever is selected in that list.
    connect(LstCdgDatos, &QListWidget::itemDoubleClicked, this, &TFrmExcelex::SpdBttnAsociaUnoClick);
    connect(LstCdgSeleccion, &QListWidget::itemDoubleClicked, this, &TFrmExcelex::SpdBttnDisponerUnoClick);
    // Accept and reject set the result that the entries compare with QDialog::Accepted, so Cerrar
    // never exports.
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);
    connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);

    // Centres the window on the primary screen's usable area; with no primary screen it keeps its
    // default position.
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

TFrmExcelex::~TFrmExcelex()
{
    // Another instance stored in the global is left untouched.
    if (FrmExcelex == this)
        FrmExcelex = nullptr;
}

// ---------------------------------------------------------------- filters

bool TFrmExcelex::IncluyeCampo(const Field &field) const
{
    // Upper-casing makes the match ignore case: "act_usua" is excluded just like "ACT_USUA".
    const QString name = field.fieldName().toUpper();
    if (name == QLatin1String("ACT_USUA") || name == QLatin1String("ACT_HORA") || name == QLatin1String("ACT_ESTA"))
        return false;
    // CAS_CONT is dropped only while hidden; a visible CAS_CONT stays.
    if (name == QLatin1String("CAS_CONT") && !field.visible())
        return false;
    return true;
}

bool TFrmExcelex::VerificaUsuario(const Field &field) const
{
    // The comparison is exact: "c", an empty type or any other value lets every field through this
    // check.
    if (FUsuario == QLatin1String("C") || FUsuario == QLatin1String("D"))
        return IncluyeCampo(field);
    return true;
}

bool TFrmExcelex::offered(const Field &field) const
{
    // Only the general blob class is left out; memo and graphic fields have classes of their own.
    const bool generalBlob = field.dataType() == FieldType::Blob || field.dataType() == FieldType::OraBlob;
    // Visibility is required for every user type, so a hidden field is never offered; general blob
    // fields are never offered either.
    return VerificaUsuario(field) && field.visible() && !generalBlob;
}

void TFrmExcelex::LlenarCamposHabiles(DataSet &dataSet)
{
    // Starts from the codes the list already holds and appends one per added item, so a second
    // fill adds to the list rather than replacing it. Each new item's code lands at the same
    // position as its label, as long as codes and items matched before.
    QStringList codes = LstCdgDatos->Codigos();
    for (Field *f : dataSet.fields())
        if (offered(*f)) {
            LstCdgDatos->addItem(f->displayLabel());
            codes << f->fieldName();
        }
    LstCdgDatos->setCodigos(codes);
}

void TFrmExcelex::LlenarCamposAccess(DataSet &dataSet)
{
    QStringList codes = LstCdgDatos->Codigos();
    for (Field *f : dataSet.fields())
        if (offered(*f) && f->fieldKind() == FieldKind::Data) {
            LstCdgDatos->addItem(f->displayLabel());
            codes << f->fieldName();
        }
    LstCdgDatos->setCodigos(codes);
}

// ---------------------------------------------------------------- moving

void TFrmExcelex::SeleccionarCampo(int index)
{
    TBsListCodigo::moveItem(LstCdgDatos, LstCdgSeleccion, index);
}

void TFrmExcelex::DisponerCampo(int index)
{
    TBsListCodigo::moveItem(LstCdgSeleccion, LstCdgDatos, index);
}

void TFrmExcelex::SpdBttnAsociaUnoClick()
{
    TBsListCodigo::moveSelected(LstCdgDatos, LstCdgSeleccion);
}

void TFrmExcelex::SpdBttnAsociaTodoClick()
{
    TBsListCodigo::moveAll(LstCdgDatos, LstCdgSeleccion);
}

void TFrmExcelex::SpdBttnDisponerUnoClick()
{
    TBsListCodigo::moveSelected(LstCdgSeleccion, LstCdgDatos);
}

void TFrmExcelex::SpdBttnDisponerTodoClick()
{
    TBsListCodigo::moveAll(LstCdgSeleccion, LstCdgDatos);
}

QStringList TFrmExcelex::camposSeleccionados() const
{
    // The codes are cut to the chosen list's item count, so the result never holds more names than
    // the list shows; three items and five stored codes give the first three codes.
    return LstCdgSeleccion->Codigos().mid(0, LstCdgSeleccion->count());
}

// ---------------------------------------------------------------- entries

void TFrmExcelex::PStGn_CamposExp(DataSet *FDataset, const QString &pStTipoUsuario)
{
    // A null dataset passes a record count of 0; the currency string comes from the current format
    // settings.
    PStGn_CamposExp(FDataset, pStTipoUsuario, FDataset ? FDataset->recordCount() : 0, formatSettings().currencyString);
}

void TFrmExcelex::PStGn_CamposExp(DataSet *FDataset, const QString &pStTipoUsuario, int pInTotRegi, const QString &pStCurrencySymbol)
{
    // Set before filling, because offered reads it through VerificaUsuario.
    FUsuario = pStTipoUsuario;
    setWindowTitle(QStringLiteral("Brisel HCM - Exportar Excel"));
    // With no dataset the list keeps what it had, the dialog still runs, and on acceptance the
    // null pointer is handed on to the exporter.
    if (FDataset)
        LlenarCamposHabiles(*FDataset);
    // Any result other than Accepted, such as Cerrar or Escape, leaves without exporting.
    if (dialogs().execModal(this) != QDialog::Accepted)
        return;
    // The fields are set first, then the dataset, then the export is called with the count and
    // currency the caller gave.
    scExcelExport1->setCampos(camposSeleccionados());
    scExcelExport1->setDataset(FDataset);
    scExcelExport1->ExportDataSet(pInTotRegi, pStCurrencySymbol);
}

void TFrmExcelex::AccessExport(DataSet *FDataset, const QString &pStTipoUsuario)
{
    FUsuario = pStTipoUsuario;
    setWindowTitle(QStringLiteral("Brisel HCM - Exportar MS Access"));
    if (FDataset)
        LlenarCamposAccess(*FDataset);
    if (dialogs().execModal(this) != QDialog::Accepted)
        return;
    // The desktop-database exporter takes no record count or currency symbol.
    BAccessExport1->setCampos(camposSeleccionados());
    BAccessExport1->setDataset(FDataset);
    BAccessExport1->ExportarDataSet();
}
