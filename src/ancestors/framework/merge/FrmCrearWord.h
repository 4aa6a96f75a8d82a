#pragma once
// Word merge definitions of a master form. TFrmCrearWord lets the user choose fields of the form's
// selection, writes them to a tab-separated data file, creates an empty Word template beside it,
// opens the template with the desktop's word processor and stores the definition in GN_CWORD under
// the program code; its writer also runs a stored definition over the selection of the moment. The
// master form creates it for one use, sets the public fields, and frees it. The connection and the
// selection's dataset are not owned (the selection is watched); the form's datasets are.
//
// Stored paths come from a table every user of the program shares: a definition is run, opened or
// deleted only through absolute paths of regular files (not links) with the data file's extension
// (".txt", ".csv") or the template's (".docx") that the merge itself made: inside the merge folder,
// or named with its "CW_" prefix. Another user's row cannot point the merge at this user's files.
#include "platform/data/DataSet.h"

#include <QDialog>
#include <QPointer>
#include <QString>
#include <QStringList>

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class SClientDataSet;
class TBsListCodigo;
class TFrmInfoP50;

namespace brisel {
class RemoteConnection;
} // namespace brisel

namespace cword {
/// The folder of new merge files: the desktop's "Brisel Combinacion Word", created when missing,
/// with a trailing "/"; empty when it cannot be made.
QString carpetaPorDefecto();
/// The same folder, not created, with a trailing "/"; empty when there is no desktop.
QString carpetaCombinacion();
/// Whether `ruta` is a merge file by place or by name: a clean absolute path (no "..", ".", repeated
/// or trailing separator) inside the merge folder (or below it, links resolved), or named with the
/// merge's "CW_" prefix.
bool deLaCombinacion(const QString &ruta);
/// Every path that is not the merge's (see deLaCombinacion): refused by name.
bool fueraDeLaCombinacion(const QString &ruta);
/// The refusal of a path outside the merge, naming the file and the folder.
QString mensajeFuera(const QString &ruta);
/// A file name (no folder) for a data file (".txt", ".csv") or a template (".docx").
bool nombreDatosValido(const QString &nombre);
bool nombrePlantillaValido(const QString &nombre);
/// An existing data file or template that the merge may read, write or delete: absolute, a regular
/// file and not a link, with the right extension, and the merge's (deLaCombinacion).
bool archivoDatosUsable(const QString &ruta);
bool plantillaUsable(const QString &ruta);
/// The folder of `ruta` with a trailing "/", and its file name.
QString carpetaDe(const QString &ruta);
QString nombreDe(const QString &ruta);
} // namespace cword

class TFrmCrearWord : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY(TFrmCrearWord)

public:
    /// Binds both datasets to `pServidor`.
    TFrmCrearWord(QWidget *AOwner, brisel::RemoteConnection *pServidor);
    ~TFrmCrearWord() override;

    /// Fills the available list from the selection's fields.
    void CargarCampos();
    /// Writes the data file `pStArchivo` for the fields `pStlCodigos` with the header labels
    /// `pStlTitulos`. Asks before replacing a file; "No" leaves it untouched.
    void GenerarArchivoPlano(const QString &pStArchivo, const QStringList &pStlCodigos, const QStringList &pStlTitulos);
    /// Splits a stored field list into the names and labels of the fields the selection still has.
    void GenerarListas(QStringList &pStlCodigos, QStringList &pStlTitulos, const QString &pStListaCampos);
    /// Creates the template when it does not exist, then opens it with the word processor.
    void AbrirAplicacionWord(const QString &pStArchivoPlantilla);
    /// The fields of the last generation joined with ",".
    void ListaCamposGenerados(QString &list) const;
    /// The highest stored number of the program + 1 (1 when none).
    int MaximoForma(const QString &pStForma);
    /// Asks, then stores the definition (the server numbers it). Throws with "Ocurrió un error al
    /// momento de guardar la plantilla: " in front on failure.
    void GuardarReporte();
    /// Runs stored definition `pRmt` over the selection: rewrites its data file and opens its template.
    /// Nothing when the program has no such definition; a file that is missing or unusable is reported
    /// by name before anything is written.
    void AbrirCombinacion(int pRmt);

    /// Prepares the folder, the proposed number and names (the form's show).
    void FormShow();
    /// FormShow, then the form modally through the dialog service.
    int ShowModal();

    /// The progress window while a data file is being written (null otherwise).
    TFrmInfoP50 *progreso() const;

    // ---- the caller's values
    QString gStDirectorio;
    QString gStForma;
    QPointer<brisel::DataSet> gQrPrinc;
    QString gStCodiUsua;
    qint16 gSmCodiEmpr = 0;
    QString gStNombProg;
    bool gBoCreoReporte = false;
    bool gBoUsuaAudi = false;
    bool gBoGeneroReporte = false;
    QString gStCodEmpr;
    QString gStCodEmpl;

    // ---- components
    TBsListCodigo *BLCDisp = nullptr;
    TBsListCodigo *BLCSele = nullptr;
    QToolButton *SpeedButton1 = nullptr;
    QToolButton *SpeedButton2 = nullptr;
    QToolButton *SpeedButton3 = nullptr;
    QToolButton *SpeedButton4 = nullptr;
    QLineEdit *EdtNomRepo = nullptr;
    QLabel *LblDireDatos = nullptr;
    QLineEdit *EdtFileDatos = nullptr;
    QToolButton *SBFileData = nullptr;
    QLabel *LblDirePlantilla = nullptr;
    QLineEdit *EdtFilePlantilla = nullptr;
    QToolButton *SBFilePlantilla = nullptr;
    QPushButton *BitBtn5 = nullptr;
    QPushButton *BitBtnCrearP = nullptr;
    QPushButton *BitBtnGuardar = nullptr;
    QPushButton *BitBtn2 = nullptr;
    SClientDataSet *CdsCWord = nullptr;
    SClientDataSet *CdsTemporal = nullptr;

public slots:
    void SpeedButton1Click();
    void SpeedButton2Click();
    void SpeedButton3Click();
    void SpeedButton4Click();
    /// "&Generar".
    void BitBtn5Click();
    /// "&Plantilla".
    void BitBtnCrearPClick();
    /// "&Guardar".
    void BitBtnGuardarClick();
    /// The folder buttons: a folder picker through the dialog service.
    void SBFileDataClick();
    void SBFilePlantillaClick();

private:
    void abrirCWord();
    void setGenerado(bool on);
    QString rutaDatos() const;
    QString rutaPlantilla() const;

    QPointer<TFrmInfoP50> m_progreso;
    QStringList m_generados; ///< the fields of the last generation
};

/// The unit's instance variable.
extern TFrmCrearWord *FrmCrearWord;
