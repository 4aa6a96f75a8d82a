#pragma once
// Writers of one SQLite database file in this process take turns here before they begin a write
// transaction. Left to SQLite, a writer that finds the file locked sleeps in its busy handler in
// steps of up to 100 ms, and the file stays idle while it sleeps; with one connection per client
// thread that turns a burst of log-ins into seconds of waiting. The engine's own lock stays the rule
// between processes.
#include <QString>

#include <mutex>

namespace brisel::server {

/// The turn of the calling thread to write `databaseName`; empty for a private in-memory database.
/// Re-entrant on one thread, so a nested write never waits for itself here.
std::unique_lock<std::recursive_mutex> takeWriterTurn(const QString &databaseName);

} // namespace brisel::server
