#pragma once
// Shared fixtures of the tests.
#include "platform/core/Dialogs.h"
#include "platform/core/Shell.h"

#include <QList>
#include <QString>
#include <QTemporaryDir>
#include <deque>
#include <functional>
#include <memory>

namespace brisel::test {

/// A temporary product folder: points the version, selections and library folders and the registry
/// store at a fresh temporary tree, and puts them back on destruction.
class TempProductFolder {
public:
    TempProductFolder();
    ~TempProductFolder();
    QString root() const;            ///< with no trailing separator
    QString versionFolder() const;   ///< <root>/Version/
    QString consultasFolder() const; ///< <root>/Consultas/
    /// Writes a file under the version folder (e.g. "textos.ini").
    void writeVersionFile(const QString &name, const QByteArray &content) const;

private:
    QTemporaryDir m_dir;
    QString m_oldVersion, m_oldConsultas, m_oldLibrary, m_oldRegistry;
};

/// The base of a test's shell service: installs it as the process-wide one for its lifetime and puts
/// the previous one back on destruction. The test's class records what it is asked to open or start.
class InstalledShell : public ShellService {
protected:
    InstalledShell();
    ~InstalledShell() override;

private:
    std::shared_ptr<ShellService> m_previous;
};

/// A dialog service that records everything shown and answers from a script. An empty script answers
/// the default button (Ok/Yes for questions, Accepted for modal dialogs). Modal dialogs can be driven
/// by a handler that receives the dialog before it "closes".
class ScriptedDialogs : public DialogService {
public:
    /// Installs itself as the process-wide service; the previous one comes back on destruction.
    ScriptedDialogs();
    ~ScriptedDialogs() override;

    QList<ShownDialog> shown;
    std::deque<DialogResult> answers;           ///< answers for messageBox / messageDlg, in order
    std::deque<std::function<int(QDialog *)>> modalHandlers; ///< one per execModal, in order
    std::deque<QString> inputs;                 ///< answers for inputQuery (empty deque: cancelled)

    /// The texts shown, in order.
    QStringList texts() const;

    DialogResult messageBox(const QString &text, const QString &caption, unsigned flags) override;
    DialogResult messageDlg(const QString &text, DialogType type, DialogButtons buttons) override;
    void showMessage(const QString &text) override;
    int execModal(QDialog *dialog) override;
    bool inputQuery(const QString &caption, const QString &prompt, QString &value) override;

private:
    std::shared_ptr<DialogService> m_previous;
};

/// The statements that make `table` refuse an update which sets `column` to `value`, with `message`,
/// on either engine: a trigger (on PostgreSQL, with its function).
QStringList refusingUpdateTrigger(bool postgres, const QString &table, const QString &column, const QString &value, const QString &message);

/// Restores the process-wide format settings (and the working company) when it goes out of scope,
/// and starts from the invariant settings so results do not depend on the machine's locale.
class FormatSettingsGuard {
public:
    FormatSettingsGuard();
    ~FormatSettingsGuard();
};

} // namespace brisel::test
