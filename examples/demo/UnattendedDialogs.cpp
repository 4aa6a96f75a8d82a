/*
 * Answers every dialog of an unattended run without waiting: each request goes through tell() to
 * standard error as "title: text [answer]" and gets the answer a user pressing Enter would. Boxes
 * and dialogs take their default or first accepting button; own windows and input prompts are
 * cancelled.
 */
#include "UnattendedDialogs.h"

#include "platform/core/ConsoleText.h"

#include <QDialog>

using namespace brisel;

namespace demo {

namespace {

void tell(const QString &caption, const QString &text, const char *answer)
{
    // An empty caption falls back to the application title.
    const QString title = caption.isEmpty() ? applicationTitle() : caption;
    printError(QStringLiteral("%1: %2 [%3]").arg(title, text, QLatin1String(answer)));
}

} // namespace

DialogResult UnattendedDialogs::messageBox(const QString &text, const QString &caption, unsigned flags)
{
    // The button a box gives the focus to, as the interactive boxes set it.
    const bool second = (flags & MB_DEFBUTTON2) != 0;
    DialogResult answer = DialogResult::Ok;
    // The low four bits choose the button set; plain OK or an unknown set answers Ok. MB_YESNO
    // with MB_DEFBUTTON2 answers No.
    switch (flags & 0xF) {
    case MB_OKCANCEL: answer = second ? DialogResult::Cancel : DialogResult::Ok; break;
    case MB_ABORTRETRYIGNORE: answer = second ? DialogResult::Retry : DialogResult::Abort; break;
    case MB_YESNOCANCEL:
    case MB_YESNO: answer = second ? DialogResult::No : DialogResult::Yes; break;
    case MB_RETRYCANCEL: answer = second ? DialogResult::Cancel : DialogResult::Retry; break;
    default: break;
    }
    static const char *const names[] = {"", "Aceptar", "Cancelar", "Abortar", "Reintentar", "Ignorar", "Sí", "No"};
    // names is indexed by the result's enum value.
    tell(caption, text, names[int(answer)]);
    return answer;
}

DialogResult UnattendedDialogs::messageDlg(const QString &text, DialogType type, DialogButtons buttons)
{
    Q_UNUSED(type);
    // The first of the accepting buttons, as the interactive dialog offers it.
    DialogResult answer = DialogResult::Ok;
    const char *name = "Aceptar";
    // Yes wins whenever offered; Retry or Cancel only without Ok, so Retry|Cancel answers Retry.
    if (buttons & BtnYes) {
        answer = DialogResult::Yes;
        name = "Sí";
    } else if (!(buttons & BtnOk) && (buttons & BtnRetry)) {
        answer = DialogResult::Retry;
        name = "Reintentar";
    } else if (!(buttons & BtnOk) && (buttons & BtnCancel)) {
        answer = DialogResult::Cancel;
        name = "Cancelar";
    }
    tell(QString(), text, name);
    return answer;
}

void UnattendedDialogs::showMessage(const QString &text)
{
    tell(QString(), text, "Aceptar");
}

int UnattendedDialogs::execModal(QDialog *dialog)
{
    // With no text to show, the line names the dialog's class.
    tell(dialog ? dialog->windowTitle() : QString(), dialog ? QString::fromLatin1(dialog->metaObject()->className()) : QString(), "Cancelar");
    return QDialog::Rejected;
}

bool UnattendedDialogs::inputQuery(const QString &caption, const QString &prompt, QString &value)
{
    Q_UNUSED(value);
    // value stays untouched; false reads as cancelled.
    tell(caption, prompt, "Cancelar");
    return false;
}

} // namespace demo
