#pragma once
// The product's folders: the version folder (textos.ini, help.ini; `c:\Brisel\Version\` on Windows)
// and the saved-selections folder (`c:\Brisel\Consultas\`). Elsewhere they default to folders under the
// user's data location. Tests point them at a temporary folder.
#include <QString>

namespace brisel {

/// The version folder, with a trailing separator.
QString versionFolder();
void setVersionFolder(const QString &path);
/// The saved-selections folder, with a trailing separator.
QString consultasFolder();
void setConsultasFolder(const QString &path);
/// The folder the suite's sibling libraries (lib<Name>.so) are loaded from.
QString libraryFolder();
void setLibraryFolder(const QString &path);
/// Path of textos.ini in the version folder.
QString textosIniPath();
/// Path of help.ini in the version folder.
QString helpIniPath();

/// Joins `name` to `folder` only when it stays inside it (no separators, "..", drive letters or
/// control characters in `name`); returns an empty string otherwise.
QString confinedPath(const QString &folder, const QString &name);

} // namespace brisel
