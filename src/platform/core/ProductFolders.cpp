#include "ProductFolders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace brisel {

namespace {

struct Folders {
    QString version, consultas, library;
};

Folders &folders()
{
    static Folders f;
    return f;
}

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
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.local/share");
    return base + QStringLiteral("/brisel/");
#endif
}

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
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
#ifdef Q_OS_LINUX
    return QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).absolutePath();
#else
    return QDir::currentPath();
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
    return withTrailingSeparator(QDir::cleanPath(executableDir() + QStringLiteral("/../lib")));
}

void setLibraryFolder(const QString &path) { folders().library = path; }

QString textosIniPath() { return versionFolder() + QStringLiteral("textos.ini"); }
QString helpIniPath() { return versionFolder() + QStringLiteral("help.ini"); }

QString confinedPath(const QString &folder, const QString &name)
{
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
