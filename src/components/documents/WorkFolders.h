#pragma once
// The product's work folder, where the employee-file attachments keep their downloads: GGEN/WRK for
// the general module and GARH/<module>/WRK for the others, with a folder per user. It sits beside
// the version folder (the parent of it) unless set here or in BRISEL_WORK_DIR.
#include <QString>

namespace brisel {

/// The product work folder, with a trailing separator.
QString productWorkFolder();
/// Sets it; an empty path restores the default.
void setProductWorkFolder(const QString &path);

/// The work folder of a module: GGEN/WRK for "GN" (trimmed, any case), GARH/<module>/WRK otherwise.
/// Empty when the module code is not a plain name (it comes from a property).
QString moduleWorkFolder(const QString &moduleCode);

} // namespace brisel
