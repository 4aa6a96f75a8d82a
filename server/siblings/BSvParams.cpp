// Stand-in of the parameters library: the pending launch token lives in a private file under the
// user's runtime folder, since the program that leaves it (the menu, a link) is another process.
#include "StandIn.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

QString tokenPath()
{
    QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (runtime.isEmpty())
        return {};
    return runtime + QStringLiteral("/brisel/launch-token");
}

thread_local QString g_buffer;

} // namespace

BSV_EXPORT const BSvWChar *GetParams(void)
{
    g_buffer.clear();
    QFile f(tokenPath());
    if (!f.fileName().isEmpty() && f.open(QIODevice::ReadOnly))
        g_buffer = QString::fromUtf8(f.readAll());
    return reinterpret_cast<const BSvWChar *>(g_buffer.utf16());
}

BSV_EXPORT void SetParams(const BSvWChar *text)
{
    const QString path = tokenPath();
    if (path.isEmpty())
        return;
    const QString value = text ? standin::text(text) : QString();
    if (value.isEmpty()) {
        QFile::remove(path);
        return;
    }
    const QString folder = QFileInfo(path).absolutePath();
    QDir().mkpath(folder);
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QFile f(path);
    // Created private; an existing file is made private before it is written.
    if (f.exists())
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        f.write(value.toUtf8());
}
