// The progress window: colours along a run, stopping, item texts, times and runs of 0 and 1 items.
#include "ancestors/framework/dialogs/FrmInfoP50.h"
#include "platform/core/Clock.h"
#include "platform/core/LongWork.h"

#include <QLabel>
#include <QApplication>
#include <QCloseEvent>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

// Replaces the shared clock with a fixed instant that the test moves by hand, so the time labels
// come out exact. The destructor resets the clock with an empty function at scope exit, and it
// still runs after a failed assertion.
struct ClockGuard {
    QDateTime t{QDate(2026, 3, 1), QTime(9, 0)};
    ClockGuard() { brisel::setClock([this] { return t; }); }
    ~ClockGuard() { brisel::setClock({}); }
    // Moves the fixed time forward, and the window reads the new time on its next update. For
    // example, advance(62050) before EmpleadoActualTerminado gives "1m:2s:50ms".
    void advance(qint64 ms) { t = t.addMSecs(ms); }
};

QColor rgb(int r, int g, int b)
{
    return QColor(r, g, b);
}

} // namespace

TEST(ProgressWindow, TheBarGoesFromGreenThroughYellowToRedThenBlue)
{
    TFrmInfoP50 w;
    w.Inicializar(4, true);
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(w.barColor(), rgb(0, 255, 0));
    // With 4 items, each finished item adds a quarter to the share. The expected colours raise red
    // by about 510 per unit of share up to 255 at one half, then lower green the same way. So a
    // share of 0.25 gives red 127 (127.5 cut down), and 0.75 gives green 127.
    const QColor after[] = {rgb(127, 255, 0), rgb(255, 255, 0), rgb(255, 127, 0), rgb(255, 0, 0)};
    for (int i = 0; i < 4; ++i) {
        w.NombreItemActual(QStringLiteral("item %1").arg(i + 1));
        EXPECT_EQ(w.LItemActual->text(), QStringLiteral("%1 de 4").arg(i + 1));
        w.ItemActualTerminado();
        EXPECT_EQ(w.barColor(), after[i]) << "after item " << i + 1;
    }
    w.Finalizar();
    EXPECT_EQ(w.barColor(), rgb(0, 0, 255));
    EXPECT_EQ(w.LMensajeDelProceso->text(), "PROCESO TERMINADO");
    EXPECT_TRUE(w.BSalir->isEnabled());
    EXPECT_FALSE(w.BDetenerProceso->isEnabled());
}

TEST(ProgressWindow, RunsOfNoItemsAndOfOneItem)
{
    TFrmInfoP50 w;
    w.Inicializar(0, true);
    EXPECT_EQ(w.barColor(), rgb(0, 255, 0));
    w.Finalizar();
    EXPECT_EQ(w.barColor(), rgb(0, 0, 255));

    w.Inicializar(1, true);
    EXPECT_EQ(w.barColor(), rgb(0, 255, 0));
    w.NombreItemActual("solo");
    w.ItemActualTerminado();
    // A run of one item goes straight from share 0 to share 1, which must land on pure red.
    EXPECT_EQ(w.barColor(), rgb(255, 0, 0)); // red, not black

    // The colour rule itself, for shares between the marks.
    EXPECT_EQ(TFrmInfoP50::progressColor(0.1), rgb(51, 255, 0));
    // A share of 0.1 gives red 51 (0.1 × 510) with full green, and 0.9 gives green 51 ((1 − 0.9) ×
    // 510) with full red. A share past 1, such as 2.0, stays at pure red.
    EXPECT_EQ(TFrmInfoP50::progressColor(0.9), rgb(255, 51, 0));
    EXPECT_EQ(TFrmInfoP50::progressColor(2.0), rgb(255, 0, 0));
}

TEST(ProgressWindow, StoppingEndsTheCallersLoopAfterTheCurrentItem)
{
    TFrmInfoP50 w;
    w.Inicializar(10, true);
    int done = 0;
    // ContinuarProceso is checked before each item. So a stop pressed during item 3 lets that item
    // finish and ends the loop before item 4, which leaves done at 3.
    for (int i = 1; i <= 10 && w.ContinuarProceso(); ++i) {
        w.NombreItemActual(QStringLiteral("registro %1").arg(i));
        if (i == 3)
            w.BDetenerProceso->click();
        w.MensajeDelProceso("trabajando");
        w.ItemActualTerminado();
        ++done;
    }
    EXPECT_EQ(done, 3);
    EXPECT_FALSE(w.ContinuarProceso());
    // The stop message stays on screen even though MensajeDelProceso was called after the click.
    EXPECT_EQ(w.LMensajeDelProceso->text(), "DETENIENDO EL PROCESO..."); // later messages are not shown
    // A new run with a reset lets the process go on again.
    w.Inicializar(2, true);
    EXPECT_TRUE(w.ContinuarProceso());
    EXPECT_FALSE(w.BSalir->isEnabled());
}

TEST(ProgressWindow, WhileRunningItHoldsTheScreenAndEscapeAsksToStop)
{
    TFrmInfoP50 w;
    w.Inicializar(10, true);
    EXPECT_EQ(w.windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(QApplication::activeModalWidget(), &w);
    // Inicializar marks long work as running for the whole application. Finalizar and the
    // destructor each clear that mark, as the checks below show.
    EXPECT_TRUE(brisel::longWorkRunning());
    w.NombreItemActual("registro 1");
    // Escape and a close request stop the run as the stop button does, and the window stays.
    QTest::keyClick(&w, Qt::Key_Escape);
    EXPECT_TRUE(w.isVisible());
    EXPECT_FALSE(w.ContinuarProceso());
    EXPECT_EQ(w.LMensajeDelProceso->text(), "DETENIENDO EL PROCESO...");
    // close() returns false because a close request is refused while the run is still active.
    EXPECT_FALSE(w.close());
    EXPECT_TRUE(w.isVisible());
    // Once the run is over the screen is free again, and Escape leaves as "&Salir" does.
    w.Finalizar();
    EXPECT_FALSE(brisel::longWorkRunning());
    QTest::keyClick(&w, Qt::Key_Escape);
    EXPECT_FALSE(w.isVisible());
    // A window freed in the middle of a run frees the screen too.
    {
        TFrmInfoP50 other;
        other.Inicializar(3, true);
        EXPECT_TRUE(brisel::longWorkRunning());
    }
    EXPECT_FALSE(brisel::longWorkRunning());
}

TEST(ProgressWindow, EmployeesErrorsAndTimes)
{
    ClockGuard clock;
    TFrmInfoP50 w;
    w.Inicializar(5, true);
    // Before any item ends, the last-time label is padded with zeros; the values shown after 62050
    // ms are not padded.
    EXPECT_EQ(w.LUltimoTiempo->text(), "00m:00s:00ms");
    EXPECT_EQ(w.LTiempoTranscurrido->text(), "0h:00m:00s");
    w.EmpleadoActual(12345678.6, "ANA");
    // The employee number 12345678.6 is shown rounded to 12345679, then three spaces, then the
    // name.
    EXPECT_EQ(w.LNombreItemActual->text(), "12345679   ANA");
    w.UltimoError("sin contrato");
    // The error text is prefixed with the current employee label and a colon, and the error
    // counter rises to 1.
    EXPECT_EQ(w.LUltimoError->text(), "12345679   ANA: sin contrato");
    EXPECT_EQ(w.LNumeroDeErroresProducidos->text(), "1");
    clock.advance(62050);
    w.EmpleadoActualTerminado();
    EXPECT_EQ(w.LUltimoTiempo->text(), "1m:2s:50ms");
    EXPECT_EQ(w.LTiempoTranscurrido->text(), "0h:01m:02s");
    w.EmpleadoActual(80000001, "LUIS", 4);
    EXPECT_EQ(w.LItemActual->text(), "4 de 5");
    clock.advance(3600000);
    // One more hour on top of the earlier 62050 ms gives an elapsed time of "1h:01m:02s".
    w.EmpleadoActualTerminado(4);
    EXPECT_EQ(w.LTiempoTranscurrido->text(), "1h:01m:02s");
    // An empty error clears the label but leaves the error count at 1.
    w.UltimoError(QString());
    EXPECT_TRUE(w.LUltimoError->text().isEmpty());
    EXPECT_EQ(w.NumeroDeErroresProducidos(), 1);
}

TEST(ProgressWindow, TheDetailsToggleHidesAndShowsThePanels)
{
    TFrmInfoP50 w;
    w.Inicializar(1, true);
    EXPECT_TRUE(w.VerDetalles());
    // The toggle flips VerDetalles and hides both upper panels; a second click shows them again.
    w.SBVerDetalles->click();
    EXPECT_FALSE(w.VerDetalles());
    EXPECT_FALSE(w.PSuperior->isVisible());
    EXPECT_FALSE(w.PSuperior1->isVisible());
    w.SBVerDetalles->click();
    EXPECT_TRUE(w.PSuperior->isVisible());
    EXPECT_TRUE(w.PSuperior1->isVisible());
}
