#pragma once
// Message boxes, message dialogs and modal dialogs behind one replaceable service. Components never
// call QMessageBox or QDialog::exec directly: tests install a scripted service and answer from a script.
#include <QString>
#include <QStringList>
#include <memory>

class QDialog;
class QWidget;

namespace brisel {

/// Answers, numbered as the platform's message-box results.
enum class DialogResult { None = 0, Ok = 1, Cancel = 2, Abort = 3, Retry = 4, Ignore = 5, Yes = 6, No = 7, All = 8, NoToAll = 9, YesToAll = 10 };

/// Kind of a message dialog (its icon and default caption).
enum class DialogType { Warning, Error, Information, Confirmation, Custom };

/// Button sets: a bit per button.
enum DialogButton : unsigned { BtnYes = 1, BtnNo = 2, BtnOk = 4, BtnCancel = 8, BtnAbort = 16, BtnRetry = 32, BtnIgnore = 64, BtnAll = 128,
                               BtnNoToAll = 256 };
using DialogButtons = unsigned;

/// Flags of a message box, as the platform's MB_ constants.
enum MessageBoxFlag : unsigned {
    MB_OK = 0x0, MB_OKCANCEL = 0x1, MB_ABORTRETRYIGNORE = 0x2, MB_YESNOCANCEL = 0x3, MB_YESNO = 0x4, MB_RETRYCANCEL = 0x5,
    MB_ICONERROR = 0x10, MB_ICONQUESTION = 0x20, MB_ICONWARNING = 0x30, MB_ICONINFORMATION = 0x40,
    MB_DEFBUTTON2 = 0x100,
};

/// One thing the service showed (tests read these back).
struct ShownDialog {
    QString kind;    ///< "messageBox", "messageDlg", "showMessage", "modal", "inputQuery", "chooseOption"
    QString text;
    QString caption;
    unsigned flags = 0;
    QString dialogClass; ///< for "modal": the dialog's class name (metaObject), then "/" and its objectName when it has one
    DialogType type = DialogType::Custom; ///< for "messageDlg": its kind
};

/// The service. The default implementation uses Qt's dialogs; tests replace it.
class DialogService {
public:
    virtual ~DialogService() = default;
    /// A message box with MB_ flags; returns the button pressed. The caption is the application title when empty.
    virtual DialogResult messageBox(const QString &text, const QString &caption, unsigned flags) = 0;
    /// A message dialog of a kind with a set of buttons.
    virtual DialogResult messageDlg(const QString &text, DialogType type, DialogButtons buttons) = 0;
    /// A notice with an OK button.
    virtual void showMessage(const QString &text) = 0;
    /// Shows a dialog modally and returns its result code (QDialog::Accepted/Rejected or a done() value).
    virtual int execModal(QDialog *dialog) = 0;
    /// Asks for one text; returns false when cancelled.
    virtual bool inputQuery(const QString &caption, const QString &prompt, QString &value) = 0;
    /// An error box with an OK button, the details (when any) to be read on demand. By default a
    /// message box whose text carries the details after a blank line.
    virtual void errorBox(const QString &text, const QString &caption, const QString &details);
};

/// The process-wide service (Qt dialogs unless replaced).
DialogService &dialogs();
/// Installs a service; returns the one it replaces. Passing nullptr restores the Qt default.
std::shared_ptr<DialogService> setDialogService(std::shared_ptr<DialogService> service);

/// The application title that captions message boxes and dialogs (the ancestors set it to the form's title).
QString applicationTitle();
void setApplicationTitle(const QString &title);

// Shorthands used throughout the components.
inline DialogResult MessageBox(const QString &text, const QString &caption = {}, unsigned flags = MB_OK) { return dialogs().messageBox(text, caption, flags); }
inline DialogResult MessageDlg(const QString &text, DialogType type, DialogButtons buttons) { return dialogs().messageDlg(text, type, buttons); }
inline void ShowMessage(const QString &text) { dialogs().showMessage(text); }

} // namespace brisel
