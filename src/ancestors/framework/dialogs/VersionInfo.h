#pragma once
// Version information of a file (the suite's unit VersionInfo), read from the version note that our
// packages carry.
#include <QString>

struct TEXEVersionData {
    QString CompanyName;
    QString FileDescription;
    QString FileVersion;
    QString InternalName;
    QString LegalCopyright;
    QString LegalTrademarks;
    QString OriginalFileName;
    QString ProductName;
    QString ProductVersion;
    QString Comments;
    QString PrivateBuild;
    QString SpecialBuild;
    QString DateModified; ///< "DD/MM/YYYY HH:NN:SS:ZZZ"; the date alone at midnight
};

/// The version data of a file. Raises brisel::OSError when the file has no version information or
/// it has no language block ("Translation"); a value the file does not have stays empty, and so does
/// DateModified when the file's date cannot be read.
TEXEVersionData GetEXEVersionData(const QString &fileName);
