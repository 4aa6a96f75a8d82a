#pragma once
// The engine-side boundary of a client's SQLite connection: an authorizer that refuses the server's own
// tables, the engine's files and settings, and anything that would outlive the call (triggers,
// transactions); a progress handler that stops a statement at its time limit; and a cap on the size of
// any text or blob a statement builds. Statements the server issues itself run inside a TrustedScope.
// The answers are decided here, on the guard's own names of the engine's actions; the engine's C
// interface stays in one file (SqliteClient.cpp), which installs the guard and translates its codes.
#include "lib/ServerLimits.h"

#include <QDeadlineTimer>
#include <QString>

struct sqlite3;

namespace brisel::server {

class SqliteGuard {
public:
    /// Installs the guard on `handle` with the engine limits of `limits` (the heap budget is the
    /// process's: the last guard installed sets it); the guard must outlive the connection's use.
    SqliteGuard(sqlite3 *handle, const ServerLimits &limits);
    ~SqliteGuard();
    SqliteGuard(const SqliteGuard &) = delete;
    SqliteGuard &operator=(const SqliteGuard &) = delete;

    /// While alive, statements prepared on the connection are the server's own and pass unchecked.
    class TrustedScope {
    public:
        explicit TrustedScope(SqliteGuard &guard) : m_guard(guard), m_was(guard.m_trusted) { guard.m_trusted = true; }
        ~TrustedScope() { m_guard.m_trusted = m_was; }
        TrustedScope(const TrustedScope &) = delete;
        TrustedScope &operator=(const TrustedScope &) = delete;
    private:
        SqliteGuard &m_guard;
        bool m_was;
    };

    /// Starts the clock of a client statement (`ms` <= 0: no limit); stopClock() ends it.
    void startClock(int ms);
    void stopClock();
    /// Whether the last statement was stopped by its time limit.
    bool timedOut() const { return m_timedOut; }
    /// Whether the authorizer refused something since the flag was last cleared.
    bool refused() const { return m_refused; }
    void clearRefused() { m_refused = false; }

    /// The actions the authorizer tells apart, one per engine code; every other code is Other.
    enum class Action {
        Select, Recursive, Read, Insert, Update, Delete, Function,
        CreateTable, CreateTempTable, DropTable, DropTempTable, CreateView, CreateTempView, DropView, DropTempView,
        CreateIndex, CreateTempIndex, DropIndex, DropTempIndex, AlterTable, Reindex, Analyze,
        Other
    };
    enum Verdict { Allow, Deny };
    /// The authorizer's answer for one action (public for the fuzz oracle and the tests).
    Verdict authorize(Action action, const char *a, const char *b, const char *database, const char *trigger);
    /// Whether the running statement is past its time limit; marks it timed out (the progress handler).
    bool expired();
    /// Why the engine ran out of memory during the last client statement on this thread, in the
    /// system's words; empty when no share of the engine's heap refused it.
    QString memoryRefusal() const;

private:
    sqlite3 *m_handle;
    bool m_trusted = false;
    bool m_clock = false;
    bool m_timedOut = false;
    bool m_refused = false;
    QDeadlineTimer m_deadline;
    int m_share = 0; ///< this connection's share of the engine's heap (0: none counted)
};

/// The share of the engine's heap that allocations on the calling thread are counted to from now on
/// (0: none, the server's own work). The guard sets it while a client statement runs.
void chargeSqliteMemoryTo(int share);

/// Whether `table` is one of the server's own tables (passwords, sessions...), by any spelling of its name.
bool isInternalTable(const char *table);
/// Whether `table` is one a client reads but never writes (users and rights).
bool isClientReadOnlyTable(const char *table);
/// Whether `column` of `table` is a secret no client statement reads.
bool isSecretColumn(const char *table, const char *column);

} // namespace brisel::server
