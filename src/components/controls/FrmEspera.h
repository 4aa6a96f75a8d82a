#pragma once
// The wait window of the long exports: a message, a marquee bar and the time since it was shown,
// ticking every second. Shown without a loop of its own but application-modal, so that while the
// export pumps the message loop the window paints and no input reaches the screen behind it.
// Without a close box, and neither Escape nor a close request hides it: the export that shows it
// frees it.
#include <QDateTime>
#include "platform/core/LongWork.h"

#include <QDialog>
#include <QPointer>

class QLabel;
class QProgressBar;
class QTimer;

class TFrmEspera : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY(TFrmEspera)

public:
    explicit TFrmEspera(QWidget *owner = nullptr);
    ~TFrmEspera() override;

    QLabel *Label1 = nullptr;
    QLabel *LblTimeEllapsed = nullptr;
    QProgressBar *ProgressBar1 = nullptr;
    QTimer *Timer1 = nullptr;

    /// A span of time as the suite shows it: hours without padding, minutes and seconds in two
    /// digits ("0h:02m:05s").
    static QString elapsedText(qint64 milliseconds);

public slots:
    /// One tick of the timer: shows the time since the window was shown.
    void Timer1Timer();

    /// Escape: nothing (the export cannot be stopped and the window must stay).
    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    QDateTime gDtHorInic;
};

/// The unit's instance variable, filled and freed by the exports.
extern TFrmEspera *FrmEspera;

/// One export's wait window: made with `owner` (when it is a widget), its label set to `text`, shown
/// and held in FrmEspera for the life of the scope, then freed. The scope is a long walk (LongWork.h).
class TFrmEsperaScope {
public:
    TFrmEsperaScope(QObject *owner, const QString &text);
    ~TFrmEsperaScope();
    Q_DISABLE_COPY(TFrmEsperaScope)

private:
    brisel::LongWorkScope m_work;
    QPointer<TFrmEspera> m_window;
    TFrmEspera *m_previous = nullptr;
};
