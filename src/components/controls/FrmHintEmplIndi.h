#pragma once
// The legend of the employee-status icon: the four states with their pictures and a countdown, in a
// borderless tooltip-coloured window that closes itself after five seconds or at a click. It is shown
// modally through the dialog service by the icon that creates it; nothing else opens it. It is 212 x 103
// at the suite's usual font and grows with the font it is given, so every line and the countdown show
// whole. The icon hands over the pictures, so the legend does not depend on the icon.
#include <QDialog>
#include <QPixmap>
#include <QTimer>

#include <array>

class QLabel;

class TFrmHintEmplIndi : public QDialog {
    Q_OBJECT
public:
    /// Texts of the four lines, top to bottom (the second is written without accent, as the suite shows it).
    static const QStringList &lineTexts();
    /// "Ésta Ventana se Cerrará en: <seconds> Segs"
    static QString countdownText(int seconds);

    /// The picture beside each line, in the order of lineTexts().
    using LinePictures = std::array<QPixmap, 4>;

    explicit TFrmHintEmplIndi(const LinePictures &pictures, QWidget *owner = nullptr);
    ~TFrmHintEmplIndi() override;

    QLabel *LblMensaje() const { return m_lblMensaje; }
    /// The timer that closes the window; disabled until the icon starts it.
    QTimer *TimerCierre() { return &m_timerCierre; }
    /// The one-second timer of the countdown label; disabled until the icon starts it.
    QTimer *TimerLabel() { return &m_timerLabel; }
    qint16 countdown() const { return gSmSegs; }

    /// One second of the countdown: the label shows the seconds left, then the count goes down.
    void TimerLabelTimer();
    /// End of the five seconds.
    void TimerCierreTimer();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;
    void done(int result) override;

private:
    void stopTimers();
    void fitToText();

    QLabel *m_lblMensaje = nullptr;
    QTimer m_timerCierre;
    QTimer m_timerLabel;
    qint16 gSmSegs = 4;
};
