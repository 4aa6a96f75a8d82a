#pragma once
// The progress window of long loops over a list of items (records, employees): the current item, its
// number out of the total, a bar going from green through yellow to red, the last error and the
// error count, the time of the last item and of the whole run, a stop button and a details toggle.
// Stopping is cooperative: the window only clears ContinuarProceso, which the caller's loop reads.
// The window never closes itself; the caller frees it. Times are whole milliseconds of the
// platform clock.
// From Inicializar to Finalizar the run is a long walk (LongWork.h): the window is application-modal,
// so the screen behind it takes no input while it still paints and offers its stop button; Escape
// and a close request ask to stop, as the stop button does, and never hide a running window.
#include "platform/core/LongWork.h"

#include <QColor>
#include <QDateTime>
#include <QDialog>
#include <optional>

class QGroupBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QToolButton;
class QWidget;

class TFrmInfoP50 : public QDialog {
    Q_OBJECT
    Q_PROPERTY(bool ContinuarProceso READ ContinuarProceso)
    Q_DISABLE_COPY(TFrmInfoP50)

public:
    explicit TFrmInfoP50(QWidget *owner = nullptr);
    ~TFrmInfoP50() override;

    /// Prepares a run of `pCantidadDeRegistros` items and shows the window; `pResetAll` also clears
    /// the errors and times and lets the process go on again.
    void Inicializar(int pCantidadDeRegistros, bool pResetAll);
    /// Starts the next item (or item `pInRegActu`), showing `Value`.
    void NombreItemActual(const QString &Value);
    void NombreItemActual(const QString &Value, int pInRegActu);
    /// Starts an item named after an employee: the identification without decimals, three blanks,
    /// the name.
    void EmpleadoActual(double pIdentificacion, const QString &pNombre);
    void EmpleadoActual(double pIdentificacion, const QString &pNombre, int pInRegActu);
    /// The process message; shown only while the process goes on.
    void MensajeDelProceso(const QString &Value);
    /// Records an error of the current item (an empty text clears the label).
    void UltimoError(const QString &Value);
    /// The current item is finished: times shown, bar one further (or at `pInRegActu`).
    void ItemActualTerminado();
    void EmpleadoActualTerminado();
    void EmpleadoActualTerminado(int pInRegActu);
    /// The run is over.
    void Finalizar();

    bool ContinuarProceso() const { return FContinuarProceso; }
    int ItemActual() const { return FItemActual; }
    int NumeroDeErroresProducidos() const { return FNumeroDeErroresProducidos; }
    bool VerDetalles() const { return FVerDetalles; }
    /// The bar's colour now.
    QColor barColor() const { return m_barColor; }

    QWidget *PSuperior = nullptr;
    QLabel *LMensaje = nullptr;
    QLabel *LNombreItemActual = nullptr;
    QLabel *LItemActual = nullptr;
    QLabel *LMensajeDelProceso = nullptr;
    QLabel *LUltimo = nullptr;
    QLabel *LUltimoError = nullptr;
    QLabel *LErrores = nullptr;
    QLabel *LNumeroDeErroresProducidos = nullptr;
    QGroupBox *GBTiempos = nullptr;
    QWidget *PSuperior1 = nullptr;
    QLabel *LUltimoT = nullptr;
    QLabel *LUltimoTiempo = nullptr;
    QLabel *LTmpTrn = nullptr;
    QLabel *LTiempoTranscurrido = nullptr;
    QWidget *PInferior1 = nullptr;
    QProgressBar *GBarraDeAvance = nullptr;
    QWidget *PInferior = nullptr;
    QPushButton *BDetenerProceso = nullptr;
    QPushButton *BSalir = nullptr;
    QToolButton *SBVerDetalles = nullptr;

    /// The bar's colour for a share `done` (0 to 1) of the items: red grows over the first half, green
    /// falls over the second.
    static QColor progressColor(double done);

    /// Escape: while the run goes on, what the stop button does; once it is over, what "&Salir" does.
    void reject() override;

public slots:
    void BDetenerProcesoClick();
    void BSalirClick();
    void SBVerDetallesClick();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void SetItemActual(int value);
    void SetNumeroDeErroresProducidos(int value);
    void ShowUltimoTiempo();
    void ShowTiempoTranscurrido();
    void setBarPosition(int position);
    void setBarColor(const QColor &color);

    bool FContinuarProceso = true;
    int FItemActual = 0;
    int FItemsAProcesar = 0;
    bool FHoraDeInicioTransAsignada = false;
    QDateTime FHoraDeInicioTrans;
    QDateTime FHoraDeInicioItem;
    int FNumeroDeErroresProducidos = 0;
    bool FVerDetalles = true;
    int m_position = 0;
    QColor m_barColor;
    std::optional<brisel::LongWorkScope> m_work; ///< held from Inicializar to Finalizar
};

/// The unit's instance variable (set by whoever shows the window that way).
extern TFrmInfoP50 *FrmInfoP50;
