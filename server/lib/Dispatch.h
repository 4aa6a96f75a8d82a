#pragma once
// The server side of the TCP road: one decoded request run against a server object, and its reply.
#include "platform/appserver/AppServer.h"

#include <QCborMap>

namespace brisel::server {

/// Runs one request against `server` and builds the reply. Exceptions of the call travel in the reply:
/// {"ok": false, "error": class name, "message": text}.
QCborMap dispatch(AppServer &server, const QCborMap &request);

/// The whole reply frame of one request (dispatch() framed, a fetch written straight from its packet).
/// A reply larger than `maxSize` becomes a failed reply.
QByteArray dispatchFrame(AppServer &server, const QCborMap &request, qint64 maxSize);

/// A failed reply with the platform's general exception class.
QCborMap failureReply(const QString &message);

} // namespace brisel::server
