#pragma once
// Renaming and redesigning stored user reports of a program. Changes stay in the form's change log
// until "&Aceptar" applies all of them in one call after a question; "&Cancelar" drops them. One
// instance serves one use; the connection and the selection's dataset are not owned.
#include "platform/report/ReportModel.h"

#include <QDialog>
#include <QString>
#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;
class SClientDataSet;
class TBriselDBgrid;
class TTvFrxDBComponents;

namespace brisel {
class ClientDataSet;
class DataSet;
class DataSource;
class RemoteConnection;
namespace report {
class DataSetSource;
}
} // namespace brisel

class TFrmEditarDRepo : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY(TFrmEditarDRepo)

public:
    explicit TFrmEditarDRepo(QWidget *owner = nullptr);
    ~TFrmEditarDRepo() override;

    /// Lists the program's reports (through DtsPDRepo, else through DtsPTemporal without "&Diseño"),
    /// opens the company row, binds the selection to "QryDatos" and shows the form modally. Returns
    /// the form's result.
    int EditarReporteDinamico(brisel::RemoteConnection *pDCServidor, brisel::DataSet *pCds, qint16 pSmCodiEmpr,
                              const QString &pStNombProg, const QString &pStCodiUsua, const QString &pNombreForma,
                              const QString &pStTituloForma);

    /// The working report "&Diseño" loads the stored definition into.
    brisel::report::Report &workingReport() { return *frxRptDesign; }

    TBriselDBgrid *DBGrdDRepo = nullptr;
    QLineEdit *DBEdtNomDrep = nullptr;
    QPushButton *BitBtnAceptar = nullptr;
    QPushButton *BitBtnCancelar = nullptr;
    QPushButton *BitBtnDiseno = nullptr;
    QLabel *LblNuevoNombre = nullptr;
    QLabel *LblSeleccione = nullptr;
    SClientDataSet *QrDRepo = nullptr;
    brisel::DataSource *DsDRepo = nullptr;
    brisel::ClientDataSet *CdsGnEmpre = nullptr;
    TTvFrxDBComponents *TvFrxDBComponents1 = nullptr;

    QString gStCodiUsua;
    QString gStNombProg;
    QString gStTituloForma;
    QString gStForma;
    qint16 gSmCodiEmpr = 0;

public slots:
    /// Leaving the name edit: the typed name goes into the row and is posted (kept in the log).
    void DBEdtNomDrepExit();
    void BitBtnDisenoClick();
    void BitBtnAceptarClick();
    void BitBtnCancelarClick();

protected:
    /// Escape and the window's close go through "&Cancelar".
    void reject() override;

private:
    void afterScroll();
    void beforePost(brisel::DataSet &ds);
    bool openThrough(const QString &provider);

    std::unique_ptr<brisel::report::Report> frxRptDesign;
    std::unique_ptr<brisel::report::DataSetSource> frxDBDtsGnEmpre;
    std::unique_ptr<brisel::report::DataSetSource> frxDBDtsDatos;
};
