/*
 * Holds one process-wide DialogService, created on first use as the Qt-backed QtDialogs and
 * replaceable with setDialogService. QtDialogs shows each box as a CaptionedBox with the suite's
 * Spanish button captions and parents it to the active window. A message box's MB_ flags are split
 * into a button group (low four bits), an icon (next four bits) and a default-button bit. Captions
 * fall back to applicationTitle, which falls back to the application name. The base errorBox puts
 * the details into the message box text.
 */
#include "Dialogs.h"

#include <QApplication>
#include <QDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>

namespace brisel {

namespace {

// A function-local static is created on first use, so the title exists before any other static
// needs it.
QString &titleStorage()
{
    static QString title;
    return title;
}

// Turns the standard button that exec returns into a DialogResult. Any value outside the nine
// listed gives None.
DialogResult fromStandardButton(int button)
{
    switch (button) {
    case QMessageBox::Ok: return DialogResult::Ok;
    case QMessageBox::Cancel: return DialogResult::Cancel;
    case QMessageBox::Abort: return DialogResult::Abort;
    case QMessageBox::Retry: return DialogResult::Retry;
    case QMessageBox::Ignore: return DialogResult::Ignore;
    case QMessageBox::Yes: return DialogResult::Yes;
    case QMessageBox::No: return DialogResult::No;
    case QMessageBox::YesToAll: return DialogResult::YesToAll;
    case QMessageBox::NoToAll: return DialogResult::NoToAll;
    default: return DialogResult::None;
    }
}

QList<QMessageBox::StandardButton> buttonsOfFlags(unsigned flags)
{
    // The low four bits choose the buttons. MB_OK and any unlisted value give a single Ok.
    switch (flags & 0xF) {
    case MB_OKCANCEL: return {QMessageBox::Ok, QMessageBox::Cancel};
    case MB_ABORTRETRYIGNORE: return {QMessageBox::Abort, QMessageBox::Retry, QMessageBox::Ignore};
    case MB_YESNOCANCEL: return {QMessageBox::Yes, QMessageBox::No, QMessageBox::Cancel};
    case MB_YESNO: return {QMessageBox::Yes, QMessageBox::No};
    case MB_RETRYCANCEL: return {QMessageBox::Retry, QMessageBox::Cancel};
    default: return {QMessageBox::Ok};
    }
}

QMessageBox::Icon iconOfFlags(unsigned flags)
{
    // The second four bits choose the icon, and any unlisted value gives no icon.
    switch (flags & 0xF0) {
    case MB_ICONERROR: return QMessageBox::Critical;
    case MB_ICONQUESTION: return QMessageBox::Question;
    case MB_ICONWARNING: return QMessageBox::Warning;
    case MB_ICONINFORMATION: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
    }
}

// The suite's captions on the standard buttons, whatever language Qt itself runs in.
void setButtonCaptions(QMessageBox &box)
{
    static const std::pair<QMessageBox::StandardButton, const char *> captions[] = {
        {QMessageBox::Ok, "&Aceptar"}, {QMessageBox::Cancel, "&Cancelar"}, {QMessageBox::Yes, "&Sí"},
        {QMessageBox::No, "&No"}, {QMessageBox::Abort, "A&bortar"}, {QMessageBox::Retry, "&Reintentar"},
        {QMessageBox::Ignore, "&Ignorar"}, {QMessageBox::YesToAll, "&Todos"}, {QMessageBox::NoToAll, "N&inguno"},
    };
    // Only buttons the box actually has are renamed. button() returns null for the others.
    for (const auto &[button, caption] : captions)
        if (QAbstractButton *b = box.button(button))
            b->setText(QString::fromUtf8(caption));
}

QWidget *activeParent()
{
    // A window parent exists only under QApplication. Under a plain QCoreApplication the box has
    // no parent.
    return qobject_cast<QApplication *>(QCoreApplication::instance()) ? QApplication::activeWindow() : nullptr;
}

// A message box sizes itself to its text and leaves its caption only a little room, so the title bar,
// with its icon and buttons, elides a longer caption: the box is made wide enough for the caption and
// them, within the screen. QMessageBox sizes itself again at every layout request, hence after each.
class CaptionedBox : public QMessageBox {
public:
    using QMessageBox::QMessageBox;

protected:
    bool event(QEvent *e) override
    {
        // The base class handles the event first, so its own sizing has run before the box is
        // widened.
        const bool done = QMessageBox::event(e);
        if (e->type() == QEvent::Show || e->type() == QEvent::LayoutRequest)
            fitCaption();
        return done;
    }

private:
    void fitCaption()
    {
        const QFontMetrics fm(QApplication::font("QMdiSubWindowTitleBar"));
        // The wanted width is the caption's width plus ten line heights, which leaves room for the
        // title bar's icon and buttons.
        int wanted = fm.horizontalAdvance(windowTitle()) + 10 * fm.height();
        // Capped at the screen's available width so the box never grows past the screen.
        if (const QScreen *s = screen())
            wanted = qMin(wanted, s->availableGeometry().width());
        // Wider never needs more lines: the height the text was given stays enough.
        if (wanted > width())
            setFixedSize(wanted, height());
    }
};

} // namespace

// Details that are only whitespace are left out. Otherwise they follow the text after one blank
// line.
void DialogService::errorBox(const QString &text, const QString &caption, const QString &details)
{
    messageBox(details.trimmed().isEmpty() ? text : text + QStringLiteral("\n\n") + details, caption, MB_OK | MB_ICONERROR);
}

namespace {

class QtDialogs : public DialogService {
public:
    void errorBox(const QString &text, const QString &caption, const QString &details) override
    {
        // Here the details go into the box's expandable detailed text instead of its main text.
        CaptionedBox box(QMessageBox::Critical, caption.isEmpty() ? applicationTitle() : caption, text, QMessageBox::Ok,
                         activeParent());
        if (!details.trimmed().isEmpty())
            box.setDetailedText(details);
        setButtonCaptions(box);
        box.exec();
    }

    DialogResult messageBox(const QString &text, const QString &caption, unsigned flags) override
    {
        CaptionedBox box(iconOfFlags(flags), caption.isEmpty() ? applicationTitle() : caption, text,
                        QMessageBox::NoButton, activeParent());
        const auto buttons = buttonsOfFlags(flags);
        for (auto b : buttons)
            box.addButton(b);
        // MB_DEFBUTTON2 makes the second button the default, but only when there are two or more.
        // For example, MB_YESNO|MB_DEFBUTTON2 makes No the default.
        const int defaultIndex = (flags & MB_DEFBUTTON2) && buttons.size() > 1 ? 1 : 0;
        box.setDefaultButton(buttons.at(defaultIndex));
        setButtonCaptions(box);
        return fromStandardButton(box.exec());
    }

    DialogResult messageDlg(const QString &text, DialogType type, DialogButtons buttons) override
    {
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        switch (type) {
        case DialogType::Warning: icon = QMessageBox::Warning; break;
        case DialogType::Error: icon = QMessageBox::Critical; break;
        case DialogType::Information: icon = QMessageBox::Information; break;
        case DialogType::Confirmation: icon = QMessageBox::Question; break;
        case DialogType::Custom: break;
        }
        CaptionedBox box(icon, applicationTitle(), text, QMessageBox::NoButton, activeParent());
        // Each set bit adds its button. BtnAll maps to YesToAll and is read back as All below.
        static const std::pair<unsigned, QMessageBox::StandardButton> map[] = {
            {BtnYes, QMessageBox::Yes}, {BtnNo, QMessageBox::No}, {BtnOk, QMessageBox::Ok},
            {BtnCancel, QMessageBox::Cancel}, {BtnAbort, QMessageBox::Abort}, {BtnRetry, QMessageBox::Retry},
            {BtnIgnore, QMessageBox::Ignore}, {BtnAll, QMessageBox::YesToAll}, {BtnNoToAll, QMessageBox::NoToAll},
        };
        bool any = false;
        for (const auto &[bit, button] : map) {
            if (buttons & bit) {
                box.addButton(button);
                any = true;
            }
        }
        // An empty button set still gets Ok, so the dialog can be closed.
        if (!any)
            box.addButton(QMessageBox::Ok);
        setButtonCaptions(box);
        const int pressed = box.exec();
        // The "All" button answers All, as the platform's dialog does.
        if (pressed == QMessageBox::YesToAll)
            return DialogResult::All;
        return fromStandardButton(pressed);
    }

    void showMessage(const QString &text) override
    {
        CaptionedBox box(QMessageBox::NoIcon, applicationTitle(), text, QMessageBox::Ok, activeParent());
        setButtonCaptions(box);
        box.exec();
    }

    int execModal(QDialog *dialog) override
    {
        // A null dialog is not shown and counts as Rejected.
        return dialog ? dialog->exec() : QDialog::Rejected;
    }

    bool inputQuery(const QString &caption, const QString &prompt, QString &value) override
    {
        QInputDialog input(activeParent());
        input.setWindowTitle(caption.isEmpty() ? applicationTitle() : caption);
        input.setLabelText(prompt);
        input.setTextValue(value);
        input.setOkButtonText(QStringLiteral("&Aceptar"));
        input.setCancelButtonText(QStringLiteral("&Cancelar"));
        // On cancel, value is left unchanged.
        if (input.exec() != QDialog::Accepted)
            return false;
        value = input.textValue();
        return true;
    }
};

std::shared_ptr<DialogService> &current()
{
    // The first call creates the Qt-backed default.
    static std::shared_ptr<DialogService> service = std::make_shared<QtDialogs>();
    return service;
}

} // namespace

DialogService &dialogs()
{
    return *current();
}

std::shared_ptr<DialogService> setDialogService(std::shared_ptr<DialogService> service)
{
    // The old service is copied before being replaced, so the caller can put it back later.
    auto previous = current();
    current() = service ? std::move(service) : std::make_shared<QtDialogs>();
    return previous;
}

QString applicationTitle()
{
    const QString &t = titleStorage();
    // An empty stored title falls back to the application name.
    return t.isEmpty() ? QCoreApplication::applicationName() : t;
}

void setApplicationTitle(const QString &title)
{
    titleStorage() = title;
}

} // namespace brisel
