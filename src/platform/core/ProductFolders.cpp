/*
 * Resolves the product's folders, each as a path set in code, else an environment variable, else a
 * default. Set paths live in one shared static Folders that every getter reads anew on each call,
 * so a setter takes effect at once. The version and saved-selections folders default to subfolders
 * of a per-platform product root. The library folder defaults to the loaded runtime package's
 * folder, else "../lib" beside the executable.
 */
#include "ProductFolders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#ifdef Q_OS_LINUX
#include <dlfcn.h>
#endif

namespace brisel {

namespace {

// An empty member means "not set": setting "" brings back the environment or default lookup.
struct Folders {
    QString version, consultas, library;
};

Folders &folders()
{
    static Folders f;
    return f;
}

// Adds '/' only when neither separator ends the path, so "c:\x\" stays as it is and "/tmp/x"
// becomes "/tmp/x/"; an empty path stays empty rather than turning into "/".
QString withTrailingSeparator(QString path)
{
    if (!path.isEmpty() && !path.endsWith(QLatin1Char('/')) && !path.endsWith(QLatin1Char('\\')))
        path += QLatin1Char('/');
    return path;
}

QString productRoot()
{
#ifdef Q_OS_WIN
    return QStringLiteral("c:\\Brisel\\");
#else
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    // With no data location known, e.g. home "/home/u" gives "/home/u/.local/share/brisel/".
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.local/share");
    return base + QStringLiteral("/brisel/");
#endif
}

// With nothing set on Linux, consultasFolder gives "<data location>/brisel/Consultas/".
QString folderSetting(const QString &set, const char *envVar, const QString &subFolder)
{
    if (!set.isEmpty())
        return withTrailingSeparator(set);
    const QString env = qEnvironmentVariable(envVar);
    if (!env.isEmpty())
        return withTrailingSeparator(env);
#ifdef Q_OS_WIN
    return productRoot() + subFolder + QLatin1Char('\\');
#else
    return productRoot() + subFolder + QLatin1Char('/');
#endif
}

QString executableDir()
{
    // Without an application object the path of the application is not at hand; on Linux the link
    // /proc/self/exe names the running program instead.
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
#ifdef Q_OS_LINUX
    return QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).absolutePath();
#else
    return QDir::currentPath();
#endif
}

// The folder of the shared library that holds this code (the installed runtime package), where the
// installation puts the sibling libraries beside it; empty when this code is linked into the program.
QString runtimePackageDir()
{
#ifdef Q_OS_LINUX
    Dl_info info{};
    // dladdr on this function's own address names the file this code was loaded from.
    if (dladdr(reinterpret_cast<const void *>(&runtimePackageDir), &info) == 0 || !info.dli_fname)
        return {};
    const QFileInfo package(QString::fromLocal8Bit(info.dli_fname));
    const QFileInfo program(QFile::symLinkTarget(QStringLiteral("/proc/self/exe")));
    // The same file as the program means this code is linked into it, so there is no package
    // folder.
    if (package.canonicalFilePath() == program.canonicalFilePath())
        return {};
    return package.canonicalPath();
#else
    return {};
#endif
}

} // namespace

QString versionFolder() { return folderSetting(folders().version, "BRISEL_VERSION_DIR", QStringLiteral("Version")); }
void setVersionFolder(const QString &path) { folders().version = path; }
QString consultasFolder() { return folderSetting(folders().consultas, "BRISEL_CONSULTAS_DIR", QStringLiteral("Consultas")); }
void setConsultasFolder(const QString &path) { folders().consultas = path; }

QString libraryFolder()
{
    if (!folders().library.isEmpty())
        return withTrailingSeparator(folders().library);
    const QString env = qEnvironmentVariable("BRISEL_LIBRARY_DIR");
    if (!env.isEmpty())
        return withTrailingSeparator(env);
    // A program built on the installed package runs from a folder of its own: the sibling libraries
    // are found beside the package, not beside the program.
    const QString package = runtimePackageDir();
    if (!package.isEmpty())
        return withTrailingSeparator(package);
    // e.g. a program in "/opt/x/bin" gives "/opt/x/lib/", cleanPath folding the "..".
    return withTrailingSeparator(QDir::cleanPath(executableDir() + QStringLiteral("/../lib")));
}

void setLibraryFolder(const QString &path) { folders().library = path; }

QString textosIniPath() { return versionFolder() + QStringLiteral("textos.ini"); }
QString helpIniPath() { return versionFolder() + QStringLiteral("help.ini"); }

QString confinedPath(const QString &folder, const QString &name)
{
    // An empty folder would leave the name relative to the current directory, and "." or ".."
    // would name the folder itself or its parent.
    if (folder.isEmpty() || name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return {};
    for (const QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':') || c.unicode() < 0x20
            || c.unicode() == 0x7F)
            return {};
    }
    return withTrailingSeparator(folder) + name;
}

} // namespace brisel
