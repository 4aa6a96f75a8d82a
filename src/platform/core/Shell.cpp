#include "Shell.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QProcess>
#include <QUrl>

namespace brisel {

namespace {

// Only addresses a browser or mail program should see; other schemes could start arbitrary handlers.
bool isAllowedScheme(const QString &scheme)
{
    static const QStringList allowed{QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("mailto"),
                                     QStringLiteral("ftp"), QStringLiteral("file")};
    return allowed.contains(scheme.toLower());
}

class DesktopShell : public ShellService {
public:
    bool openDocument(const QString &pathOrUrl) override
    {
        const QString target = pathOrUrl.trimmed();
        if (target.isEmpty())
            return false;
        const QUrl url(target);
        // A one-letter scheme is a drive letter, not an address.
        if (url.isValid() && url.scheme().size() > 1) {
            if (!isAllowedScheme(url.scheme()))
                return false;
            return QDesktopServices::openUrl(url);
        }
        if (!QFileInfo::exists(target))
            return false;
        // The opener reports success as soon as it starts, even when nothing can show the file.
        if (!hasProgramFor(QMimeDatabase().mimeTypeForFile(target).name()))
            return false;
        return QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(target).absoluteFilePath()));
    }

    bool startProgram(const QString &program, const QStringList &arguments, const QString &workingDir) override
    {
        if (program.trimmed().isEmpty())
            return false;
        return QProcess::startDetached(program, arguments, workingDir);
    }

    bool hasProgramFor(const QString &mimeType) override
    {
        // The desktop's default application for the type; none (or no xdg-utils) means no program.
        QProcess query;
        query.start(QStringLiteral("xdg-mime"), {QStringLiteral("query"), QStringLiteral("default"), mimeType});
        if (!query.waitForStarted(5000))
            return false;
        if (!query.waitForFinished(5000)) {
            query.kill();
            query.waitForFinished(1000);
            return false;
        }
        if (query.exitStatus() != QProcess::NormalExit || query.exitCode() != 0)
            return false;
        return !query.readAllStandardOutput().left(4096).trimmed().isEmpty();
    }
};

std::shared_ptr<ShellService> &current()
{
    static std::shared_ptr<ShellService> service = std::make_shared<DesktopShell>();
    return service;
}

} // namespace

ShellService &shell()
{
    return *current();
}

std::shared_ptr<ShellService> setShellService(std::shared_ptr<ShellService> service)
{
    auto previous = current();
    current() = service ? std::move(service) : std::make_shared<DesktopShell>();
    return previous;
}

} // namespace brisel
