#include "components/controls/FrmHintEmplIndi.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QLabel>

const QStringList &TFrmHintEmplIndi::lineTexts()
{
    static const QStringList texts{
        QStringLiteral("Posee al menos un contrato activo."),
        QStringLiteral("No posee ningun contrato activo."),
        QStringLiteral("Con un ausentismo a la fecha actual."),
        QStringLiteral("No posee contrato."),
    };
    return texts;
}

QString TFrmHintEmplIndi::countdownText(int seconds)
{
    return QStringLiteral("Ésta Ventana se Cerrará en: ") + QString::number(seconds) + QStringLiteral(" Segs");
}

TFrmHintEmplIndi::TFrmHintEmplIndi(const LinePictures &pictures, QWidget *owner)
    : QDialog(owner, Qt::Dialog | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("FrmHintEmplIndi"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, pal.color(QPalette::ToolTipBase));
    pal.setColor(QPalette::WindowText, pal.color(QPalette::ToolTipText));
    setPalette(pal);

    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(6, 4, 6, 4);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(2);
    for (int i = 0; i < 4; ++i) {
        auto *image = new QLabel(this);
        image->setObjectName(QStringLiteral("Image%1").arg(i + 1));
        image->setPixmap(pictures[i]);
        image->setFixedSize(16, 16);
        auto *label = new QLabel(lineTexts().at(i), this);
        label->setObjectName(QStringLiteral("Label%1").arg(i + 1));
        grid->addWidget(image, i, 0);
        grid->addWidget(label, i, 1);
    }
    m_lblMensaje = new QLabel(countdownText(5), this);
    m_lblMensaje->setObjectName(QStringLiteral("LblMensaje"));
    m_lblMensaje->setEnabled(false);
    grid->addWidget(m_lblMensaje, 4, 0, 1, 2);

    // Both timers wait for the icon to set their intervals and start them.
    m_timerCierre.setObjectName(QStringLiteral("TimerCierre"));
    m_timerLabel.setObjectName(QStringLiteral("TimerLabel"));
    connect(&m_timerCierre, &QTimer::timeout, this, &TFrmHintEmplIndi::TimerCierreTimer);
    connect(&m_timerLabel, &QTimer::timeout, this, &TFrmHintEmplIndi::TimerLabelTimer);
    gSmSegs = 4;
    fitToText();
}

TFrmHintEmplIndi::~TFrmHintEmplIndi() = default;

void TFrmHintEmplIndi::TimerLabelTimer()
{
    // The label reads 5 when the window opens; the ticks then show 4, 3, 2 and 1.
    m_lblMensaje->setText(countdownText(gSmSegs));
    --gSmSegs;
}

void TFrmHintEmplIndi::TimerCierreTimer()
{
    close();
}

void TFrmHintEmplIndi::mousePressEvent(QMouseEvent *event)
{
    // The pictures and labels leave their clicks to the window, so any click lands here.
    QDialog::mousePressEvent(event);
    close();
}

void TFrmHintEmplIndi::closeEvent(QCloseEvent *event)
{
    stopTimers();
    QDialog::closeEvent(event);
}

void TFrmHintEmplIndi::done(int result)
{
    stopTimers();
    QDialog::done(result);
}

void TFrmHintEmplIndi::changeEvent(QEvent *event)
{
    QDialog::changeEvent(event);
    // The labels have taken the new font by now; the window follows them.
    if (m_lblMensaje && (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange))
        fitToText();
}

void TFrmHintEmplIndi::fitToText()
{
    // The countdown keeps the width of its widest second, so the window does not change as it ticks.
    const QFontMetrics fm = m_lblMensaje->fontMetrics();
    int widest = 0;
    for (int seconds = 1; seconds <= 5; ++seconds)
        widest = qMax(widest, fm.horizontalAdvance(countdownText(seconds)));
    m_lblMensaje->setMinimumWidth(widest + 2 * m_lblMensaje->margin());
    layout()->invalidate();
    setFixedSize(sizeHint().expandedTo(QSize(212, 103)));
}

void TFrmHintEmplIndi::stopTimers()
{
    m_timerCierre.stop();
    m_timerLabel.stop();
}
