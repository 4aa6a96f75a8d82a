// The data module's numbered file names, its in-use test and the settings it reads from textos.ini.
#include "ancestors/framework/datamodule/DtmGnLibre.h"

#include "platform/core/Exceptions.h"
#include "platform/core/FormatSettings.h"
#include "platform/core/IniFile.h"
#include "platform/core/ProductFolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <algorithm>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

/// Numbered names tried before the sequence gives up (a folder full of them is a fault to report).
constexpr int kMaxSequence = 99999;
/// Names of the random sequence: 000 to 099.
constexpr int kRandomNames = 100;

// The file can be opened for writing without changing it.
bool canWrite(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadWrite | QIODevice::Append);
}

} // namespace

QString TDtmGnLibre::textosIniFile()
{
    // The suite writes the name in more than one case; a case-sensitive file system keeps them apart.
    const QDir folder(brisel::versionFolder());
    for (const QString &name : folder.entryList(QDir::Files | QDir::Hidden)) {
        if (name.compare(QLatin1String("textos.ini"), Qt::CaseInsensitive) == 0)
            return folder.filePath(name);
    }
    return brisel::textosIniPath();
}

qint16 TDtmGnLibre::VersionMSSQL()
{
    const brisel::IniFile ini(textosIniFile());
    bool ok = false;
    const int version = ini.readString(QStringLiteral("VERSION"), QStringLiteral("MSSQL")).trimmed().toInt(&ok);
    return ok && version >= -32768 && version <= 32767 ? qint16(version) : qint16(65);
}

QString TDtmGnLibre::GenerarSecuenciaArchivo(const QString &pStFileName, bool pBoUseExist)
{
    const int slash = qMax(pStFileName.lastIndexOf(u'/'), pStFileName.lastIndexOf(u'\\'));
    const QString folder = pStFileName.left(slash + 1);
    const QFileInfo info(pStFileName.mid(slash + 1));
    const QString base = info.completeBaseName();
    const QString extension = info.suffix().isEmpty() ? QString() : QStringLiteral(".") + info.suffix();
    for (int k = 1; k <= kMaxSequence; ++k) {
        const QString candidate = folder + base + QStringLiteral("_") + QStringLiteral("%1").arg(k, 3, 10, QLatin1Char('0')) + extension;
        if (!QFileInfo::exists(candidate))
            return candidate;
        if (pBoUseExist && QFileInfo(candidate).isFile() && !ArchivoenUso(candidate))
            return candidate;
    }
    throw brisel::IOError(QStringLiteral("No hay un nombre libre para el archivo %1.").arg(pStFileName));
}

void TDtmGnLibre::GenerarSecuenciaArchivo(const QString &pStFileName, const QString &pStFileExt, QString &pStArchivoError)
{
    // Each of the names once, in random order.
    std::array<int, kRandomNames> order{};
    for (int i = 0; i < kRandomNames; ++i)
        order[i] = i;
    std::shuffle(order.begin(), order.end(), *QRandomGenerator::global());
    for (int n : order) {
        const QString candidate = pStFileName + brisel::FormatFloat(QStringLiteral("00#"), n) + QStringLiteral(".") + pStFileExt;
        if (!QFileInfo::exists(candidate) || canWrite(candidate)) {
            pStArchivoError = candidate;
            return;
        }
    }
    throw brisel::IOError(QStringLiteral("No hay un nombre libre para el archivo %1: los %2 nombres están en uso.")
                              .arg(pStFileName + QStringLiteral("###.") + pStFileExt)
                              .arg(kRandomNames));
}

bool TDtmGnLibre::ArchivoenUso(const QString &pStFileName)
{
    if (!QFileInfo::exists(pStFileName))
        return false;
    QFile file(pStFileName);
    if (!file.open(QIODevice::ReadWrite | QIODevice::Append))
        return true;
    // Linux has no share modes: another process holding the file open is not seen. A lock it took
    // is: a whole-file lock (flock) or a record lock (fcntl).
    const int fd = file.handle();
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        return true;
    ::flock(fd, LOCK_UN);
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    probe.l_start = 0;
    probe.l_len = 0;
    if (::fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK)
        return true;
    return false;
}
