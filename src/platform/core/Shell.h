#pragma once
// Opening documents and web addresses and starting programs, behind a replaceable service.
// Programs start with an argument list, never a shell command string.
#include <QString>
#include <QStringList>
#include <memory>

namespace brisel {

class ShellService {
public:
    virtual ~ShellService() = default;
    /// Opens a document or a web address with its associated program. Returns false when it could not.
    virtual bool openDocument(const QString &pathOrUrl) = 0;
    /// Starts a program detached with its arguments. Returns false when it could not.
    virtual bool startProgram(const QString &program, const QStringList &arguments, const QString &workingDir = {}) = 0;
    /// Whether the desktop has a program that opens files of `mimeType` (e.g. a spreadsheet program for
    /// .xlsx). The base answers no; the desktop service asks the desktop's own defaults.
    virtual bool hasProgramFor(const QString &mimeType)
    {
        (void)mimeType;
        return false;
    }
};

ShellService &shell();
std::shared_ptr<ShellService> setShellService(std::shared_ptr<ShellService> service);

} // namespace brisel
