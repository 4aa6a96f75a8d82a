/*
 * Checks the dialog layer through a scripted service from the test support. It answers message
 * boxes, modal dialogs and input queries from queues and records each one shown. The scripted
 * service is in force for its lifetime and then puts back the service before it, so instances
 * nest. Once a queue is empty, it falls back to the first button of the set, Accepted for a modal,
 * and false for an input query. The last test swaps in the real boxes to measure how wide they are
 * drawn.
 */
#include "platform/core/Dialogs.h"
#include "support/Support.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>
#include <gtest/gtest.h>

using namespace brisel;

TEST(ScriptedDialogs, AnswersFromTheScriptInOrderAndRecordsWhatWasShown)
{
    // The application title becomes the caption of any box shown without one.
    setApplicationTitle("Nómina de prueba");
    test::ScriptedDialogs dlg;
    // Answers are taken in order, one per box.
    dlg.answers = {DialogResult::No, DialogResult::Cancel};

    EXPECT_EQ(MessageBox("¿Desea grabar?", {}, MB_YESNO | MB_ICONQUESTION), DialogResult::No);
    EXPECT_EQ(MessageDlg("¿Continuar?", DialogType::Confirmation, BtnYes | BtnNo | BtnCancel), DialogResult::Cancel);
    // Script used up: the first button of the set.
    EXPECT_EQ(MessageBox("¿Borrar?", "Borrado", MB_YESNO), DialogResult::Yes);
    // Retry is the first button of MB_RETRYCANCEL.
    EXPECT_EQ(MessageBox("Aviso", {}, MB_RETRYCANCEL), DialogResult::Retry);
    EXPECT_EQ(MessageDlg("Error grave", DialogType::Error, BtnOk), DialogResult::Ok);
    // ShowMessage is recorded too, making six entries.
    ShowMessage("Proceso terminado");

    ASSERT_EQ(dlg.shown.size(), 6);
    EXPECT_EQ(dlg.texts(), (QStringList{"¿Desea grabar?", "¿Continuar?", "¿Borrar?", "Aviso", "Error grave", "Proceso terminado"}));
    EXPECT_EQ(dlg.shown[0].kind, "messageBox");
    // The box shown with an empty caption was given the application title.
    EXPECT_EQ(dlg.shown[0].caption, "Nómina de prueba");
    EXPECT_EQ(dlg.shown[0].flags, unsigned(MB_YESNO | MB_ICONQUESTION));
    EXPECT_EQ(dlg.shown[1].kind, "messageDlg");
    EXPECT_EQ(dlg.shown[1].type, DialogType::Confirmation);
    EXPECT_EQ(dlg.shown[2].caption, "Borrado");
    EXPECT_EQ(dlg.shown[4].type, DialogType::Error);
    EXPECT_EQ(dlg.shown[5].kind, "showMessage");
    // Reset so the title does not leak into later tests.
    setApplicationTitle({});
}

TEST(ScriptedDialogs, ModalDialogsAndInputQueries)
{
    test::ScriptedDialogs dlg;
    QDialog dialog;
    dialog.setObjectName("DlgFiltro");
    dialog.setWindowTitle("Filtro");
    QDialog *seen = nullptr;
    // Handlers are used one per execModal call. This one notes the dialog it was given and rejects
    // it.
    dlg.modalHandlers.push_back([&](QDialog *d) { seen = d; return int(QDialog::Rejected); });

    EXPECT_EQ(dialogs().execModal(&dialog), int(QDialog::Rejected));
    EXPECT_EQ(seen, &dialog);
    // The handler's return value is also stored as the dialog's result.
    EXPECT_EQ(dialog.result(), int(QDialog::Rejected));
    EXPECT_EQ(dialogs().execModal(&dialog), int(QDialog::Accepted)); // no handler left
    EXPECT_EQ(dlg.shown[0].kind, "modal");
    // The class name and the object name are joined with a slash.
    EXPECT_EQ(dlg.shown[0].dialogClass, "QDialog/DlgFiltro");

    dlg.inputs = {"1234"};
    QString value = "old";
    // With an input queued, the query succeeds and overwrites value.
    EXPECT_TRUE(dialogs().inputQuery("Clave", "Digite la clave", value));
    EXPECT_EQ(value, "1234");
    // With none left, it returns false and leaves value as it was.
    EXPECT_FALSE(dialogs().inputQuery("Clave", "Digite la clave", value));
    EXPECT_EQ(value, "1234");
}

TEST(ScriptedDialogs, PutsThePreviousServiceBack)
{
    test::ScriptedDialogs outer;
    {
        test::ScriptedDialogs inner;
        ShowMessage("dentro");
        // Only the innermost service sees the message.
        EXPECT_EQ(inner.shown.size(), 1);
    }
    ShowMessage("fuera");
    ASSERT_EQ(outer.shown.size(), 1);
    EXPECT_EQ(outer.shown[0].text, "fuera");
}

TEST(Dialogs, TitleFallsBackToTheApplicationName)
{
    setApplicationTitle({});
    EXPECT_EQ(applicationTitle(), QCoreApplication::applicationName());
    setApplicationTitle("Empleados");
    EXPECT_EQ(applicationTitle(), "Empleados");
    setApplicationTitle({});
}

TEST(Dialogs, MessageBoxesAreWideEnoughForTheirCaptionWithinTheScreen)
{
    // The previous service is kept so it can be put back at the end.
    const auto previous = setDialogService(nullptr); // the real boxes
    // Metrics of the MDI title-bar font measure how wide the caption is drawn.
    const QFontMetrics fm(QApplication::font("QMdiSubWindowTitleBar"));
    const int screenWidth = QApplication::primaryScreen()->availableGeometry().width();
    const QString captions[] = {
        QStringLiteral("Brisel - Mantenimiento de Conceptos de Nómina por Empleado"),
        QStringLiteral("Brisel - ") + QStringLiteral("Mantenimiento de Conceptos de Nómina ").repeated(8),
    };
    for (const QString &caption : captions) {
        int width = -1;
        // Answers the box once it is up, and reads its width as the user sees it.
        QTimer poll;
        // MessageBox blocks in its own event loop, so this timer is what finds the visible box,
        // reads its width and clicks its first button to close it.
        QObject::connect(&poll, &QTimer::timeout, [&] {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *box = qobject_cast<QMessageBox *>(w); box && box->isVisible()) {
                    width = box->width();
                    box->buttons().first()->click();
                    return;
                }
        });
        poll.start(20);
        EXPECT_EQ(MessageBox(QStringLiteral("Listo."), caption, MB_OK), DialogResult::Ok);
        // The caption, and beside it the title bar's icon and its three buttons, each at least a line high.
        EXPECT_GE(width, qMin(fm.horizontalAdvance(caption) + 4 * fm.height(), screenWidth)) << caption.size();
        EXPECT_LE(width, screenWidth);
    }
    setDialogService(previous);
}
