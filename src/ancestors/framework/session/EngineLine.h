#pragma once
// The engine line the screens show in their menu bar. The log-in's engine field stays what the
// server says it speaks ("PG" from the stand-in on either engine: the SQL and the colours depend on
// it); the line the user reads names the engine the data really lives in when the server tells it.
#include "ancestors/framework/session/SessionStart.h"

#include <QString>

namespace brisel::session {

/// "    Motor :" + the engine, the database and server parts (for "ORA" the database stands where the
/// server does), then "     Protocolo: " + `protocol`. When `engine` is the one the log-in reported
/// and the log-in told the engine in use (item 16), that one is named.
QString engineLine(const LoginResult &login, const QString &engine, const QString &database, const QString &server,
                   const QString &protocol);

} // namespace brisel::session
