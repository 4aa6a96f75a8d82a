/*
 * A progress window for batch runs over a counted set of items. A run calls Inicializar with the
 * count. For each item it calls NombreItemActual or EmpleadoActual to name the item and start its
 * timer, uses MensajeDelProceso and UltimoError as needed, and calls ItemActualTerminado when the
 * item is done. Finalizar ends the run. While m_work holds a value, closing only sets
 * FContinuarProceso to false instead of closing. The bar's color goes from green through yellow to
 * red with the share done, and turns blue at the end.
 */
#include "ancestors/framework/dialogs/FrmInfoP50.h"

#include "components/controls/FrmEspera.h"
#include "platform/core/Clock.h"
#include "platform/core/FormatSettings.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

// Cleared by the destructor of the window it points at. Nothing in this file sets it.
TFrmInfoP50 *FrmInfoP50 = nullptr;

namespace {

QLabel *label(const char *name, const QString &text, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(QString::fromLatin1(name));
    return l;
}

} // namespace

TFrmInfoP50::TFrmInfoP50(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("FrmInfoP50"));
    setWindowTitle(QStringLiteral("Información del Proceso"));
    // Only the title hint is requested among the customized hints, so no system menu or close
    // button is asked for. The fixed-size hint keeps the frame from being resized.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint);
    // Application modal: the rest of the program takes no input while the window is shown. The
    // window itself is kept current through the processEvents calls below.
    setWindowModality(Qt::ApplicationModal);

    PSuperior = new QWidget(this);
    PSuperior->setObjectName(QStringLiteral("PSuperior"));
    LMensaje = label("LMensaje", QStringLiteral("Mensaje del Proceso:"), PSuperior);
    LNombreItemActual = label("LNombreItemActual", QString(), PSuperior);
    LItemActual = label("LItemActual", QString(), PSuperior);
    LItemActual->setStyleSheet(QStringLiteral("color: navy;"));
    LMensajeDelProceso = label("LMensajeDelProceso", QString(), PSuperior);
    LUltimo = label("LUltimo", QStringLiteral("Ultimo Error:"), PSuperior);
    LUltimoError = label("LUltimoError", QString(), PSuperior);
    LUltimoError->setWordWrap(true);
    LErrores = label("LErrores", QStringLiteral("Número de errores producidos:"), PSuperior);
    LNumeroDeErroresProducidos = label("LNumeroDeErroresProducidos", QStringLiteral("0"), PSuperior);
    auto *top = new QGridLayout(PSuperior);
    top->addWidget(LMensaje, 0, 0);
    top->addWidget(LNombreItemActual, 0, 1);
    top->addWidget(LItemActual, 1, 1);
    top->addWidget(LMensajeDelProceso, 2, 0, 1, 2);
    top->addWidget(LUltimo, 3, 0);
    top->addWidget(LUltimoError, 3, 1);
    top->addWidget(LErrores, 4, 0);
    top->addWidget(LNumeroDeErroresProducidos, 4, 1);
    top->setColumnStretch(1, 1);

    GBTiempos = new QGroupBox(QStringLiteral(" Estadísticas "), this);
    GBTiempos->setObjectName(QStringLiteral("GBTiempos"));
    PSuperior1 = new QWidget(GBTiempos);
    PSuperior1->setObjectName(QStringLiteral("PSuperior1"));
    LUltimoT = label("LUltimoT", QStringLiteral("Ultimo tiempo Registrado:"), PSuperior1);
    LUltimoTiempo = label("LUltimoTiempo", QStringLiteral("00m:00s:00ms"), PSuperior1);
    LTmpTrn = label("LTmpTrn", QStringLiteral("Tiempo Transcurrido:"), PSuperior1);
    LTiempoTranscurrido = label("LTiempoTranscurrido", QStringLiteral("0h:00m:00s"), PSuperior1);
    auto *times = new QGridLayout(PSuperior1);
    times->addWidget(LUltimoT, 0, 0);
    times->addWidget(LUltimoTiempo, 0, 1);
    times->addWidget(LTmpTrn, 1, 0);
    times->addWidget(LTiempoTranscurrido, 1, 1);
    PInferior1 = new QWidget(GBTiempos);
    PInferior1->setObjectName(QStringLiteral("PInferior1"));
    GBarraDeAvance = new QProgressBar(PInferior1);
    GBarraDeAvance->setObjectName(QStringLiteral("GBarraDeAvance"));
    // A range of 0..1 until Inicializar sets the maximum from the item count.
    GBarraDeAvance->setRange(0, 1);
    GBarraDeAvance->setValue(0);
    auto *barLayout = new QVBoxLayout(PInferior1);
    barLayout->addWidget(GBarraDeAvance);
    auto *group = new QVBoxLayout(GBTiempos);
    group->addWidget(PSuperior1);
    group->addWidget(PInferior1);

    PInferior = new QWidget(this);
    PInferior->setObjectName(QStringLiteral("PInferior"));
    BDetenerProceso = new QPushButton(QStringLiteral("Detener Proceso"), PInferior);
    BDetenerProceso->setObjectName(QStringLiteral("BDetenerProceso"));
    BSalir = new QPushButton(QStringLiteral("&Salir"), PInferior);
    BSalir->setObjectName(QStringLiteral("BSalir"));
    SBVerDetalles = new QToolButton(PInferior);
    SBVerDetalles->setObjectName(QStringLiteral("SBVerDetalles"));
    SBVerDetalles->setText(QStringLiteral("Detalles"));
    auto *bottom = new QHBoxLayout(PInferior);
    bottom->addWidget(SBVerDetalles);
    bottom->addStretch();
    bottom->addWidget(BDetenerProceso);
    bottom->addWidget(BSalir);

    auto *layout = new QVBoxLayout(this);
    layout->setSizeConstraint(QLayout::SetFixedSize); // single border: the size follows the details
    layout->addWidget(PSuperior);
    layout->addWidget(GBTiempos);
    layout->addWidget(PInferior);

    connect(BDetenerProceso, &QPushButton::clicked, this, &TFrmInfoP50::BDetenerProcesoClick);
    connect(BSalir, &QPushButton::clicked, this, &TFrmInfoP50::BSalirClick);
    connect(SBVerDetalles, &QToolButton::clicked, this, &TFrmInfoP50::SBVerDetallesClick);

    // Starts green, the color of nothing done.
    setBarColor(QColor(0, 255, 0));
    // Centered by the size hint, since the window has no laid-out size yet in the constructor.
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - QPoint(sizeHint().width() / 2, sizeHint().height() / 2));
}

TFrmInfoP50::~TFrmInfoP50()
{
    if (FrmInfoP50 == this)
        FrmInfoP50 = nullptr;
}

// Example: 0 gives (0,255,0) and 0.5 gives (255,255,0). 0.25 gives red floor(127.5)=127 and green
// 382, capped at 255. 1 gives (255,0,0).
QColor TFrmInfoP50::progressColor(double done)
{
    const double r = std::clamp(done, 0.0, 1.0);
    // Whole parts of 510 r and 510 (1 - r): green at the start, yellow half-way, red at the end,
    // also for runs of one item.
    const int red = std::min(255, int(std::floor(510.0 * r + 1e-9)));
    const int green = std::min(255, int(std::floor(510.0 * (1.0 - r) + 1e-9)));
    return QColor(red, green, 0);
}

void TFrmInfoP50::setBarColor(const QColor &color)
{
    m_barColor = color;
    // The color reaches the bar through a style sheet on its chunk. m_barColor keeps the last
    // color set.
    GBarraDeAvance->setStyleSheet(QStringLiteral("QProgressBar::chunk { background-color: %1; }").arg(color.name()));
}

// m_position keeps the unclamped value, so counting past the item count goes on while the bar
// shows it clamped to its range. Example: 3 of 4 gives 0.75 done, so red 255 and green
// floor(127.5)=127.
void TFrmInfoP50::setBarPosition(int position)
{
    m_position = position;
    GBarraDeAvance->setValue(std::clamp(position, GBarraDeAvance->minimum(), GBarraDeAvance->maximum()));
    double done = 0;
    if (FItemsAProcesar > 0)
        done = double(position) / double(FItemsAProcesar);
    else
        done = position > 0 ? 1.0 : 0.0; // a run of no items has nothing left to do
    setBarColor(progressColor(done));
}

void TFrmInfoP50::SetItemActual(int value)
{
    FItemActual = value;
    // Example: item 3 of 10 reads "3 de 10".
    LItemActual->setText(QString::number(value) + QStringLiteral(" de ") + QString::number(FItemsAProcesar));
}

void TFrmInfoP50::SetNumeroDeErroresProducidos(int value)
{
    FNumeroDeErroresProducidos = value;
    LNumeroDeErroresProducidos->setText(QString::number(value));
}

// Negative counts become 0, and the bar's maximum is at least 1, so an empty run still has a
// range. Without pResetAll the error count, last error, times, buttons and stop flag carry over
// from the previous call.
void TFrmInfoP50::Inicializar(int pCantidadDeRegistros, bool pResetAll)
{
    // Runs before the new count is set. It can record the run's start time when none is set yet.
    // With pResetAll that flag is cleared just below, so the run's clock starts at the first item
    // named afterwards.
    NombreItemActual(QString());
    FItemsAProcesar = std::max(pCantidadDeRegistros, 0);
    SetItemActual(0);
    if (pResetAll) {
        SetNumeroDeErroresProducidos(0);
        LUltimoError->clear();
        LUltimoTiempo->setText(QStringLiteral("00m:00s:00ms"));
        LTiempoTranscurrido->setText(QStringLiteral("0h:00m:00s"));
        BSalir->setEnabled(false);
        BDetenerProceso->setEnabled(true);
        FHoraDeInicioTransAsignada = false;
        FContinuarProceso = true;
    }
    LMensajeDelProceso->clear();
    GBarraDeAvance->setRange(0, std::max(FItemsAProcesar, 1));
    setBarPosition(0);
    // Created once per run and kept until Finalizar or Salir. While it holds a value, reject and
    // closeEvent refuse to close the window.
    if (!m_work)
        m_work.emplace();
    // processEvents lets the window paint before the caller's work goes on holding the event loop.
    show();
    QCoreApplication::processEvents();
}

// Without a position, the item named is taken to be the one after the current one.
void TFrmInfoP50::NombreItemActual(const QString &Value)
{
    NombreItemActual(Value, FItemActual + 1);
}

// The first item named in a run fixes the run's start. Every call restarts the item timer that
// ShowUltimoTiempo reads.
void TFrmInfoP50::NombreItemActual(const QString &Value, int pInRegActu)
{
    LNombreItemActual->setText(Value);
    SetItemActual(pInRegActu);
    const QDateTime now = brisel::now();
    if (!FHoraDeInicioTransAsignada) {
        FHoraDeInicioTrans = now;
        FHoraDeInicioTransAsignada = true;
    }
    FHoraDeInicioItem = now;
    QCoreApplication::processEvents();
}

void TFrmInfoP50::EmpleadoActual(double pIdentificacion, const QString &pNombre)
{
    EmpleadoActual(pIdentificacion, pNombre, FItemActual + 1);
}

void TFrmInfoP50::EmpleadoActual(double pIdentificacion, const QString &pNombre, int pInRegActu)
{
    // The identification is formatted with the pattern "0", then three spaces and the name.
    NombreItemActual(brisel::FormatFloat(QStringLiteral("0"), pIdentificacion) + QStringLiteral("   ") + pNombre, pInRegActu);
}

void TFrmInfoP50::MensajeDelProceso(const QString &Value)
{
    // Once a stop is requested, messages are ignored, so "DETENIENDO EL PROCESO..." stays shown.
    if (FContinuarProceso)
        LMensajeDelProceso->setText(Value);
}

void TFrmInfoP50::UltimoError(const QString &Value)
{
    // An empty text clears the last error without counting one.
    if (Value.isEmpty()) {
        LUltimoError->clear();
        return;
    }
    // Prefixes the current item's name and adds one to the error count.
    LUltimoError->setText(LNombreItemActual->text() + QStringLiteral(": ") + Value);
    SetNumeroDeErroresProducidos(FNumeroDeErroresProducidos + 1);
}

void TFrmInfoP50::ShowUltimoTiempo()
{
    // Negative spans show as 0. Example: 75250 ms reads "1m:15s:250ms". Minutes wrap at 60 and
    // fields are not zero-padded.
    const qint64 ms = FHoraDeInicioItem.isValid() ? std::max<qint64>(FHoraDeInicioItem.msecsTo(brisel::now()), 0) : 0;
    LUltimoTiempo->setText(QStringLiteral("%1m:%2s:%3ms").arg((ms / 60000) % 60).arg((ms / 1000) % 60).arg(ms % 1000));
}

void TFrmInfoP50::ShowTiempoTranscurrido()
{
    const qint64 ms = FHoraDeInicioTrans.isValid() ? FHoraDeInicioTrans.msecsTo(brisel::now()) : 0;
    LTiempoTranscurrido->setText(TFrmEspera::elapsedText(ms));
}

// Steps the bar one past its last position, whatever item number was named last.
void TFrmInfoP50::ItemActualTerminado()
{
    ShowUltimoTiempo();
    ShowTiempoTranscurrido();
    setBarPosition(m_position + 1);
}

void TFrmInfoP50::EmpleadoActualTerminado()
{
    ItemActualTerminado();
}

// Sets the bar to the given position instead of stepping it.
void TFrmInfoP50::EmpleadoActualTerminado(int pInRegActu)
{
    ShowUltimoTiempo();
    ShowTiempoTranscurrido();
    setBarPosition(pInRegActu);
}

// The bar turns blue whatever its share. m_work is released, so the window can now be closed.
void TFrmInfoP50::Finalizar()
{
    ShowTiempoTranscurrido();
    LMensajeDelProceso->setText(QStringLiteral("PROCESO TERMINADO"));
    BSalir->setEnabled(true);
    BDetenerProceso->setEnabled(false);
    setBarColor(QColor(0, 0, 255));
    m_work.reset();
}

// The message goes first because MensajeDelProceso ignores messages once the flag is false.
void TFrmInfoP50::BDetenerProcesoClick()
{
    MensajeDelProceso(QStringLiteral("DETENIENDO EL PROCESO..."));
    FContinuarProceso = false;
}

// Releases m_work first, so closeEvent lets the window close even when Finalizar was never called.
void TFrmInfoP50::BSalirClick()
{
    m_work.reset();
    close();
}

// Escape and close requests end up here. During a run they only request a stop, if the stop button
// is enabled, and the window stays open. Otherwise the dialog rejects normally.
void TFrmInfoP50::reject()
{
    if (m_work) {
        if (BDetenerProceso->isEnabled())
            BDetenerProcesoClick();
        return;
    }
    QDialog::reject();
}

void TFrmInfoP50::closeEvent(QCloseEvent *event)
{
    // During a run the close is refused and turned into a stop request.
    if (m_work) {
        event->ignore();
        reject();
        return;
    }
    QDialog::closeEvent(event);
}

void TFrmInfoP50::SBVerDetallesClick()
{
    // Toggles the message and time panels. The fixed-size layout then resizes the window to fit.
    FVerDetalles = !FVerDetalles;
    PSuperior->setVisible(FVerDetalles);
    PSuperior1->setVisible(FVerDetalles);
}
