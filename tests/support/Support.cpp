/*
 * Implements the shared test fixtures, each of which swaps a process-wide setting or service for
 * the length of its own lifetime. TempProductFolder redirects the version, selections and library
 * folders and the registry store into a QTemporaryDir. InstalledShell and ScriptedDialogs install
 * themselves as the current service. ScriptedDialogs adds a ShownDialog to `shown` on every call,
 * then takes the next answer, handler or input from its deques, with a fixed default when a deque
 * is empty. Each constructor saves the old value and each destructor restores it, so overlapping
 * fixtures restore correctly only when they are destroyed in reverse order of creation.
 */
#include "Support.h"

#include "platform/core/FormatSettings.h"
#include "platform/core/ProductFolders.h"
#include "platform/core/RegistryStore.h"
#include "platform/core/Session.h"

#include <QDialog>
#include <QDir>
#include <QFile>

namespace brisel::test {

// ---------------------------------------------------------------------------------------------

TempProductFolder::TempProductFolder()
    : m_oldVersion(brisel::versionFolder()), m_oldConsultas(brisel::consultasFolder()),
      m_oldLibrary(brisel::libraryFolder()), m_oldRegistry(RegistryStore::storeFile())
{
    // m_dir is created as a member before this body runs, so the four subfolders go into a fresh,
    // empty tree.
    QDir root(m_dir.path());
    root.mkpath(QStringLiteral("Version"));
    root.mkpath(QStringLiteral("Consultas"));
    root.mkpath(QStringLiteral("lib"));
    root.mkpath(QStringLiteral("config"));
    brisel::setVersionFolder(versionFolder());
    brisel::setConsultasFolder(consultasFolder());
    brisel::setLibraryFolder(root.filePath(QStringLiteral("lib")));
    // Only the config folder exists at this point; the registry file itself is not created here.
    RegistryStore::setStoreFile(root.filePath(QStringLiteral("config/registry.ini")));
}

TempProductFolder::~TempProductFolder()
{
    brisel::setVersionFolder(m_oldVersion);
    brisel::setConsultasFolder(m_oldConsultas);
    brisel::setLibraryFolder(m_oldLibrary);
    RegistryStore::setStoreFile(m_oldRegistry);
}

// cleanPath removes any trailing separator, so the "/Version/" suffix below yields exactly one
// slash.
QString TempProductFolder::root() const { return QDir::cleanPath(m_dir.path()); }
QString TempProductFolder::versionFolder() const { return root() + QStringLiteral("/Version/"); }
QString TempProductFolder::consultasFolder() const { return root() + QStringLiteral("/Consultas/"); }

void TempProductFolder::writeVersionFile(const QString &name, const QByteArray &content) const
{
    QFile f(versionFolder() + name);
    // Truncate replaces any earlier content; if the open fails, nothing is written and no error is
    // reported.
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(content);
}

// ---------------------------------------------------------------------------------------------

namespace {

// The first button of a set: Ok or Yes for the usual questions.
DialogResult firstButton(unsigned flags)
{
    // Only the low four bits choose the button set, so icon or default-button bits are ignored;
    // MB_YESNO combined with an icon still gives Yes.
    switch (flags & 0xF) {
    case MB_OKCANCEL: return DialogResult::Ok;
    case MB_ABORTRETRYIGNORE: return DialogResult::Abort;
    case MB_YESNOCANCEL:
    case MB_YESNO: return DialogResult::Yes;
    case MB_RETRYCANCEL: return DialogResult::Retry;
    default: return DialogResult::Ok;
    }
}

DialogResult firstOfButtons(DialogButtons buttons)
{
    // The order of the checks sets the priority: BtnYes|BtnNo|BtnCancel answers Yes, and an empty
    // mask falls through to Ok.
    if (buttons & BtnYes) return DialogResult::Yes;
    if (buttons & BtnOk) return DialogResult::Ok;
    if (buttons & BtnNo) return DialogResult::No;
    if (buttons & BtnCancel) return DialogResult::Cancel;
    if (buttons & BtnAbort) return DialogResult::Abort;
    if (buttons & BtnRetry) return DialogResult::Retry;
    if (buttons & BtnIgnore) return DialogResult::Ignore;
    if (buttons & BtnAll) return DialogResult::All;
    return DialogResult::Ok;
}

} // namespace

InstalledShell::InstalledShell()
{
    // A non-owning alias: the test owns this object.
    m_previous = setShellService(std::shared_ptr<ShellService>(this, [](ShellService *) {}));
}

InstalledShell::~InstalledShell()
{
    // m_previous has kept the earlier service alive while this one was installed, and now hands it
    // back.
    setShellService(m_previous);
}

ScriptedDialogs::ScriptedDialogs()
{
    // Install a non-owning alias: the test owns this object.
    m_previous = setDialogService(std::shared_ptr<DialogService>(this, [](DialogService *) {}));
}

ScriptedDialogs::~ScriptedDialogs()
{
    setDialogService(m_previous);
}

QStringList refusingUpdateTrigger(bool postgres, const QString &table, const QString &column, const QString &value, const QString &message)
{
    // For table CLIENTES the trigger is CLIENTES_RECHAZO, and on PostgreSQL its function is
    // CLIENTES_RECHAZO_fn.
    const QString name = table + QStringLiteral("_RECHAZO");
    // PostgreSQL needs a separate trigger function, so it gets two statements; the other engine
    // uses a single trigger with a WHEN clause and RAISE(ABORT).
    if (postgres)
        return {QStringLiteral("CREATE FUNCTION %1_fn() RETURNS trigger AS $$ BEGIN IF NEW.%2 = '%3' THEN RAISE EXCEPTION '%4'; END IF; "
                               "RETURN NEW; END $$ LANGUAGE plpgsql")
                    .arg(name, column, value, message),
                QStringLiteral("CREATE TRIGGER %1 BEFORE UPDATE ON %2 FOR EACH ROW EXECUTE FUNCTION %1_fn()").arg(name, table)};
    return {QStringLiteral("CREATE TRIGGER %1 BEFORE UPDATE ON %2 WHEN NEW.%3 = '%4' BEGIN SELECT RAISE(ABORT, '%5'); END")
                .arg(name, table, column, value, message)};
}

QStringList ScriptedDialogs::texts() const
{
    QStringList out;
    for (const ShownDialog &d : shown)
        out << d.text;
    return out;
}

DialogResult ScriptedDialogs::messageBox(const QString &text, const QString &caption, unsigned flags)
{
    ShownDialog d;
    d.kind = QStringLiteral("messageBox");
    d.text = text;
    // An empty caption is recorded as the application title.
    d.caption = caption.isEmpty() ? applicationTitle() : caption;
    d.flags = flags;
    shown << d;
    // An empty script answers the default button and consumes nothing.
    if (answers.empty())
        return firstButton(flags);
    const DialogResult r = answers.front();
    answers.pop_front();
    return r;
}

DialogResult ScriptedDialogs::messageDlg(const QString &text, DialogType type, DialogButtons buttons)
{
    ShownDialog d;
    d.kind = QStringLiteral("messageDlg");
    d.text = text;
    d.caption = applicationTitle();
    // The DialogButtons mask is stored in the same flags field that messageBox uses.
    d.flags = buttons;
    d.type = type;
    shown << d;
    if (answers.empty())
        return firstOfButtons(buttons);
    const DialogResult r = answers.front();
    answers.pop_front();
    return r;
}

void ScriptedDialogs::showMessage(const QString &text)
{
    ShownDialog d;
    d.kind = QStringLiteral("showMessage");
    d.text = text;
    d.caption = applicationTitle();
    shown << d;
}

int ScriptedDialogs::execModal(QDialog *dialog)
{
    ShownDialog d;
    d.kind = QStringLiteral("modal");
    // A null dialog is still recorded, with empty text, caption and class.
    if (dialog) {
        d.text = dialog->windowTitle();
        d.caption = dialog->windowTitle();
        // The recorded class reads "ClassName/objectName" whenever the dialog has an object name.
        d.dialogClass = QString::fromLatin1(dialog->metaObject()->className());
        if (!dialog->objectName().isEmpty())
            d.dialogClass += QLatin1Char('/') + dialog->objectName();
    }
    shown << d;
    int result = QDialog::Accepted;
    if (!modalHandlers.empty()) {
        auto handler = std::move(modalHandlers.front());
        modalHandlers.pop_front();
        // An empty std::function still uses up its slot and answers Accepted.
        result = handler ? handler(dialog) : QDialog::Accepted;
    }
    // The same result is set on the dialog, so code that reads dialog->result() sees the scripted
    // value.
    if (dialog)
        dialog->setResult(result);
    return result;
}

bool ScriptedDialogs::inputQuery(const QString &caption, const QString &prompt, QString &value)
{
    ShownDialog d;
    d.kind = QStringLiteral("inputQuery");
    d.text = prompt;
    d.caption = caption.isEmpty() ? applicationTitle() : caption;
    shown << d;
    // No queued input behaves like a cancel, and `value` is left unchanged.
    if (inputs.empty())
        return false;
    value = inputs.front();
    inputs.pop_front();
    return true;
}

// ---------------------------------------------------------------------------------------------

FormatSettingsGuard::FormatSettingsGuard()
{
    formatSettings() = FormatSettings::invariant();
    // The working company starts at 0 for every test.
    setWorkingCompany(0);
}

FormatSettingsGuard::~FormatSettingsGuard()
{
    // Nothing was saved at construction, so the settings and the company are reset no matter what
    // they held before the guard.
    resetFormatSettings();
    setWorkingCompany(0);
}

} // namespace brisel::test
