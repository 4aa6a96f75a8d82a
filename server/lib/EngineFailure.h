#pragma once
// The engine failures a user of the suite can do something about (wait and retry, tell the
// administrator), told in the system's own words. The engine's own text of such a failure is English
// and names files and servers: it goes to the server's log, never to the client. Any other engine
// error (a refused value, a statement the engine cannot read) keeps the engine's text.
#include <QString>

class QSqlError;

namespace brisel::server {

enum class EngineFailure {
    None,        ///< not one of the failures below
    DiskFull,    ///< the disk of the database is full
    ReadOnly,    ///< the database takes no writes (a read-only file or a standby server)
    DiskError,   ///< the engine could not read or write its files
    Unreachable, ///< the database cannot be reached (stopped, restarting, the connection dropped)
    NoSlots,     ///< the database admits no more connections
    Busy,        ///< another process holds the database's write lock
};

/// Which failure an engine error is: `code` is the engine's own (PostgreSQL's SQLSTATE, SQLite's
/// result code as a number; empty when the error came before any statement), `text` its message.
EngineFailure classifyEngineFailure(const QString &code, const QString &text);
/// The system's message for a failure (empty for EngineFailure::None).
QString engineFailureMessage(EngineFailure failure);
/// What the client reads of an engine error: the system's message for a failure named above (the
/// engine's text then written to the server's log), otherwise the engine's text itself.
QString clientEngineMessage(const QString &code, const QString &text);
/// The same for an error of the Qt driver.
QString clientEngineMessage(const QSqlError &error);

/// A change whose call ran out of the time its client waits for the answer: rolled back, never saved
/// later. `ms`: what the call had.
QString callOutOfTimeMessage(qint64 ms);
/// A change whose client left before its answer: rolled back (the server's log says why).
QString clientGoneMessage();
/// Whether a failure told by `message` (as the server's own code words it) is one of the whole call,
/// not of the one row or statement that met it: the database's disk, its connection, the time or a
/// wait the call had. What the call did before it is rolled back with it.
bool failsWholeCall(const QString &message);

} // namespace brisel::server
