/*
 * Builds the merge dialog of a master form and the path rules it relies on. The caller sets the
 * public fields, calls CargarCampos, then ShowModal, whose FormShow proposes a number and file
 * names. The user moves fields from BLCDisp to BLCSele. "&Generar" writes the selection's rows for
 * those fields through MergeDataFile and records them in m_generados. "&Plantilla" creates and
 * opens the template, and "&Guardar" stores a GN_CWORD row built from both paths and m_generados.
 * AbrirCombinacion runs a stored row through the same writer and opener. Every path first passes
 * the cword checks, which accept only files inside the desktop merge folder or named with "CW_".
 */
#include "ancestors/framework/merge/FrmCrearWord.h"

#include "ancestors/framework/dialogs/FrmInfoP50.h"
#include "components/controls/BsListCodigo.h"
#include "components/data/SClientDataSet.h"
#include "platform/core/ApplicationException.h"
#include "platform/core/Dialogs.h"
#include "platform/core/Exceptions.h"
#include "platform/core/IniFile.h"
#include "platform/core/ProductFolders.h"
#include "platform/core/Shell.h"
#include "platform/data/DataSet.h"
#include "platform/data/Field.h"
#include "platform/office/DocxWriter.h"
#include "platform/office/MergeDataFile.h"
#include "platform/core/WaitCursor.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMimeDatabase>
#include <QPushButton>
#include <QStandardPaths>
#include <QToolButton>
#include <QVBoxLayout>

using brisel::DataSet;
using brisel::Exception;
using brisel::Field;
using brisel::FieldType;

// Cleared by the destructor only when it still points at the form being destroyed.
TFrmCrearWord *FrmCrearWord = nullptr;

namespace cword {

// The desktop path with the folder name and a trailing "/" appended; for a desktop "/d/Desktop"
// this gives "/d/Desktop/Brisel Combinacion Word/". It is empty when Qt reports no writable
// desktop location.
QString carpetaCombinacion()
{
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    if (desktop.isEmpty())
        return {};
    return QDir(desktop).absoluteFilePath(QStringLiteral("Brisel Combinacion Word")) + QLatin1Char('/');
}

QString carpetaPorDefecto()
{
    const QString folder = carpetaCombinacion();
    // mkpath also succeeds when the folder already exists, so only a failure to create it gives an
    // empty result, and callers then get no folder prefix.
    if (folder.isEmpty() || !QDir().mkpath(folder))
        return {};
    return folder;
}

bool deLaCombinacion(const QString &ruta)
{
    // Only a clean absolute path is judged: one through "..", ".", repeated or trailing separators
    // names one place to this test and may name another to whoever opens it.
    const QString r = ruta.trimmed();
    // The test runs on the trimmed value. "/a/../b.txt" cleans to "/b.txt" and "/a//b.txt" cleans
    // to "/a/b.txt", so both differ from r and are refused.
    if (r.isEmpty() || !QFileInfo(r).isAbsolute() || QDir::cleanPath(r) != r)
        return false;
    const QFileInfo info(r);
    // The prefix test is case-sensitive and decides on its own, without the folder test:
    // "/tmp/CW_x.txt" passes.
    if (info.fileName().startsWith(QLatin1String("CW_")))
        return true;
    const QString carpeta = carpetaCombinacion();
    if (carpeta.isEmpty())
        return false;
    // Compared with links resolved: a link inside the folder that leads out of it is outside.
    const QString base = QDir(carpeta).canonicalPath();
    const QString padre = QDir(info.absolutePath()).canonicalPath();
    // canonicalPath is empty for a directory that does not exist, so a file in a missing folder
    // counts only by its "CW_" name.
    if (base.isEmpty() || padre.isEmpty())
        return false;
    // The appended "/" keeps a sibling from matching: a parent "/d/Brisel Combinacion Word2" does
    // not start with "/d/Brisel Combinacion Word/".
    return padre == base || padre.startsWith(base + QLatin1Char('/'));
}

bool fueraDeLaCombinacion(const QString &ruta)
{
    return !deLaCombinacion(ruta);
}

QString mensajeFuera(const QString &ruta)
{
    // The folder is shown with native separators. When there is no desktop, the folder text is
    // empty.
    return QStringLiteral("El archivo \"%1\" no pertenece a la combinación con Word: está fuera de la carpeta \"%2\" y su nombre no empieza por "
                          "\"CW_\". No se usa.")
        .arg(ruta.trimmed(), QDir::toNativeSeparators(carpetaCombinacion()));
}

namespace {

// Shared by both name checks. It refuses separators, a leading dot and control characters below
// 0x20. The name must be longer than the extension, and the extension is matched without case, so
// "a.CSV" passes.
bool nombreCon(const QString &nombre, const QStringList &extensiones)
{
    const QString n = nombre.trimmed();
    if (n.isEmpty() || n.contains(QLatin1Char('/')) || n.contains(QLatin1Char('\\')) || n.startsWith(QLatin1Char('.')))
        return false;
    for (QChar c : n) {
        if (c.unicode() < 0x20)
            return false;
    }
    for (const QString &e : extensiones) {
        if (n.size() > e.size() && n.endsWith(e, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

bool usable(const QString &ruta, bool datos)
{
    const QString r = ruta.trimmed();
    const QFileInfo info(r);
    // isSymLink is tested before isFile because isFile follows links, so a link to a regular file
    // would otherwise pass as a file.
    if (r.isEmpty() || !info.isAbsolute() || info.isSymLink() || !info.isFile())
        return false;
    if (!deLaCombinacion(r))
        return false;
    // Only the file name's extension is checked here; the folder was already judged by
    // deLaCombinacion.
    return datos ? nombreDatosValido(info.fileName()) : nombrePlantillaValido(info.fileName());
}

} // namespace

bool nombreDatosValido(const QString &nombre) { return nombreCon(nombre, {QStringLiteral(".txt"), QStringLiteral(".csv")}); }
bool nombrePlantillaValido(const QString &nombre) { return nombreCon(nombre, {QStringLiteral(".docx")}); }
bool archivoDatosUsable(const QString &ruta) { return usable(ruta, true); }
bool plantillaUsable(const QString &ruta) { return usable(ruta, false); }

QString carpetaDe(const QString &ruta)
{
    const QString r = ruta.trimmed();
    const qsizetype slash = r.lastIndexOf(QLatin1Char('/'));
    // Only "/" is searched: "/a/b.txt" gives "/a/", and a name without "/" gives an empty folder.
    return slash < 0 ? QString() : r.left(slash + 1);
}

QString nombreDe(const QString &ruta)
{
    const QString r = ruta.trimmed();
    // With no "/", lastIndexOf gives -1, so mid(0) returns the whole trimmed string.
    return r.mid(r.lastIndexOf(QLatin1Char('/')) + 1);
}

} // namespace cword

namespace {

TBsListCodigo *lista(const char *name, QWidget *parent)
{
    auto *list = new TBsListCodigo(parent);
    list->setObjectName(QString::fromLatin1(name));
    // Extended selection lets ">" and "<" move several items at once.
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    return list;
}

QToolButton *boton(const char *name, const QString &text, const QString &hint, QWidget *parent)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setText(text);
    b->setToolTip(hint);
    return b;
}

QPushButton *botonTexto(const char *name, const QString &text, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    return b;
}

/// The selection's controls stay still while the writer walks it, also when it fails.
struct ControlesQuietos {
    explicit ControlesQuietos(DataSet &ds) : m_ds(&ds) { ds.disableControls(); }
    ~ControlesQuietos()
    {
        if (m_ds)
            m_ds->enableControls();
    }
    // A QPointer, so the destructor re-enables nothing when the dataset was destroyed during the
    // walk.
    QPointer<DataSet> m_ds;
};

// Items of the chosen list that name computed employee columns or menu entries go away instead of back.
bool seDescarta(const QString &code)
{
    // "DtfNmbEmpleado" and "&Salir" are dropped when moved back to the available list; "COD_EMPL"
    // returns to it.
    return code == QLatin1String("DtfNmbEmpleado") || code == QLatin1String("DtfApeEmpleado") || code.startsWith(QLatin1Char('&'));
}

QString dosDigitos(int n)
{
    // The width is a minimum: 7 gives "07", while 123 stays "123".
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

// The bound program code picks the definitions of one program.
const QString kSqlCWord = QStringLiteral("SELECT * FROM GN_CWORD WHERE FOR_CWOR = :FORCWOR");

QDateTime fechaServidor(SClientDataSet &ds)
{
    QVariantList args;
    const QVariant v = ds.appServer()->call(QStringLiteral("BuscarFechaServidor"), args);
    // A date-only reply becomes midnight of that day. Any other reply must be a valid date-time,
    // so a row is never stamped with an invalid time.
    if (v.metaType().id() == QMetaType::QDate)
        return v.toDate().startOfDay();
    const QDateTime t = v.toDateTime();
    if (!t.isValid())
        throw Exception(QStringLiteral("El servidor no devolvió su fecha y hora."));
    return t;
}

} // namespace

TFrmCrearWord::TFrmCrearWord(QWidget *AOwner, brisel::RemoteConnection *pServidor) : QDialog(AOwner)
{
    setObjectName(QStringLiteral("FrmCrearWord"));
    BLCDisp = lista("BLCDisp", this);
    BLCSele = lista("BLCSele", this);
    SpeedButton1 = boton("SpeedButton1", QStringLiteral(">"), QStringLiteral("Seleccionar Algunos"), this);
    SpeedButton2 = boton("SpeedButton2", QStringLiteral(">>"), QStringLiteral("Seleccionar Todos"), this);
    SpeedButton3 = boton("SpeedButton3", QStringLiteral("<"), QStringLiteral("Disponer Algunos"), this);
    SpeedButton4 = boton("SpeedButton4", QStringLiteral("<<"), QStringLiteral("Disponer Todos"), this);
    EdtNomRepo = new QLineEdit(this);
    EdtNomRepo->setObjectName(QStringLiteral("EdtNomRepo"));
    // The report name is capped at 50 characters.
    EdtNomRepo->setMaxLength(50);
    LblDireDatos = new QLabel(this);
    LblDireDatos->setObjectName(QStringLiteral("LblDireDatos"));
    EdtFileDatos = new QLineEdit(this);
    EdtFileDatos->setObjectName(QStringLiteral("EdtFileDatos"));
    SBFileData = boton("SBFileData", QStringLiteral("..."), QString(), this);
    LblDirePlantilla = new QLabel(this);
    LblDirePlantilla->setObjectName(QStringLiteral("LblDirePlantilla"));
    EdtFilePlantilla = new QLineEdit(this);
    EdtFilePlantilla->setObjectName(QStringLiteral("EdtFilePlantilla"));
    SBFilePlantilla = boton("SBFilePlantilla", QStringLiteral("..."), QString(), this);
    BitBtn5 = botonTexto("BitBtn5", QStringLiteral("&Generar"), this);
    BitBtnCrearP = botonTexto("BitBtnCrearP", QStringLiteral("&Plantilla"), this);
    BitBtnGuardar = botonTexto("BitBtnGuardar", QStringLiteral("&Guardar"), this);
    BitBtnGuardar->setToolTip(QStringLiteral("Guardar en el Menú"));
    BitBtn2 = botonTexto("BitBtn2", QStringLiteral("&Salir"), this);
    // "&Plantilla" and "&Guardar" stay disabled until BitBtn5Click has generated a data file.
    setGenerado(false);

    CdsCWord = new SClientDataSet(this);
    CdsCWord->setObjectName(QStringLiteral("CdsCWord"));
    CdsCWord->setProviderName(QStringLiteral("DtsPCWord"));
    CdsCWord->setCommandText(kSqlCWord);
    // Declared here without a value; abrirCWord binds the program code before each open.
    CdsCWord->params().add(QStringLiteral("FORCWOR"), FieldType::String);
    // A refused row is the caller's failure, not a reconcile session.
    CdsCWord->onReconcileError().set([this](DataSet &d, brisel::ReconcileError &e, brisel::UpdateKind k, brisel::ReconcileAction &a) {
        CdsCWord->BriselReconcileError(d, e, k, a);
    }, this);
    CdsTemporal = new SClientDataSet(this);
    CdsTemporal->setObjectName(QStringLiteral("CdsTemporal"));
    CdsTemporal->setProviderName(QStringLiteral("DtsPTemporal"));
    // Both datasets use the caller's connection, which the form does not own.
    CdsCWord->setRemoteServer(pServidor);
    CdsTemporal->setRemoteServer(pServidor);

    auto *titulo = new QLabel(QStringLiteral("Generación de Datos"), this);
    auto *subtitulo = new QLabel(QStringLiteral("para Combinación con Word"), this);
    auto *grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("Campos Disponibles"), this), 0, 0);
    grid->addWidget(new QLabel(QStringLiteral("Campos Seleccionados"), this), 0, 2);
    grid->addWidget(BLCDisp, 1, 0);
    auto *moves = new QVBoxLayout;
    moves->addStretch();
    for (QToolButton *b : {SpeedButton1, SpeedButton2, SpeedButton3, SpeedButton4})
        moves->addWidget(b);
    moves->addStretch();
    grid->addLayout(moves, 1, 1);
    grid->addWidget(BLCSele, 1, 2);
    auto *archivos = new QGridLayout;
    archivos->addWidget(new QLabel(QStringLiteral("Nombre :"), this), 0, 0);
    archivos->addWidget(EdtNomRepo, 0, 1, 1, 2);
    archivos->addWidget(new QLabel(QStringLiteral("Archivo de Datos:"), this), 1, 0);
    archivos->addWidget(LblDireDatos, 1, 1, 1, 2);
    archivos->addWidget(EdtFileDatos, 2, 1);
    archivos->addWidget(SBFileData, 2, 2);
    archivos->addWidget(new QLabel(QStringLiteral("Archivo Plantilla:"), this), 3, 0);
    archivos->addWidget(LblDirePlantilla, 3, 1, 1, 2);
    archivos->addWidget(EdtFilePlantilla, 4, 1);
    archivos->addWidget(SBFilePlantilla, 4, 2);
    auto *botones = new QHBoxLayout;
    for (QPushButton *b : {BitBtn5, BitBtnCrearP, BitBtnGuardar, BitBtn2})
        botones->addWidget(b);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(titulo);
    layout->addWidget(subtitulo);
    layout->addLayout(grid, 1);
    layout->addLayout(archivos);
    layout->addLayout(botones);
    resize(560, 460);

    connect(SpeedButton1, &QToolButton::clicked, this, &TFrmCrearWord::SpeedButton1Click);
    connect(SpeedButton2, &QToolButton::clicked, this, &TFrmCrearWord::SpeedButton2Click);
    connect(SpeedButton3, &QToolButton::clicked, this, &TFrmCrearWord::SpeedButton3Click);
    connect(SpeedButton4, &QToolButton::clicked, this, &TFrmCrearWord::SpeedButton4Click);
    // A double click moves the clicked item the same way as ">" or "<", through the current
    // selection.
    connect(BLCDisp, &QListWidget::itemDoubleClicked, this, &TFrmCrearWord::SpeedButton1Click);
    connect(BLCSele, &QListWidget::itemDoubleClicked, this, &TFrmCrearWord::SpeedButton3Click);
    // Only handlers that can throw brisel Exceptions go through guardedSlot; the list moves and
    // "&Salir" are connected directly.
    connect(BitBtn5, &QPushButton::clicked, this, brisel::guardedSlot([this] { BitBtn5Click(); }));
    connect(BitBtnCrearP, &QPushButton::clicked, this, brisel::guardedSlot([this] { BitBtnCrearPClick(); }));
    connect(BitBtnGuardar, &QPushButton::clicked, this, brisel::guardedSlot([this] { BitBtnGuardarClick(); }));
    connect(SBFileData, &QToolButton::clicked, this, brisel::guardedSlot([this] { SBFileDataClick(); }));
    connect(SBFilePlantilla, &QToolButton::clicked, this, brisel::guardedSlot([this] { SBFilePlantillaClick(); }));
    connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
}

TFrmCrearWord::~TFrmCrearWord()
{
    // Another instance may have been assigned to the global since, so it is cleared only when it
    // is this form.
    if (FrmCrearWord == this)
        FrmCrearWord = nullptr;
}

TFrmInfoP50 *TFrmCrearWord::progreso() const { return m_progreso; }

void TFrmCrearWord::setGenerado(bool on)
{
    // Both buttons need a generated data file, so they are switched together.
    BitBtnCrearP->setEnabled(on);
    BitBtnGuardar->setEnabled(on);
}

// The label holds the folder with its trailing "/", so joining gives the full path: "/d/W/" plus
// "CW_Data03_F.txt" gives "/d/W/CW_Data03_F.txt".
QString TFrmCrearWord::rutaDatos() const { return (LblDireDatos->text() + EdtFileDatos->text()).trimmed(); }
QString TFrmCrearWord::rutaPlantilla() const { return (LblDirePlantilla->text() + EdtFilePlantilla->text()).trimmed(); }

void TFrmCrearWord::abrirCWord()
{
    // Closed first so that the reopen runs the query with the current program code.
    CdsCWord->close();
    CdsCWord->params().add(QStringLiteral("FORCWOR"), FieldType::String, gStNombProg);
    CdsCWord->open();
}

// ---------------------------------------------------------------- fields

void TFrmCrearWord::CargarCampos()
{
    BLCDisp->clear();
    BLCDisp->setCodigos({});
    BLCSele->clear();
    BLCSele->setCodigos({});
    // Reset so that a selection without COD_EMPL leaves no field name from an earlier load.
    gStCodEmpl.clear();
    if (!gQrPrinc)
        return;
    QStringList codes;
    for (Field *f : gQrPrinc->fields()) {
        const QString name = f->fieldName().trimmed().toUpper();
        // CAS_CONT is never offered.
        if (name == QLatin1String("CAS_CONT"))
            continue;
        // The company and audit columns are offered only to audit users.
        if (!gBoUsuaAudi
            && (name == QLatin1String("COD_EMPR") || name == QLatin1String("ACT_USUA") || name == QLatin1String("ACT_HORA")
                || name == QLatin1String("ACT_ESTA")))
            continue;
        // The field name is kept with its real case, while the comparison uses the upper-cased
        // form.
        if (name == QLatin1String("COD_EMPL"))
            gStCodEmpl = f->fieldName();
        if (name == QLatin1String("COD_EMPR"))
            gStCodEmpr = f->fieldName();
        // Labels are shown and field names are kept as codes in the same order, so item i and code
        // i describe the same field.
        BLCDisp->addItem(f->displayLabel());
        codes << f->fieldName();
    }
    BLCDisp->setCodigos(codes);
}

void TFrmCrearWord::SpeedButton1Click() { TBsListCodigo::moveSelected(BLCDisp, BLCSele); }
void TFrmCrearWord::SpeedButton2Click() { TBsListCodigo::moveAll(BLCDisp, BLCSele); }
// Moving back drops the items that seDescarta marks instead of returning them.
void TFrmCrearWord::SpeedButton3Click() { TBsListCodigo::moveSelected(BLCSele, BLCDisp, seDescarta); }
void TFrmCrearWord::SpeedButton4Click() { TBsListCodigo::moveAll(BLCSele, BLCDisp, seDescarta); }

// ---------------------------------------------------------------- showing

void TFrmCrearWord::FormShow()
{
    LblDireDatos->clear();
    LblDirePlantilla->clear();
    // Overwrites the caller's folder. When the default folder cannot be made, it is empty, the
    // names below stay relative, and "&Generar" refuses them as not absolute.
    gStDirectorio = cword::carpetaPorDefecto();
    LblDireDatos->setText(gStDirectorio);
    LblDirePlantilla->setText(gStDirectorio);
    // A proposal whose default files are already there would take over another definition's files.
    int n = MaximoForma(gStNombProg);
    // The number comes from the program code while the name uses gStForma: with n = 3 and gStForma
    // "F" this gives "CW_Data03_F.txt" and "CW_Plan03_F.docx".
    const auto datos = [&](int i) { return QStringLiteral("CW_Data") + dosDigitos(i) + QLatin1Char('_') + gStForma + QStringLiteral(".txt"); };
    const auto plantilla = [&](int i) { return QStringLiteral("CW_Plan") + dosDigitos(i) + QLatin1Char('_') + gStForma + QStringLiteral(".docx"); };
    // If MaximoForma returns 3 and either CW_Data03_F.txt or CW_Plan03_F.docx exists, the proposal
    // moves to 4, and so on.
    while (QFileInfo::exists(gStDirectorio + datos(n)) || QFileInfo::exists(gStDirectorio + plantilla(n)))
        ++n;
    EdtNomRepo->setText(QStringLiteral("Combinación Word ") + QString::number(n));
    EdtFileDatos->setText(datos(n));
    EdtFilePlantilla->setText(plantilla(n));
}

int TFrmCrearWord::ShowModal()
{
    FormShow();
    return brisel::dialogs().execModal(this);
}

int TFrmCrearWord::MaximoForma(const QString &pStForma)
{
    // The command text and parameters are replaced on every call, so CdsTemporal carries nothing
    // over from an earlier query.
    CdsTemporal->close();
    CdsTemporal->params().clear();
    CdsTemporal->setCommandText(QStringLiteral(" SELECT MAX(RMT_CWOR) AS MAXIMO  FROM GN_CWORD  WHERE FOR_CWOR = :FORCWOR "));
    CdsTemporal->params().add(QStringLiteral("FORCWOR"), FieldType::String, pStForma);
    CdsTemporal->open();
    const QVariant v = CdsTemporal->fieldByName(QStringLiteral("MAXIMO"))->value();
    CdsTemporal->close();
    // A program with no rows gives NULL and so 1; a highest stored number of 4 gives 5.
    return v.isNull() ? 1 : v.toInt() + 1;
}

// ---------------------------------------------------------------- the data file

void TFrmCrearWord::BitBtn5Click()
{
    // The wait cursor lasts for the whole handler, including the throws below.
    brisel::WaitCursor wait;
    if (BLCSele->count() == 0)
        throw Exception(QStringLiteral("No Ha Seleccionado ningun Campo."));
    if (!gQrPrinc || !gQrPrinc->active())
        throw Exception(QStringLiteral("No Hay Datos Abiertos. Por Favor Abra el Query Haciendo QBE"));
    if (gQrPrinc->isEmpty())
        throw Exception(QStringLiteral("El Query QBE no Tiene Registros. Sin Registros Word no Permite Crear un Combinación."));
    const QString ruta = rutaDatos();
    if (ruta.isEmpty())
        throw Exception(QStringLiteral("No Hay Definido Archivo de Datos."));
    // The name is checked on the edit alone, so a name containing "/" is refused even when the
    // joined path would be absolute.
    if (!cword::nombreDatosValido(EdtFileDatos->text()) || !QFileInfo(ruta).isAbsolute())
        throw Exception(QStringLiteral("Nombre Archivo de Datos Inválido."));
    if (cword::fueraDeLaCombinacion(ruta))
        throw Exception(cword::mensajeFuera(ruta));
    QStringList titulos;
    for (int i = 0; i < BLCSele->count(); ++i)
        titulos << BLCSele->item(i)->text();
    const QStringList codigos = BLCSele->Codigos();
    // Titles and codes come from BLCSele in the same order, so index i pairs a label with its
    // field.
    GenerarArchivoPlano(ruta, codigos, titulos);
    if (!QFileInfo::exists(ruta))
        return; // the user kept the file that was there
    // Only a successful generation records the codes that ListaCamposGenerados joins for storing,
    // and only it enables "&Plantilla" and "&Guardar".
    m_generados = codigos;
    gBoGeneroReporte = true;
    setGenerado(true);
}

void TFrmCrearWord::GenerarArchivoPlano(const QString &pStArchivo, const QStringList &pStlCodigos, const QStringList &pStlTitulos)
{
    if (!gQrPrinc)
        throw Exception(QStringLiteral("No Ha Sido Asignado SQL Interno."));
    DataSet &ds = *gQrPrinc;
    // The dataset's controls stay disabled until this function returns or throws.
    ControlesQuietos quietos(ds);
    std::unique_ptr<brisel::office::MergeDataFile> archivo;
    try {
        const QFileInfo info(pStArchivo);
        // isSymLink also covers a dangling link, for which exists, following the link, reports
        // false.
        if (info.exists() || info.isSymLink()) {
            if (cword::fueraDeLaCombinacion(pStArchivo))
                throw Exception(cword::mensajeFuera(pStArchivo));
            if (!cword::archivoDatosUsable(pStArchivo))
                throw Exception(QStringLiteral("El archivo %1 no es un archivo de datos.").arg(pStArchivo));
            // The file is named: the user answers for that file, not for "a" data file.
            if (brisel::MessageBox(QStringLiteral("Desea Sobreescribir el Archivo de Datos Existente?\r") + pStArchivo.trimmed(), brisel::applicationTitle(),
                                   brisel::MB_YESNO | brisel::MB_ICONQUESTION)
                != brisel::DialogResult::Yes)
                return;
        } else if (cword::fueraDeLaCombinacion(pStArchivo)) {
            throw Exception(cword::mensajeFuera(pStArchivo));
        }
        // The writer is created only after the checks and the overwrite question.
        archivo = std::make_unique<brisel::office::MergeDataFile>(pStArchivo);
    } catch (const brisel::Abort &) {
        // An abort passes through unchanged. Other errors get the hint about the folder and the
        // name in front.
        throw;
    } catch (const Exception &e) {
        throw Exception(QStringLiteral("Error Creando el Archivo de Datos. Verifique que el Directorio Exista y que el Nombre del Archivo este "
                                       "Correcto.\r\r")
                        + e.message());
    }

    // A stored field the selection no longer has is left out of the header and of every line.
    QList<const Field *> campos;
    QStringList cabecera;
    // The walk is bounded by the shorter list: codes [A, B, C] with titles [a, b] write only A and
    // B.
    for (qsizetype i = 0; i < pStlCodigos.size() && i < pStlTitulos.size(); ++i) {
        const Field *f = ds.findField(pStlCodigos.at(i).trimmed());
        if (!f)
            continue;
        campos << f;
        cabecera << pStlTitulos.at(i);
    }
    // The header of kept titles is written first, so its columns match every line that follows.
    archivo->writeLine(cabecera);

    auto progreso = std::make_unique<TFrmInfoP50>(this);
    // m_progreso is a QPointer, so progreso() returns null again once the unique_ptr destroys the
    // window.
    m_progreso = progreso.get();
    progreso->Inicializar(ds.recordCount(), true);
    try {
        ds.first();
        // The walk stops at the end of the selection or when ContinuarProceso returns false.
        while (!ds.eof() && progreso->ContinuarProceso()) {
            progreso->NombreItemActual(QStringLiteral("Generando Registros..."));
            progreso->MensajeDelProceso(QStringLiteral("Combinación con Word"));
            for (const Field *f : campos)
                archivo->add(f->isNull() ? QString() : f->asString());
            archivo->endLine();
            ds.next();
            progreso->ItemActualTerminado();
        }
    } catch (...) {
        // On any failure the progress window closes, the selection returns to its first record,
        // and the lines written so far are committed before the error is rethrown.
        progreso->Finalizar();
        progreso.reset();
        if (gQrPrinc)
            gQrPrinc->first();
        archivo->commit(); // what was written so far is kept
        throw;
    }
    progreso->Finalizar();
    progreso.reset();
    // After a full walk the selection is left at its first record.
    ds.first();
    archivo->commit();
}

void TFrmCrearWord::GenerarListas(QStringList &pStlCodigos, QStringList &pStlTitulos, const QString &pStListaCampos)
{
    // The stored list is split on ","; empty pieces and fields the selection no longer has are
    // skipped. "A, ,B,X" with no field X gives codes [A, B] and their labels.
    QString resto = pStListaCampos.trimmed();
    while (!resto.isEmpty()) {
        const qsizetype coma = resto.indexOf(QLatin1Char(','));
        const QString nombre = (coma < 0 ? resto : resto.left(coma)).trimmed();
        resto = coma < 0 ? QString() : resto.mid(coma + 1).trimmed();
        if (nombre.isEmpty())
            continue;
        const Field *f = gQrPrinc ? gQrPrinc->findField(nombre) : nullptr;
        if (!f)
            continue;
        // The output lists are appended to, not cleared, so callers pass empty ones.
        pStlCodigos << nombre;
        pStlTitulos << f->displayLabel();
    }
}

// The join GenerarListas splits: codes [A, B] give "A,B".
void TFrmCrearWord::ListaCamposGenerados(QString &list) const { list = m_generados.join(QLatin1Char(',')); }

// ---------------------------------------------------------------- the template

void TFrmCrearWord::BitBtnCrearPClick()
{
    const QString ruta = rutaPlantilla();
    // An empty path does nothing and gives no message.
    if (ruta.isEmpty())
        return;
    if (!cword::nombrePlantillaValido(EdtFilePlantilla->text()) || !QFileInfo(ruta).isAbsolute())
        throw Exception(QStringLiteral("Nombre Archivo de Plantilla de Word Inválido."));
    if (cword::fueraDeLaCombinacion(ruta))
        throw Exception(cword::mensajeFuera(ruta));
    // The same checks are repeated inside AbrirAplicacionWord, because AbrirCombinacion calls it
    // with a stored path.
    AbrirAplicacionWord(ruta);
}

void TFrmCrearWord::AbrirAplicacionWord(const QString &pStArchivoPlantilla)
{
    const QString ruta = pStArchivoPlantilla.trimmed();
    const QFileInfo info(ruta);
    if (!info.isAbsolute())
        throw Exception(QStringLiteral("Nombre Archivo de Plantilla de Word Inválido."));
    if (cword::fueraDeLaCombinacion(ruta))
        throw Exception(cword::mensajeFuera(ruta));
    // An empty template is written only when nothing is there, not even a dangling link, and only
    // for a valid ".docx" name.
    if (!info.exists() && !info.isSymLink()) {
        if (!cword::nombrePlantillaValido(info.fileName()))
            throw Exception(QStringLiteral("Nombre Archivo de Plantilla de Word Inválido."));
        brisel::office::DocxWriter::writeEmpty(ruta);
    }
    // Whether created or found, the template must be a regular file, not a link, and the merge's
    // before it is opened.
    if (!cword::plantillaUsable(ruta))
        throw Exception(QStringLiteral("Nombre Archivo de Plantilla de Word Inválido."));

    bool abierto = false;
    {
        brisel::WaitCursor wait;
        const brisel::IniFile textos(brisel::textosIniPath());
        const QString programa = textos.readString(QStringLiteral("RUTA"), QStringLiteral("WINWORD"), QStringLiteral("winword.exe")).trimmed();
        const QFileInfo prog(programa);
        // The configured program is used only when it is an absolute path to an executable file.
        // The relative default "winword.exe" falls through to the desktop's association for the
        // file's MIME type.
        if (prog.isAbsolute() && prog.isFile() && prog.isExecutable())
            abierto = brisel::shell().startProgram(prog.absoluteFilePath(), {ruta});
        else
            abierto = brisel::shell().hasProgramFor(QMimeDatabase().mimeTypeForFile(ruta).name()) && brisel::shell().openDocument(ruta);
    }
    // Failing to open is reported with a message, not an exception, so the created template stays.
    if (!abierto)
        brisel::MessageBox(QStringLiteral("No Fue Posible Abrir la Aplicación Word\rPosiblemente No se encuentra instalado."), brisel::applicationTitle(),
                           brisel::MB_OK | brisel::MB_ICONERROR);
}

// ---------------------------------------------------------------- storing and running

void TFrmCrearWord::BitBtnGuardarClick() { GuardarReporte(); }

void TFrmCrearWord::GuardarReporte()
{
    // "No" leaves everything as it was, including the enabled buttons.
    if (brisel::MessageBox(QStringLiteral("Desea Guardar Esta Definición de Combinación con Word?"), brisel::applicationTitle(),
                           brisel::MB_YESNO | brisel::MB_ICONQUESTION)
        != brisel::DialogResult::Yes)
        return;
    try {
        // Both files are checked again, because the folder labels and names may have changed since
        // generation.
        if (!cword::archivoDatosUsable(rutaDatos()))
            throw Exception(QStringLiteral("Archivo de Datos no Existe o no ha sido Generado."));
        if (!cword::plantillaUsable(rutaPlantilla()))
            throw Exception(QStringLiteral("Archivo de Plantilla de Word no Existe o no ha sido Creado."));
        abrirCWord();
        // The server's time is read before append, so a failing call leaves no half-filled row.
        const QDateTime ahora = fechaServidor(*CdsCWord);
        QString campos;
        ListaCamposGenerados(campos);
        CdsCWord->append();
        try {
            CdsCWord->fieldByName(QStringLiteral("ACT_ESTA"))->setValue(QStringLiteral("A"));
            CdsCWord->fieldByName(QStringLiteral("ACT_USUA"))->setValue(gStCodiUsua);
            CdsCWord->fieldByName(QStringLiteral("ACT_HORA"))->setValue(ahora);
            CdsCWord->fieldByName(QStringLiteral("FOR_CWOR"))->setValue(gStNombProg);
            // The server numbers the definition within the program: two users storing at once each
            // keep their own.
            CdsCWord->fieldByName(QStringLiteral("RMT_CWOR"))->setValue(MaximoForma(gStNombProg));
            CdsCWord->fieldByName(QStringLiteral("NOM_CWOR"))->setValue(EdtNomRepo->text().trimmed());
            CdsCWord->fieldByName(QStringLiteral("RUT_PLAN"))->setValue(rutaPlantilla());
            CdsCWord->fieldByName(QStringLiteral("RUT_DATA"))->setValue(rutaDatos());
            CdsCWord->fieldByName(QStringLiteral("CAM_GENE"))->setValue(campos);
            CdsCWord->post();
            // A row still being edited, or changes left pending after post, means the server did
            // not apply it.
            if (CdsCWord->inEditMode() || CdsCWord->changeCount() > 0)
                throw Exception(QStringLiteral("El servidor no aceptó la definición."));
        } catch (...) {
            if (CdsCWord->inEditMode())
                CdsCWord->cancel();
            // A refused row must not go out again with a later store.
            CdsCWord->cancelUpdates();
            throw;
        }
        // gBoCreoReporte is set only when the row was accepted.
        gBoCreoReporte = true;
    } catch (const brisel::Abort &) {
        // An abort clears the flag and passes through unwrapped. Other errors get the prefix that
        // the header documents.
        gBoCreoReporte = false;
        throw;
    } catch (const Exception &e) {
        gBoCreoReporte = false;
        throw Exception(QStringLiteral("Ocurrió un error al momento de guardar la plantilla: ") + e.message());
    }
    // After storing, the selected list is emptied and both buttons are disabled, so another store
    // needs a new generation.
    BLCSele->clear();
    BLCSele->setCodigos({});
    setGenerado(false);
}

void TFrmCrearWord::AbrirCombinacion(int pRmt)
{
    abrirCWord();
    // A number the program does not have returns silently.
    if (!CdsCWord->locate(QStringLiteral("RMT_CWOR"), pRmt))
        return;
    const auto texto = [this](const char *name) {
        const Field *f = CdsCWord->fieldByName(QString::fromLatin1(name));
        // A NULL column reads as an empty path, which fails the usable checks below with the
        // not-found message.
        return f->isNull() ? QString() : f->asString().trimmed();
    };
    const QString plantilla = texto("RUT_PLAN");
    const QString datos = texto("RUT_DATA");
    // Refused before anything is written: the row may come from another user. A file that is there
    // but not the merge's is named as such; a missing one keeps the not-found message.
    const auto revisar = [](const QString &ruta, bool usable, const QString &noEncontrado) {
        const QFileInfo info(ruta);
        if ((info.exists() || info.isSymLink()) && cword::fueraDeLaCombinacion(ruta))
            throw Exception(cword::mensajeFuera(ruta));
        if (!usable)
            throw Exception(noEncontrado);
    };
    // The template is judged first, then the data file, and both before GenerarArchivoPlano writes
    // anything.
    revisar(plantilla, cword::plantillaUsable(plantilla), QStringLiteral("Archivo de Plantilla de Word ") + plantilla + QStringLiteral(" no Encontrato."));
    revisar(datos, cword::archivoDatosUsable(datos), QStringLiteral("Archivo de Datos para Combinación ") + datos + QStringLiteral(" no Encontrato."));
    QStringList codigos, titulos;
    GenerarListas(codigos, titulos, texto("CAM_GENE"));
    // The data file exists at this point, so the user is asked before it is overwritten. Answering
    // "No" keeps the old file, and the template is still opened.
    GenerarArchivoPlano(datos, codigos, titulos);
    AbrirAplicacionWord(plantilla);
}

// ---------------------------------------------------------------- folders

namespace {

void elegirCarpeta(QWidget *parent, QLabel *label)
{
    QFileDialog dlg(parent);
    dlg.setFileMode(QFileDialog::Directory);
    dlg.setOption(QFileDialog::ShowDirsOnly, true);
    // The picker starts at the label's current folder when there is one.
    if (!label->text().isEmpty())
        dlg.setDirectory(label->text());
    if (brisel::dialogs().execModal(&dlg) != QDialog::Accepted)
        return;
    const QString elegida = dlg.selectedFiles().value(0).trimmed();
    if (elegida.isEmpty())
        return;
    // The trailing "/" lets rutaDatos and rutaPlantilla join folder and name directly. The default
    // names start with "CW_", so they stay the merge's in any folder chosen here.
    label->setText(QDir(elegida).absolutePath() + QLatin1Char('/'));
}

} // namespace

// Each button changes only its own folder label; the file names are kept.
void TFrmCrearWord::SBFileDataClick() { elegirCarpeta(this, LblDireDatos); }
void TFrmCrearWord::SBFilePlantillaClick() { elegirCarpeta(this, LblDirePlantilla); }
