#pragma once
// The server side of the TCP road: one decoded request run against a server object, and its reply.
#include "platform/appserver/AppServer.h"

#include <QCborMap>

namespace brisel::server {

/// Runs one request against `server` and builds the reply. Exceptions of the call travel in the reply:
/// {"ok": false, "error": class name, "message": text}.
QCborMap dispatch(AppServer &server, const QCborMap &request);

/// A failed reply with the platform's general exception class.
QCborMap failureReply(const QString &message);

} // namespace brisel::server
