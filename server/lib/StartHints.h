#pragma once
// What fixes a start of the server that failed, for the failures a set-up mistake causes: the engine's
// text says what happened, the hint says which setting to change.
#include <QString>

namespace brisel::server {

/// The line that says what fixes a start that failed with `message`; empty when the failure is none of
/// the set-up mistakes known here (the owner not prepared, no or a wrong password in ~/.pgpass, a full
/// cluster).
QString startFailureHint(const QString &message);

} // namespace brisel::server
