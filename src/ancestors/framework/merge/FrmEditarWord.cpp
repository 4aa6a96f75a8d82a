/*
 * Edits one Word merge definition of the shared GN_CWORD table: its name, and the folder and file
 * name of its data file and its template. CargarLista loads the program's rows into CdsCWord and
 * fills BLC with each row's name, alongside a parallel list of RMT_CWOR numbers that BLCClick and
 * BitBtnAceptarClick use to find the row again. Selecting an item copies that row into the
 * editors, splitting each path into a folder label and a file name. Edits and folder picks enable
 * "&Actualizar" only while gBoEnabled is set. Updating validates the fields, posts the row with
 * the server's time and the user, and renames the list item.
 */
#include "ancestors/framework/merge/FrmEditarWord.h"

#include "ancestors/framework/merge/FrmCrearWord.h"
#include "components/controls/BsListCodigo.h"
#include "components/data/SClientDataSet.h"
#include "platform/core/ApplicationException.h"
#include "platform/core/Dialogs.h"
#include "platform/core/Exceptions.h"
#include "platform/data/Field.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

using brisel::DataSet;
using brisel::Exception;
using brisel::FieldType;

namespace {

// Asks the application server for its clock, so the change stamp does not come from the
// workstation. A bare date answer becomes midnight of that day. Any other answer that does not
// convert to a valid date-time throws before anything is edited.
QDateTime fechaServidor(SClientDataSet &ds)
{
    QVariantList args;
    const QVariant v = ds.appServer()->call(QStringLiteral("BuscarFechaServidor"), args);
    if (v.metaType().id() == QMetaType::QDate)
        return v.toDate().startOfDay();
    const QDateTime t = v.toDateTime();
    if (!t.isValid())
        throw Exception(QStringLiteral("El servidor no devolvió su fecha y hora."));
    return t;
}

// Accepts a folder only in the form elegirCarpeta writes. After trimming, it must be absolute and
// equal to its cleaned path plus one slash. Example: "/home/u/docs/" passes. "/home/u/docs" has no
// slash and fails. "/home/u/./docs/" cleans to "/home/u/docs" and also fails.
bool carpetaValida(const QString &carpeta)
{
    return !carpeta.trimmed().isEmpty() && QFileInfo(carpeta.trimmed()).isAbsolute() && QDir::cleanPath(carpeta.trimmed()) + QLatin1Char('/') == carpeta.trimmed();
}

} // namespace

TFrmEditarWord::TFrmEditarWord(QWidget *AOwner, brisel::RemoteConnection *pServidor) : QDialog(AOwner)
{
    setObjectName(QStringLiteral("FrmEditarWord"));
    BLC = new TBsListCodigo(this);
    BLC->setObjectName(QStringLiteral("BLC"));
    // Only one item can be selected, so currentRow is the definition that is shown and updated.
    BLC->setSelectionMode(QAbstractItemView::SingleSelection);
    EdtNomRepo = new QLineEdit(this);
    EdtNomRepo->setObjectName(QStringLiteral("EdtNomRepo"));
    EdtNomRepo->setMaxLength(50);
    LblDireDatos = new QLabel(this);
    LblDireDatos->setObjectName(QStringLiteral("LblDireDatos"));
    EdtFileDatos = new QLineEdit(this);
    EdtFileDatos->setObjectName(QStringLiteral("EdtFileDatos"));
    SBFileData = new QToolButton(this);
    SBFileData->setObjectName(QStringLiteral("SBFileData"));
    SBFileData->setText(QStringLiteral("..."));
    LblDirePlantilla = new QLabel(this);
    LblDirePlantilla->setObjectName(QStringLiteral("LblDirePlantilla"));
    EdtFilePlantilla = new QLineEdit(this);
    EdtFilePlantilla->setObjectName(QStringLiteral("EdtFilePlantilla"));
    SBFilePlantilla = new QToolButton(this);
    SBFilePlantilla->setObjectName(QStringLiteral("SBFilePlantilla"));
    SBFilePlantilla->setText(QStringLiteral("..."));
    BitBtnAceptar = new QPushButton(QStringLiteral("&Actualizar"), this);
    BitBtnAceptar->setObjectName(QStringLiteral("BitBtnAceptar"));
    // Stays off until an edit is made while gBoEnabled is set. BitBtnAceptarClick switches it off
    // again on every exit.
    BitBtnAceptar->setEnabled(false);
    BitBtnCancelar = new QPushButton(QStringLiteral("&Cancelar"), this);
    BitBtnCancelar->setObjectName(QStringLiteral("BitBtnCancelar"));
    CdsCWord = new SClientDataSet(this);
    CdsCWord->setObjectName(QStringLiteral("CdsCWord"));
    CdsCWord->setProviderName(QStringLiteral("DtsPCWord"));
    CdsCWord->setCommandText(QStringLiteral("SELECT * FROM GN_CWORD WHERE FOR_CWOR = :FORCWOR"));
    // The parameter is declared here without a value. CargarLista supplies the program name before
    // each open.
    CdsCWord->params().add(QStringLiteral("FORCWOR"), FieldType::String);
    CdsCWord->onReconcileError().set([this](DataSet &d, brisel::ReconcileError &e, brisel::UpdateKind k, brisel::ReconcileAction &a) {
        CdsCWord->BriselReconcileError(d, e, k, a);
    }, this);
    CdsCWord->setRemoteServer(pServidor);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Editar"), this));
    layout->addWidget(new QLabel(QStringLiteral("Combinación con Word"), this));
    layout->addWidget(new QLabel(QStringLiteral("Seleccione el Documento a Editar :"), this));
    layout->addWidget(BLC, 1);
    auto *grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("Nuevo Nombre Reporte"), this), 0, 0);
    grid->addWidget(EdtNomRepo, 0, 1, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("Archivo de Datos"), this), 1, 0);
    grid->addWidget(LblDireDatos, 1, 1, 1, 2);
    grid->addWidget(EdtFileDatos, 2, 1);
    grid->addWidget(SBFileData, 2, 2);
    grid->addWidget(new QLabel(QStringLiteral("Archivo Plantilla"), this), 3, 0);
    grid->addWidget(LblDirePlantilla, 3, 1, 1, 2);
    grid->addWidget(EdtFilePlantilla, 4, 1);
    grid->addWidget(SBFilePlantilla, 4, 2);
    layout->addLayout(grid);
    auto *botones = new QHBoxLayout;
    botones->addWidget(BitBtnAceptar);
    botones->addWidget(BitBtnCancelar);
    layout->addLayout(botones);
    resize(460, 420);

    // Selection changes drive BLCClick, including those caused by BLC->clear() in CargarLista.
    connect(BLC, &QListWidget::itemSelectionChanged, this, &TFrmEditarWord::BLCClick);
    // Typing in any of the three boxes counts as a change. The folder labels have no change
    // signal, so the folder buttons call cambio themselves.
    for (QLineEdit *e : {EdtNomRepo, EdtFileDatos, EdtFilePlantilla})
        connect(e, &QLineEdit::textChanged, this, &TFrmEditarWord::cambio);
    connect(BitBtnAceptar, &QPushButton::clicked, this, brisel::guardedSlot([this] { BitBtnAceptarClick(); }));
    connect(SBFileData, &QToolButton::clicked, this, brisel::guardedSlot([this] { SBFileDataClick(); }));
    connect(SBFilePlantilla, &QToolButton::clicked, this, brisel::guardedSlot([this] { SBFilePlantillaClick(); }));
    connect(BitBtnCancelar, &QPushButton::clicked, this, &QDialog::reject);
}

TFrmEditarWord::~TFrmEditarWord() = default;

void TFrmEditarWord::cambio()
{
    // This is the only place that switches the button on. A cleared gBoEnabled keeps the code's
    // own filling of the editors from counting as an edit.
    if (gBoEnabled)
        BitBtnAceptar->setEnabled(true);
}

void TFrmEditarWord::CargarLista(const QString &pStNombProg)
{
    // Saves and clears gBoEnabled, so the selection and text changes caused by clearing and
    // refilling BLC do not enable the button. The caller's value is restored at the end.
    const bool antes = gBoEnabled;
    gBoEnabled = false;
    CdsCWord->close();
    CdsCWord->params().add(QStringLiteral("FORCWOR"), FieldType::String, pStNombProg);
    CdsCWord->open();
    BLC->clear();
    // Item i of BLC and entry i of codigos come from the same row, so a list index maps to a row
    // number. Names are trimmed for display; numbers are kept as read.
    QStringList codigos;
    CdsCWord->first();
    while (!CdsCWord->eof()) {
        BLC->addItem(CdsCWord->fieldByName(QStringLiteral("NOM_CWOR"))->asString().trimmed());
        codigos << CdsCWord->fieldByName(QStringLiteral("RMT_CWOR"))->asString();
        CdsCWord->next();
    }
    BLC->setCodigos(codigos);
    gBoEnabled = antes;
}

void TFrmEditarWord::BLCClick()
{
    const int i = BLC->currentRow();
    // Nothing is shown when there is no current row, or when the current row was just deselected.
    if (i < 0 || !BLC->item(i)->isSelected())
        return;
    // Filling the editors fires textChanged. With gBoEnabled cleared, that does not count as a
    // user change.
    const bool antes = gBoEnabled;
    gBoEnabled = false;
    // The item's number, converted to int, positions CdsCWord on its row. If no row has it, the
    // editors keep what they showed before.
    if (CdsCWord->locate(QStringLiteral("RMT_CWOR"), BLC->Codigos().value(i).toInt())) {
        const QString datos = CdsCWord->fieldByName(QStringLiteral("RUT_DATA"))->asString().trimmed();
        const QString plantilla = CdsCWord->fieldByName(QStringLiteral("RUT_PLAN"))->asString().trimmed();
        EdtNomRepo->setText(CdsCWord->fieldByName(QStringLiteral("NOM_CWOR"))->asString().trimmed());
        // Each stored path is shown split: the folder goes to the label and the file name to the
        // editor. BitBtnAceptarClick joins them back by plain concatenation, which is why
        // carpetaValida demands the trailing slash.
        LblDireDatos->setText(cword::carpetaDe(datos));
        EdtFileDatos->setText(cword::nombreDe(datos));
        LblDirePlantilla->setText(cword::carpetaDe(plantilla));
        EdtFilePlantilla->setText(cword::nombreDe(plantilla));
    }
    gBoEnabled = antes;
}

void TFrmEditarWord::BitBtnAceptarClick()
{
    // This guard switches "&Actualizar" off on every way out of the method: early returns, a "No",
    // any exception, and success. The user must change something again before the next update.
    struct Deshabilita {
        QPushButton *b;
        ~Deshabilita() { b->setEnabled(false); }
    } deshabilita{BitBtnAceptar};
    const int i = BLC->currentRow();
    if (i < 0 || !BLC->item(i)->isSelected())
        return;
    // The question comes before the checks, so a "Yes" can still end in one of the validation
    // errors below.
    if (brisel::MessageBox(QStringLiteral("Esta Seguro Desea Cambiar la Información de la Combinación con Word?"), brisel::applicationTitle(),
                           brisel::MB_YESNO | brisel::MB_ICONQUESTION)
        != brisel::DialogResult::Yes)
        return;
    if (EdtNomRepo->text().trimmed().isEmpty())
        throw Exception(QStringLiteral("Nuevo Nombre del Reporte Inválido."));
    if (!cword::nombreDatosValido(EdtFileDatos->text()) || !carpetaValida(LblDireDatos->text()))
        throw Exception(QStringLiteral("Nombre Archivo de Datos Inválido."));
    if (!cword::nombrePlantillaValido(EdtFilePlantilla->text()) || !carpetaValida(LblDirePlantilla->text()))
        throw Exception(QStringLiteral("Nombre Archivo de Plantilla de Word Inválido."));
    // A definition that names files outside the merge would be refused at every run and delete.
    for (const QString &ruta : {LblDireDatos->text().trimmed() + EdtFileDatos->text().trimmed(),
                                LblDirePlantilla->text().trimmed() + EdtFilePlantilla->text().trimmed()}) {
        if (cword::fueraDeLaCombinacion(ruta))
            throw Exception(cword::mensajeFuera(ruta));
    }
    // Positions CdsCWord on the row of the selected number, which edit() below changes. If that
    // row no longer exists, the method ends without saving.
    if (!CdsCWord->locate(QStringLiteral("RMT_CWOR"), BLC->Codigos().value(i).toInt()))
        return;
    // The server time is fetched before edit(), so a failing call leaves the row untouched.
    const QDateTime ahora = fechaServidor(*CdsCWord);
    CdsCWord->edit();
    try {
        CdsCWord->fieldByName(QStringLiteral("NOM_CWOR"))->setValue(EdtNomRepo->text());
        CdsCWord->fieldByName(QStringLiteral("RUT_DATA"))->setValue(LblDireDatos->text().trimmed() + EdtFileDatos->text().trimmed());
        CdsCWord->fieldByName(QStringLiteral("RUT_PLAN"))->setValue(LblDirePlantilla->text().trimmed() + EdtFilePlantilla->text().trimmed());
        CdsCWord->fieldByName(QStringLiteral("ACT_USUA"))->setValue(gStCodiUsua);
        CdsCWord->fieldByName(QStringLiteral("ACT_HORA"))->setValue(ahora);
        // This is the same status value that FrmEditarDRepo's beforePost writes for a changed row.
        CdsCWord->fieldByName(QStringLiteral("ACT_ESTA"))->setValue(QStringLiteral("M"));
        CdsCWord->post();
        // After post, a row still in edit mode or with pending changes means the server did not
        // take the update. That is turned into an error.
        if (CdsCWord->inEditMode() || CdsCWord->changeCount() > 0)
            throw Exception(QStringLiteral("El servidor no aceptó el cambio de la combinación."));
    } catch (...) {
        // Any failure, from a field assignment to the refusal above, cancels the open edit and
        // discards cached updates. CdsCWord then matches the server again before the exception is
        // passed on.
        if (CdsCWord->inEditMode())
            CdsCWord->cancel();
        CdsCWord->cancelUpdates();
        throw;
    }
    // The list shows the new name only after a successful post. The item's number in codigos stays
    // the same.
    BLC->item(i)->setText(EdtNomRepo->text());
}

namespace {

void elegirCarpeta(QWidget *parent, QLabel *label)
{
    QFileDialog dlg(parent);
    // A picker limited to directories, which starts at the label's current folder when it has one.
    dlg.setFileMode(QFileDialog::Directory);
    dlg.setOption(QFileDialog::ShowDirsOnly, true);
    if (!label->text().isEmpty())
        dlg.setDirectory(label->text());
    if (brisel::dialogs().execModal(&dlg) != QDialog::Accepted)
        return;
    // Only the first selected entry is used. A cancelled dialog or an empty choice leaves the
    // label as it was.
    const QString elegida = dlg.selectedFiles().value(0).trimmed();
    if (elegida.isEmpty())
        return;
    // Stores the absolute path plus "/", the form carpetaValida accepts and BitBtnAceptarClick
    // concatenates with the file name. Example: "/home/u/docs" becomes "/home/u/docs/".
    label->setText(QDir(elegida).absolutePath() + QLatin1Char('/'));
}

} // namespace

void TFrmEditarWord::SBFileDataClick()
{
    elegirCarpeta(this, LblDireDatos);
    // The label cannot signal its own change, so cambio is called here. This happens even when the
    // picker was cancelled.
    cambio();
}

void TFrmEditarWord::SBFilePlantillaClick()
{
    elegirCarpeta(this, LblDirePlantilla);
    cambio();
}
