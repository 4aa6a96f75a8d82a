#pragma once
// What one client may cost the stand-in server. Every limit is a setting (ServerDatabase::Options::limits)
// with the default below; the one client that reaches a limit gets a clear error, the others notice nothing.
#include <QString>
#include <QtGlobal>

namespace brisel::server {

struct ServerLimits {
    /// Before log-in a client sends only the hello and the log-in: a frame larger than this is refused from
    /// its length prefix alone, before a byte of it is buffered.
    qint64 frameBeforeLogin = 64 * 1024;
    /// After log-in deltas with blobs travel; the cap still keeps one request far from exhausting memory.
    qint64 frameAfterLogin = 32 * 1024 * 1024;
    /// CBOR items of one request: a frame of small integers costs tens of times its size once decoded.
    qint64 itemsPerRequest = 2 * 1000 * 1000;
    /// A connection that sends nothing for this long is closed.
    int idleTimeoutMs = 30 * 60 * 1000;
    /// A frame once begun must arrive whole within this time (a half-sent frame never holds a thread).
    int partialFrameTimeoutMs = 30 * 1000;
    /// Replies not yet taken by a client: above this the server stops reading its requests until it reads.
    qint64 unsentReplyBytes = 64 * 1024 * 1024;
    /// Replies not yet taken, all clients together: a reply that would pass this is replaced by a message
    /// (clients that never read cannot make the server hold their answers without end).
    qint64 unsentReplyBytesTotal = 512 * 1024 * 1024;
    /// ...of which one user's connections together may hold this much: a user whose programs do not
    /// read loses further large replies, and the others keep the rest of the budget.
    qint64 unsentReplyBytesPerUser = 128 * 1024 * 1024;
    /// A connection whose waiting replies are taken by nothing for this long is closed, and its replies
    /// with it (0: never).
    int unsentStallTimeoutMs = 2 * 60 * 1000;
    /// Requests of one user being read at once (each up to frameAfterLogin): a further one is read past
    /// and answered with a message, so one user's many connections cannot fill the memory.
    qint64 requestBytesPerUser = 64 * 1024 * 1024;
    /// Open client connections; each holds a thread and its engine connections.
    int maxConnections = 640;
    /// Longest run of one client statement (progress handler on SQLite, statement_timeout on PostgreSQL).
    int statementTimeoutMs = 60 * 1000;
    /// A client statement still running this long past its limit (it caught the engine's cancel) is
    /// cancelled by the server's own watchdog, and its database session ended after as long again.
    int watchdogGraceMs = 2 * 1000;
    /// How long a program waits for each answer when its hello does not say (the program's own
    /// default): a change ends before it (EmbeddedServer::setClientWait()).
    int clientReplyWaitMs = 30 * 1000;
    /// Longest wait of a client statement for a lock another holds (PostgreSQL role setting): a client
    /// queued behind a lock makes no one else queue behind it for long.
    int clientLockTimeoutMs = 10 * 1000;
    /// Temporary files one client statement may write (PostgreSQL temp_file_limit): sorts and hashes
    /// of a huge result cannot fill the disk.
    qint64 tempFileBytes = qint64(1024) * 1024 * 1024;
    /// The server's own reads and writes for a log-in or a session (outside the client's statement)
    /// have short limits of their own: a client's lock or long read never makes a log-in wait long.
    int serverStatementTimeoutMs = 10 * 1000;
    int serverLockTimeoutMs = 3 * 1000;
    /// Longest text or blob a statement may build, in bytes (LPAD/RPAD, REPLACE, concatenation...).
    int maxValueBytes = 16 * 1024 * 1024;
    /// Work of one LIKE or GLOB comparison, as pattern bytes times text bytes: the engine compares a
    /// pattern with a leading wildcard against every position of the text inside one instruction, where
    /// the time limit cannot stop it. A search for a word in a long note stays far below this.
    qint64 patternMatchWork = 128LL * 1024 * 1024;
    /// Largest packet a fetch may hold in the server's process, in bytes as counted while the rows are
    /// read: what the rows cost in memory (each value, its text or bytes, each row's list). An open in
    /// this process keeps every row here, so the cap guards its memory: a million rows of six short
    /// columns (about 360 MB) pass. Rows streamed to a peer leave in parts as they come, so there it
    /// bounds what waits at once, not the total the peer chose to keep.
    qint64 maxPacketBytes = 512 * 1024 * 1024;
    /// Arguments of one function call in a statement on SQLite. The engine copies every argument before
    /// the call, so a call of many references to one long value costs their number times its size
    /// before any check of ours runs; the suite's SQL passes at most four.
    int maxFunctionArguments = 8;
    /// The engine memory of every SQLite connection of the process together (statements, caches, an
    /// in-memory database): past it a statement fails for want of memory, so no statement, however
    /// built, takes the server past this budget. Ordinary work, the benchmarks' million-row database in
    /// memory included, stays well below it. 0: no limit.
    qint64 sqliteHeapBytes = 512LL * 1024 * 1024;
    /// Of that budget, what the statements of one client connection may hold at once: a row of many
    /// long computed values, or long aggregates side by side, fail for that client alone.
    qint64 sqliteConnectionHeapBytes = 128LL * 1024 * 1024;
    /// ...and what client statements never take of it, all together: the log-ins and the server's own
    /// statements always find this much, however many connections of a user run such statements.
    qint64 sqliteServerReserveBytes = 128LL * 1024 * 1024;
    /// Failed log-ins from one network address before the answer to each further failure is held back...
    int loginFailuresAllowed = 5;
    /// ...by this much per failure over the allowance, up to loginDelayMaxMs. 0 switches the slow-down off.
    /// A right password is never held back: it is checked before anything waits.
    int loginDelayStepMs = 1000;
    int loginDelayMaxMs = 10 * 1000;
    /// Failures older than this are forgotten.
    int loginFailureWindowMs = 15 * 60 * 1000;
    /// Failed log-ins of the whole server per minute before every further failure waits loginDelayMaxMs
    /// (many addresses guessing at once). 0: no budget.
    int loginFailureBudgetPerMinute = 300;
    /// Connections that have not logged in: each may hold a thread for a password hash, so they have a
    /// cap of their own, below maxConnections, and a short time to log in.
    int maxUnauthenticated = 384;
    /// ...of which one source address may hold this many (an IPv6 host counts by its /64): an office
    /// behind one address (NAT, a terminal server) may start fifty programs at once, and four addresses
    /// holding their whole share still leave room for that office.
    int maxUnauthenticatedPerAddress = 64;
    /// Log-ins (right or wrong) and the ends of sessions from one source address, at once: the rest from
    /// that address wait their turn, up to loginTurnWaitMs, so that an office starting together queues
    /// behind itself and not in front of everyone else's log-in (0: no turns).
    int loginsAtOncePerAddress = 4;
    int loginTurnWaitMs = 5 * 1000;
    int loginTimeoutMs = 15 * 1000;
    /// A new connection's first request (the hello; under TLS the handshake before it) must arrive
    /// whole within this time: a program sends it at once, so a silent socket gives its slot back soon.
    int firstFrameTimeoutMs = 5 * 1000;
    /// Sessions of one user opened over the network: each program of the suite holds one connection per
    /// open screen, so one person's work stays far below this, and one user (or one stolen password)
    /// cannot hold every connection of maxConnections.
    int maxConnectionsPerUser = 32;
    /// A document number read and not yet confirmed stays held for its session while the session keeps
    /// calling; after this long without a call the holder counts as gone (a client that crashed cannot
    /// hold a sequence).
    int numberReservationLeaseMs = 120 * 1000;
};

/// The time-limit message a client gets when its statement is stopped.
inline QString statementTimeoutMessage(int ms)
{
    return QStringLiteral("La sentencia superó el tiempo máximo de ejecución (%1 s) y fue cancelada.").arg(ms / 1000.0);
}

} // namespace brisel::server
