#pragma once
// Deleting stored user reports of a program: the user marks one or more rows of the list and
// confirms. One instance serves one use; the connection is not owned.
#include <QDialog>
#include <QString>

class QLabel;
class QPushButton;
class SClientDataSet;
class TBriselDBgrid;

namespace brisel {
class DataSource;
class RemoteConnection;
} // namespace brisel

class TFrmEliminarDRepo : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY(TFrmEliminarDRepo)

public:
    explicit TFrmEliminarDRepo(QWidget *owner = nullptr);
    ~TFrmEliminarDRepo() override;

    /// Lists the program's reports, shows the form modally and tells whether any were deleted. The
    /// user code and the password are accepted for the callers and not used: the password is never
    /// kept, logged or shown.
    void EliminarReporteDinamico(brisel::RemoteConnection *pDCServidor, qint16 pSmCodiEmpr, const QString &pStNombProg,
                                 const QString &pStCodiUsua, const QString &pStPassWord, const QString &pNombreForma,
                                 const QString &pStTituloForma, bool &pBoEliminoReporte);

    /// Record numbers of the rows shown as chosen (the marked ones and the current one), in order.
    QList<int> selectedRecords() const;

    TBriselDBgrid *DBGrdDRepo = nullptr;
    QPushButton *BitBtnAceptar = nullptr;
    QPushButton *BitBtnCancelar = nullptr;
    QLabel *LblSeleccione = nullptr;
    SClientDataSet *QrDRepo = nullptr;
    brisel::DataSource *DsDRepo = nullptr;

    QString gStForma;
    QString gStTituloForma;
    qint16 gSmCodiEmpr = 0;
    bool gBoEliminoReporte = false;
    QString gStNombProg;

public slots:
    /// "&Aceptar" and a double click: nothing without a marked row; otherwise asks and deletes them.
    void BitBtnAceptarClick();
};
