/*
 * Builds the wait window and keeps the unit's FrmEspera pointer in step with it. Showing the
 * window records the start time and starts the one-second timer, and each tick writes the elapsed
 * span through elapsedText. reject and closeEvent refuse to hide it, so only deleting the object
 * removes it. TFrmEsperaScope creates, registers and shows the window, then pumps events once; its
 * destructor deletes the window and restores whatever FrmEspera held before, so nested scopes
 * unwind in order.
 */
#include "components/controls/FrmEspera.h"

#include "platform/core/Clock.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

TFrmEspera *FrmEspera = nullptr;

TFrmEspera::TFrmEspera(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("FrmEspera"));
    setWindowTitle(QStringLiteral("Procesando"));
    // Minimise and maximise only: no system menu, so no close box.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowMinMaxButtonsHint);
    setFixedSize(267, 75);
    setWindowModality(Qt::ApplicationModal);

    Label1 = new QLabel(QStringLiteral("Exportando a Excel, espere un momento por favor."), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setAlignment(Qt::AlignCenter);
    LblTimeEllapsed = new QLabel(this);
    LblTimeEllapsed->setObjectName(QStringLiteral("LblTimeEllapsed"));
    LblTimeEllapsed->setAlignment(Qt::AlignCenter);
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setRange(0, 0); // marquee
    ProgressBar1->setTextVisible(false);
    ProgressBar1->setMaximumHeight(14);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 4, 6, 4);
    layout->setSpacing(2);
    layout->addWidget(Label1);
    layout->addWidget(LblTimeEllapsed);
    layout->addWidget(ProgressBar1);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(1000);
    connect(Timer1, &QTimer::timeout, this, &TFrmEspera::Timer1Timer);

    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

TFrmEspera::~TFrmEspera()
{
    // The global is cleared only when it points here, so deleting an unregistered window leaves
    // another window's registration alone.
    if (FrmEspera == this)
        FrmEspera = nullptr;
}

QString TFrmEspera::elapsedText(qint64 milliseconds)
{
    // Negative spans count as zero. Example: 3725000 ms gives 3725 s, shown as 1h:02m:05s
    // (3725/3600 = 1, 62 % 60 = 2, 3725 % 60 = 5).
    const qint64 seconds = qMax<qint64>(milliseconds, 0) / 1000;
    return QStringLiteral("%1h:%2m:%3s")
        .arg(seconds / 3600)
        .arg((seconds / 60) % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

void TFrmEspera::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // The clock restarts on every showing, so hiding and showing again counts from zero.
    gDtHorInic = brisel::now();
    Timer1->start();
}

void TFrmEspera::reject()
{
}

void TFrmEspera::closeEvent(QCloseEvent *event)
{
    event->ignore();
}

void TFrmEspera::Timer1Timer()
{
    // Before the first showing the start time is invalid and the label reads 0h:00m:00s.
    const qint64 ms = gDtHorInic.isValid() ? gDtHorInic.msecsTo(brisel::now()) : 0;
    LblTimeEllapsed->setText(elapsedText(ms));
    // repaint paints immediately instead of queueing an update.
    LblTimeEllapsed->repaint();
}

TFrmEsperaScope::TFrmEsperaScope(QObject *owner, const QString &text)
{
    // qobject_cast gives null when owner is not a widget, and the window then has no parent.
    m_window = new TFrmEspera(qobject_cast<QWidget *>(owner));
    m_previous = FrmEspera;
    FrmEspera = m_window;
    m_window->Label1->setText(text);
    m_window->show();
    // One pass of the event loop lets the window appear and paint before the caller's work begins.
    QCoreApplication::processEvents();
}

TFrmEsperaScope::~TFrmEsperaScope()
{
    // The QPointer reads null if the window was already deleted elsewhere, and deleting null does
    // nothing.
    delete m_window.data();
    FrmEspera = m_previous;
}
