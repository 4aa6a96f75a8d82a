#pragma once
// The export field chooser of the master forms: the user picks which fields of a dataset, and in
// which order, go to the workbook export or to the desktop-database export. Users of type "C" and
// "D" are not offered the audit columns. One instance serves one export: the form creates it, calls
// one entry and frees it. The dataset is not owned.
#include <QDialog>
#include <QString>

class QLabel;
class QPushButton;
class QToolButton;
class TBsListCodigo;
class TscExcelExport;
class TBAccessExport;

namespace brisel {
class DataSet;
class Field;
} // namespace brisel

class TFrmExcelex : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY(TFrmExcelex)

public:
    explicit TFrmExcelex(QWidget *owner = nullptr);
    ~TFrmExcelex() override;

    /// The workbook export with the dataset's record count and the locale's currency string.
    void PStGn_CamposExp(brisel::DataSet *FDataset, const QString &pStTipoUsuario);
    /// Offers the fields for the workbook; on OK exports the chosen ones. Cancel does nothing.
    void PStGn_CamposExp(brisel::DataSet *FDataset, const QString &pStTipoUsuario, int pInTotRegi,
                         const QString &pStCurrencySymbol);
    /// Offers the data fields for the desktop database; on OK exports the chosen ones.
    void AccessExport(brisel::DataSet *FDataset, const QString &pStTipoUsuario);

    /// False for the audit columns and an invisible CAS_CONT.
    bool IncluyeCampo(const brisel::Field &field) const;
    /// IncluyeCampo for users of type "C" and "D"; every field for the others.
    bool VerificaUsuario(const brisel::Field &field) const;
    /// Appends the fields offered for the workbook / the desktop database to the available list.
    void LlenarCamposHabiles(brisel::DataSet &dataSet);
    void LlenarCamposAccess(brisel::DataSet &dataSet);
    /// Moves item `index` of the available list to the end of the chosen list, and back.
    void SeleccionarCampo(int index);
    void DisponerCampo(int index);

    /// The chosen field names, in export order.
    QStringList camposSeleccionados() const;

    TBsListCodigo *LstCdgDatos = nullptr;
    TBsListCodigo *LstCdgSeleccion = nullptr;
    QToolButton *SpdBttnAsociaUno = nullptr;
    QToolButton *SpdBttnAsociaTodo = nullptr;
    QToolButton *SpdBttnDisponerUno = nullptr;
    QToolButton *SpdBttnDisponerTodo = nullptr;
    QPushButton *BitBtn1 = nullptr;
    QPushButton *BitBtn2 = nullptr;
    TscExcelExport *scExcelExport1 = nullptr;
    TBAccessExport *BAccessExport1 = nullptr;
    QLabel *ImgBrisel = nullptr;

public slots:
    void SpdBttnAsociaUnoClick();
    void SpdBttnAsociaTodoClick();
    void SpdBttnDisponerUnoClick();
    void SpdBttnDisponerTodoClick();

private:
    bool offered(const brisel::Field &field) const;

    QString FUsuario;
};

/// The unit's instance variable (set by whoever shows the dialog that way).
extern TFrmExcelex *FrmExcelex;
