#pragma once
// The choice of Word merge definitions to delete. The master form fills the list with the program's
// definitions, shows the form and, when it closes with OK and gBoEliminoPlantilla is set, calls
// EliminarSeleccionados.
#include <QDialog>
#include <QStringList>

class QPushButton;
class SClientDataSet;
class TBsListCodigo;

namespace brisel {
class RemoteConnection;
}

class TFrmEliminarWord : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY(TFrmEliminarWord)

public:
    TFrmEliminarWord(QWidget *AOwner, brisel::RemoteConnection *pServidor);
    ~TFrmEliminarWord() override;

    /// Opens CdsCWord for program `pStNombProg` and fills the list in row order (name, number).
    void CargarLista(const QString &pStNombProg);
    /// For every selected item in list order: the row of its number (skipped when absent), its
    /// template and data file when they are usable merge files (a row of the shared table may name
    /// any path: other files are left alone), then the row itself, applied at once.
    void EliminarSeleccionados();
    /// The files EliminarSeleccionados would remove for the selected items (`pEliminar`), and the
    /// existing files their rows name outside the merge, which it leaves (`pFuera`).
    void ArchivosSeleccionados(QStringList &pEliminar, QStringList &pFuera);

    void SetEliminoPlantilla(bool value) { gBoEliminoPlantilla = value; }
    bool gBoEliminoPlantilla = false;

    TBsListCodigo *BLC = nullptr;
    QPushButton *BitBtnAceptar = nullptr;
    QPushButton *BitBtnCancelar = nullptr;
    SClientDataSet *CdsCWord = nullptr;

public slots:
    /// "&Aceptar" and a double click: asks, sets the flag on yes, closes with OK either way.
    void BitBtnAceptarClick();
    void BitBtnCancelarClick();
};
