#pragma once
// Writers of one SQLite database file in this process take turns here before they begin a write
// transaction. Left to SQLite, a writer that finds the file locked sleeps in its busy handler in
// steps of up to 100 ms, and the file stays idle while it sleeps; with one connection per client
// thread that turns a burst of log-ins into seconds of waiting. The engine's own lock stays the rule
// between processes.
#include <QDeadlineTimer>
#include <QString>

#include <mutex>

namespace brisel::server {

/// The engine's own wait for a lock another process holds (the busy timeout of a new connection),
/// where nothing shorter is asked for.
inline constexpr int kSqliteBusyTimeoutMs = 10 * 1000;

/// A writer's turn; empty (not owned) when none was needed or the wait for it ran out.
using WriterTurn = std::unique_lock<std::recursive_timed_mutex>;

/// The turn of the calling thread to write `databaseName`, waited for until `deadline`; not owned for
/// a private in-memory database (no turn needed) and when the deadline passed first (see waited()).
/// Re-entrant on one thread, so a nested write never waits for itself here.
WriterTurn takeWriterTurn(const QString &databaseName, QDeadlineTimer deadline = QDeadlineTimer(QDeadlineTimer::Forever));
/// Whether a turn of `databaseName` that takeWriterTurn() gave was refused for want of time.
inline bool turnRefused(const WriterTurn &turn, const QString &databaseName)
{
    return !turn.owns_lock() && !databaseName.isEmpty() && databaseName != QLatin1String(":memory:");
}

} // namespace brisel::server
