#pragma once
// Renaming a Word merge definition and changing its file names. The master form fills the list
// with the program's definitions (CargarLista), sets gBoEnabled and shows the form.
#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class SClientDataSet;
class TBsListCodigo;

namespace brisel {
class RemoteConnection;
}

class TFrmEditarWord : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY(TFrmEditarWord)

public:
    TFrmEditarWord(QWidget *AOwner, brisel::RemoteConnection *pServidor);
    ~TFrmEditarWord() override;

    /// Opens CdsCWord for program `pStNombProg` and fills the list in row order (name, number).
    void CargarLista(const QString &pStNombProg);

    /// Change events enable "&Actualizar" only while this is set.
    bool gBoEnabled = false;
    /// The user stamped on a change.
    QString gStCodiUsua;

    TBsListCodigo *BLC = nullptr;
    QLineEdit *EdtNomRepo = nullptr;
    QLabel *LblDireDatos = nullptr;
    QLineEdit *EdtFileDatos = nullptr;
    QToolButton *SBFileData = nullptr;
    QLabel *LblDirePlantilla = nullptr;
    QLineEdit *EdtFilePlantilla = nullptr;
    QToolButton *SBFilePlantilla = nullptr;
    QPushButton *BitBtnAceptar = nullptr;
    QPushButton *BitBtnCancelar = nullptr;
    SClientDataSet *CdsCWord = nullptr;

public slots:
    /// Shows the chosen definition.
    void BLCClick();
    /// "&Actualizar".
    void BitBtnAceptarClick();
    void SBFileDataClick();
    void SBFilePlantillaClick();

private:
    void cambio();
};
