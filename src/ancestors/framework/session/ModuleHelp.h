#pragma once
// The help of a module's screens: help.ini in the version folder maps a module key (characters 2
// and 3 of the program code) to a help document, which opens through the shell service. The
// ancestors without a help file of their own (process form, master form without company) share it.
#include <QString>

namespace brisel::help {

/// The module key of a program code: its characters 2 and 3, upper-cased (shorter codes give less).
QString moduleHelpKey(const QString &programCode);

/// Opens the module's help document. Without help.ini, without a value for the key, or when the
/// document cannot be opened, tells the user so with the suite's own information texts. Returns true
/// when a document was opened.
bool showModuleHelp(const QString &programCode);

} // namespace brisel::help
