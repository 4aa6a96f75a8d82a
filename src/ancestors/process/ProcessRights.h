#pragma once
// The rights rule of the process screens: of the rights string (company code, user-type letter, nine
// flags) only the type and the first five flags are read, at the position of the type letter (the
// form finds it in the log-in's copy, session::locateServerRights), and only the insert right is acted
// on (it enables the accept and the selection buttons). The type must be one of the known letters: any
// other character at that position grants nothing.
#include <QString>

namespace brisel::process {

struct ProcessRights {
    bool access = false;  ///< false: the user may not run the program
    bool auditor = false; ///< type "A"
    QString type;         ///< the character at the type position
    QString modify, insert, erase, query, reports; ///< one character each; empty when the string is shorter
};

/// Reads `rights` at the 1-based `typePosition`. Without a user nothing is granted. Access needs a
/// known letter ("C", "D", "A"), and for "C" its own insert flag; the insert right then follows the
/// type ("C" its own flag, "D" "S", "A" "N" and auditor); the other four flags stay as read.
ProcessRights evaluateProcessRights(const QString &rights, int typePosition, bool hasUser);

/// What the insert and modify rights do to the accept and selection buttons: 1 enable, 0 disable,
/// -1 leave them as they are.
int buttonsStateFor(const ProcessRights &rights);

} // namespace brisel::process
