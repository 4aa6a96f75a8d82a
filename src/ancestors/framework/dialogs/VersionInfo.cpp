/*
 * Reads a file's version note through the platform layer and refuses a note that lacks a
 * "Translation" entry. It then copies twelve named values into a TEXEVersionData and adds the
 * file's last-write time as text.
 */
#include "ancestors/framework/dialogs/VersionInfo.h"

#include "platform/core/FormatSettings.h"
#include "platform/core/VersionInfo.h"

#include <QDateTime>
#include <QFileInfo>

#include <cerrno>

namespace {

QString versionDateText(const QDateTime &lastWrite)
{
    if (!lastWrite.isValid())
        return {};
    // Fixed separators, whatever the user's settings; a zero time is left out as the platform does.
    brisel::FormatSettings fs = brisel::FormatSettings::invariant();
    fs.dateSeparator = QLatin1Char('/');
    fs.timeSeparator = QLatin1Char(':');
    const QString date = brisel::FormatDateTime(QStringLiteral("dd/mm/yyyy"), lastWrite, fs);
    // Exactly midnight (00:00:00.000) gives the date alone; one millisecond later the time part is
    // added.
    if (lastWrite.time() == QTime(0, 0))
        return date;
    return date + QLatin1Char(' ') + brisel::FormatDateTime(QStringLiteral("hh:nn:ss:zzz"), lastWrite, fs);
}

} // namespace

TEXEVersionData GetEXEVersionData(const QString &fileName)
{
    const brisel::VersionNote note = brisel::readVersionNote(fileName);
    // A note that is not found raises its own error code, or ENODATA when that code is zero.
    if (!note.found)
        brisel::raiseOSError(note.error ? note.error : ENODATA);
    if (!note.contains(QStringLiteral("Translation")))
        brisel::raiseOSError(ENODATA);

    TEXEVersionData data;
    // Each key is paired with a pointer to its member, so the loop below fills the struct in one
    // pass, and a new key needs only a new row here.
    const struct { const char *name; QString TEXEVersionData::*field; } names[] = {
        {"CompanyName", &TEXEVersionData::CompanyName},
        {"FileDescription", &TEXEVersionData::FileDescription},
        {"FileVersion", &TEXEVersionData::FileVersion},
        {"InternalName", &TEXEVersionData::InternalName},
        {"LegalCopyright", &TEXEVersionData::LegalCopyright},
        {"LegalTrademarks", &TEXEVersionData::LegalTrademarks},
        {"OriginalFileName", &TEXEVersionData::OriginalFileName},
        {"ProductName", &TEXEVersionData::ProductName},
        {"ProductVersion", &TEXEVersionData::ProductVersion},
        {"Comments", &TEXEVersionData::Comments},
        {"PrivateBuild", &TEXEVersionData::PrivateBuild},
        {"SpecialBuild", &TEXEVersionData::SpecialBuild},
    };
    for (const auto &n : names)
        data.*n.field = note.value(QString::fromLatin1(n.name));

    const QFileInfo info(fileName);
    // A file that no longer exists keeps DateModified empty.
    if (info.exists())
        data.DateModified = versionDateText(info.lastModified());
    return data;
}
