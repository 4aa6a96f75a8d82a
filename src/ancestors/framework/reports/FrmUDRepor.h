#pragma once
// The user-designed list reports of a master form. TFrmUDRepor lets the user choose up to 13 fields
// of the form's selection, lays them out one line per record on the company letterhead, opens the
// designer and the preview on the result and stores the design in GN_DREPO under the program code;
// it also opens a stored report over the current selection. One instance serves one use: the master
// form creates it, calls IniciarReporteDinamico and then CargarCampos + ShowModal (a new report) or
// AbrirReporteDinamico (a stored one), and frees it. The connection and the selection's dataset are
// not owned; the form's datasets, the template and the working report are.
#include "platform/report/ReportModel.h"

#include <QDialog>
#include <QPointer>
#include <QString>
#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class SClientDataSet;
class TBsListCodigo;
class TTvFrxDBComponents;

namespace brisel {
class ClientDataSet;
class DataSet;
class RemoteConnection;
namespace report {
class DataSetSource;
struct PreparedReport;
} // namespace report
} // namespace brisel

class TFrmUDRepor : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY(TFrmUDRepor)

public:
    explicit TFrmUDRepor(QWidget *owner = nullptr);
    ~TFrmUDRepor() override;

    /// Binds the form's datasets and the report queries to the server, the selection to "QryDatos",
    /// keeps the session values, clears both flags and opens the company row (company 0: the default
    /// company). Throws what the server throws.
    void IniciarReporteDinamico(brisel::RemoteConnection *pDCServidor, qint16 pSmCodiEmpr, const QString &pStNombProg,
                                const QString &pStCodiUsua, const QString &pNombreForma, const QString &pStTituloForma,
                                bool pBoUsuaAudi, brisel::DataSet *pQr);
    /// Fills the available list with the fields of `pDataset` the user may report on.
    void CargarCampos(brisel::DataSet *pDataset);
    /// Proposes the name of the new report, then shows the form modally through the dialog service.
    int ShowModal();
    /// The stored report number `pInRmt` of the program, shown over the selection; nothing when it is
    /// not stored or has no definition. A definition the reader refuses raises its message.
    void AbrirReporteDinamico(int pInRmt);
    /// The highest stored number of the program + 1 (1 when none).
    int MaximoForma(const QString &pStForma);
    /// Asks, then stores the working report as a new row of the program. Throws on failure with
    /// "Error al guardar el Reporte Dinámico: " in front.
    void GuardarReporte();
    /// Lays out the chosen fields on a fresh copy of the template and prepares it; false (after
    /// telling the user) when more than 13 fields are chosen.
    bool FormaQuickDesigner();
    /// "Reporte Dinámico " + the first number from count + 1 up that the program has not stored.
    QString NombrePropuesto();

    bool CreoReporte() const { return gBoCreoReporte; }
    void SetCreoReporte(bool value) { gBoCreoReporte = value; }

    /// The working report (the generated layout, or a stored one after AbrirReporteDinamico).
    brisel::report::Report &workingReport() { return *frxRptDesign; }
    /// The letterhead every layout starts from.
    brisel::report::Report &templateReport() { return *frxRptInicial; }

    TBsListCodigo *BLCDisp = nullptr;
    TBsListCodigo *BLCSele = nullptr;
    QToolButton *SpdBttnAsociaUno = nullptr;
    QToolButton *SpdBttnAsociaTodo = nullptr;
    QToolButton *SpdBttnDisponerUno = nullptr;
    QToolButton *SpdBttnDisponerTodo = nullptr;
    QLineEdit *EdtNomRepo = nullptr;
    QPushButton *BitBtn5 = nullptr;
    QPushButton *BitBtnPreview = nullptr;
    QPushButton *BitBtnDiseno = nullptr;
    QPushButton *BitBtnGuardar = nullptr;
    QPushButton *BitBtnSalir = nullptr;

    SClientDataSet *QrDRepo = nullptr;
    SClientDataSet *QrTemporal = nullptr;
    brisel::ClientDataSet *CdsGnEmpre = nullptr;
    TTvFrxDBComponents *TvFrxDBComponents1 = nullptr;

    QString gStCodiUsua;
    QString gStNombProg;
    bool gBoUsuaAudi = false;
    qint16 gSmCodiEmpr = 0;
    QString gStForma;
    QString gStTituloForma;
    bool gBoCreoReporte = false;
    bool gBoGeneroReporte = false;

public slots:
    void SpdBttnAsociaUnoClick();
    void SpdBttnAsociaTodoClick();
    void SpdBttnDisponerUnoClick();
    void SpdBttnDisponerTodoClick();
    /// "&Generar".
    void BitBtn5Click();
    /// "&Preview": the prepared report in the preview window.
    void BitBtnPreviewClick();
    /// "&Diseño": the designer on the working report, then prepared again.
    void BitBtnDisenoClick();
    /// "&Guardar".
    void BitBtnGuardarClick();

private:
    void openDRepo();
    void setStored(bool enabled);
    void prepare();

    std::unique_ptr<brisel::report::Report> frxRptInicial;
    std::unique_ptr<brisel::report::Report> frxRptDesign;
    std::unique_ptr<brisel::report::DataSetSource> frxDBDtsGnEmpre;
    std::unique_ptr<brisel::report::DataSetSource> frxDBDtsDatos;
    std::unique_ptr<brisel::report::PreparedReport> m_prepared;
    QPointer<brisel::RemoteConnection> m_server;
};

/// The unit's instance variable (set by whoever shows the form that way).
extern TFrmUDRepor *FrmUDRepor;
