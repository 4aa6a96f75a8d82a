/*
 * Resolves the product work folder from a path set at run time, else from BRISEL_WORK_DIR, else
 * from the parent of the version folder, always ending it with a separator. Module folders are
 * built beneath it.
 */
#include "components/documents/WorkFolders.h"

#include "platform/core/ProductFolders.h"

#include <QDir>
#include <QMutex>

namespace brisel {

namespace {

// g_workFolder is shared across threads; an empty value means no path was set.
QMutex g_mutex;
QString g_workFolder;

QString withSeparator(QString path)
{
    if (!path.isEmpty() && !path.endsWith(QLatin1Char('/')) && !path.endsWith(QLatin1Char('\\')))
        path += QLatin1Char('/');
    return path;
}

} // namespace

QString productWorkFolder()
{
    {
        QMutexLocker lock(&g_mutex);
        if (!g_workFolder.isEmpty())
            return withSeparator(g_workFolder);
    }
    const QString env = qEnvironmentVariable("BRISEL_WORK_DIR");
    if (!env.isEmpty())
        return withSeparator(env);
    QDir version(QDir::fromNativeSeparators(versionFolder()));
    version.cdUp();
    return withSeparator(version.path());
}

void setProductWorkFolder(const QString &path)
{
    QMutexLocker lock(&g_mutex);
    g_workFolder = path;
}

QString moduleWorkFolder(const QString &moduleCode)
{
    const QString code = moduleCode.trimmed().toUpper();
    if (code == QLatin1String("GN"))
        return productWorkFolder() + QStringLiteral("GGEN/WRK");
    const QString module = confinedPath(productWorkFolder() + QStringLiteral("GARH"), code);
    // An empty code, or an empty result from confinedPath, yields no folder rather than the GARH
    // root.
    if (code.isEmpty() || module.isEmpty())
        return {};
    return module + QStringLiteral("/WRK");
}

} // namespace brisel
