#pragma once
// The shares of the server's pools: connections without a session per source address, sessions per
// user. A pool as a whole has its cap (ServerLimits); a share keeps one peer or one user from taking the
// whole pool, so that a crowd from one address or one user's programs never keep anyone else out.
// Both are counted process-wide and taken under one lock: a check and its count never part.
#include <QHash>
#include <QHostAddress>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <utility>

namespace brisel::server {

/// The source a share is counted for: an IPv4 address as it is (also when it arrives mapped into
/// IPv6), an IPv6 address by its /64 (one host holds a whole /64 and can speak from any of it).
QString shareSource(const QHostAddress &address);

class PreLoginSlots;

/// A connection's place among those without a session: held from the accept to the log-in, taken
/// again when its session ends, given back when it closes. Move-only.
class PreLoginSlot {
public:
    PreLoginSlot() = default;
    ~PreLoginSlot() { release(); }
    PreLoginSlot(PreLoginSlot &&other) noexcept;
    PreLoginSlot &operator=(PreLoginSlot &&other) noexcept;
    PreLoginSlot(const PreLoginSlot &) = delete;
    PreLoginSlot &operator=(const PreLoginSlot &) = delete;

    bool held() const { return m_held; }
    /// Gives the place back (the connection logged in or closes). Nothing when not held.
    void release();
    /// Counts the connection again (its session ended). It is already connected: counted even past
    /// the caps, which then refuse the next ones.
    void retake();

private:
    friend class PreLoginSlots;
    PreLoginSlot(std::shared_ptr<PreLoginSlots> pool, QString source) : m_pool(std::move(pool)), m_source(std::move(source)), m_held(true) {}
    std::shared_ptr<PreLoginSlots> m_pool;
    QString m_source;
    bool m_held = false;
};

/// The connections without a session: at most `total`, and at most `perSource` from one source (0: no cap).
class PreLoginSlots : public std::enable_shared_from_this<PreLoginSlots> {
public:
    PreLoginSlots(int total, int perSource) : m_total(total), m_perSource(perSource) {}
    /// A place for a new connection from `source`; an unheld slot and the refusal naming the limit
    /// reached when there is none.
    PreLoginSlot take(const QString &source, QString *refusal);
    /// Connections without a session now, all sources together.
    int count() const;

private:
    friend class PreLoginSlot;
    void add(const QString &source);
    void remove(const QString &source);

    const int m_total;
    const int m_perSource;
    mutable std::mutex m_mutex;
    int m_count = 0;
    QHash<QString, int> m_bySource; ///< only sources with at least one connection: bounded by m_count
};

/// Turns of one source address at a piece of work every connection does alike (a log-in, the end of a
/// session): at most `perSource` at once from one source, the others waiting for a turn.
class SourceTurns {
public:
    explicit SourceTurns(int perSource) : m_perSource(perSource) {}

    /// A turn held until it goes out of scope. Move-only.
    class Turn {
    public:
        Turn() = default;
        ~Turn() { release(); }
        Turn(Turn &&other) noexcept : m_owner(std::exchange(other.m_owner, nullptr)), m_source(std::move(other.m_source)) {}
        Turn &operator=(Turn &&other) noexcept
        {
            if (this != &other) {
                release();
                m_owner = std::exchange(other.m_owner, nullptr);
                m_source = std::move(other.m_source);
            }
            return *this;
        }
        Turn(const Turn &) = delete;
        Turn &operator=(const Turn &) = delete;
        void release();

    private:
        friend class SourceTurns;
        Turn(SourceTurns *owner, QString source) : m_owner(owner), m_source(std::move(source)) {}
        SourceTurns *m_owner = nullptr;
        QString m_source;
    };

    /// Waits up to `waitMs` for a turn of `source`. When none comes in that time the work goes on
    /// without one (an unheld turn): turns order the work of one source, they never refuse it.
    Turn take(const QString &source, int waitMs);
    /// Turns held now by `source`.
    int busy(const QString &source) const;

private:
    void give(const QString &source);

    const int m_perSource;
    mutable std::mutex m_mutex;
    std::condition_variable m_freed;
    QHash<QString, int> m_busy; ///< only sources holding a turn
};

/// The sessions of one database per user, for those opened from the network (in-process, the caller
/// is the program itself). A session holds its Ticket for as long as it is open.
class UserShares {
public:
    class Ticket {
    public:
        ~Ticket();
        Ticket(const Ticket &) = delete;
        Ticket &operator=(const Ticket &) = delete;

    private:
        friend class UserShares;
        Ticket(UserShares &owner, QString user) : m_owner(owner), m_user(std::move(user)) {}
        UserShares &m_owner;
        QString m_user;
    };
    /// A ticket for one more session of `user` (matched without regard to case), or null and the
    /// refusal naming the limit when the user already holds `limit` (0: no cap).
    std::unique_ptr<Ticket> take(const QString &user, int limit, QString *refusal);
    int count(const QString &user) const;

private:
    mutable std::mutex m_mutex;
    QHash<QString, int> m_byUser;
};

/// What each user's connections hold together of one of the server's byte budgets (replies not yet
/// taken, requests being read): one counter per user (matched without regard to case), shared by the
/// connections of that user and gone with the last of them.
class UserBytes {
public:
    std::shared_ptr<std::atomic<qint64>> of(const QString &user);

private:
    std::mutex m_mutex;
    QHash<QString, std::weak_ptr<std::atomic<qint64>>> m_byUser;
};

} // namespace brisel::server
