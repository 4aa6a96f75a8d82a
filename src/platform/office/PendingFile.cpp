/*
 * Reserves a uniquely named scratch file beside the target and hands out its name for writing. At
 * commit the scratch file is renamed onto the target; if the object is destroyed uncommitted, the
 * scratch file is deleted.
 */
#include "platform/office/PendingFile.h"

#include "platform/core/Exceptions.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace brisel::office {

PendingFile::PendingFile(const QString &target) : m_target(QFileInfo(target).absoluteFilePath())
{
    const QFileInfo info(m_target);
    // The name is hidden in the target's folder, so the rename stays on one file system. For
    // /docs/carta.docx it is /docs/.carta-XXXXXX.part, with XXXXXX filled in by QTemporaryFile.
    QTemporaryFile scratch(info.absolutePath() + QStringLiteral("/.") + info.completeBaseName() + QStringLiteral("-XXXXXX.part"));
    // The scratch file must outlive this local object, and its name stays taken until commit or
    // the destructor.
    scratch.setAutoRemove(false);
    if (!scratch.open())
        throw Exception(QStringLiteral("No se pudo crear el archivo %1: %2").arg(m_target, scratch.errorString()));
    m_path = scratch.fileName();
    scratch.close();
}

PendingFile::~PendingFile()
{
    if (!m_committed && !m_path.isEmpty())
        QFile::remove(m_path);
}

void PendingFile::commit()
{
    if (m_committed)
        return;
    // Scratch files are private; the export is an ordinary document.
    QFile::setPermissions(m_path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    // rename() replaces the target atomically on the same file system.
    if (std::rename(QFile::encodeName(m_path).constData(), QFile::encodeName(m_target).constData()) != 0)
        throw Exception(QStringLiteral("No se pudo escribir el archivo %1: %2")
                            .arg(m_target, QString::fromLocal8Bit(std::strerror(errno))));
    // Set only after a successful rename, so a failed rename leaves the scratch file for the
    // destructor to remove.
    m_committed = true;
}

} // namespace brisel::office
