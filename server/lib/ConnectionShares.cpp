/*
 * Implements the share counters and their release paths. shareSource reduces a peer address to the
 * key that is counted. PreLoginSlots checks its caps and counts a slot under one lock; the slot
 * gives the count back through release or its destructor, and adds it back through retake.
 * SourceTurns makes callers wait on a condition variable that is woken whenever a Turn is
 * released. UserShares counts sessions per upper-cased user until each Ticket is destroyed, and
 * UserBytes keeps only weak references to the per-user counters.
 */
#include "lib/ConnectionShares.h"

namespace brisel::server {

QString shareSource(const QHostAddress &address)
{
    bool v4 = false;
    // Qt also accepts an IPv4-mapped IPv6 address here, so such a peer is counted under its plain
    // IPv4 form.
    const quint32 ip4 = address.toIPv4Address(&v4);
    if (v4)
        return QHostAddress(ip4).toString();
    if (address.protocol() != QAbstractSocket::IPv6Protocol)
        return address.toString();
    Q_IPV6ADDR bytes = address.toIPv6Address();
    // Zeroes the low 64 bits: 2001:db8:1:2:aa:bb:cc:dd becomes 2001:db8:1:2::/64.
    for (int i = 8; i < 16; ++i)
        bytes[i] = 0;
    return QHostAddress(bytes).toString() + QStringLiteral("/64");
}

PreLoginSlot::PreLoginSlot(PreLoginSlot &&other) noexcept
    : m_pool(std::move(other.m_pool)), m_source(std::move(other.m_source)), m_held(other.m_held)
{
    // The moved-from slot no longer counts, so its destructor leaves the pool alone.
    other.m_held = false;
}

PreLoginSlot &PreLoginSlot::operator=(PreLoginSlot &&other) noexcept
{
    if (this != &other) {
        // This slot's own place is given back first, or its count would stay in the pool.
        release();
        m_pool = std::move(other.m_pool);
        m_source = std::move(other.m_source);
        m_held = other.m_held;
        other.m_held = false;
    }
    return *this;
}

void PreLoginSlot::release()
{
    if (!m_held)
        return;
    // Cleared before the pool call, so a second release does nothing.
    m_held = false;
    m_pool->remove(m_source);
}

void PreLoginSlot::retake()
{
    // A default slot has no pool and stays unheld; a released slot keeps its pool and source, and
    // add checks no cap.
    if (m_held || !m_pool)
        return;
    m_held = true;
    m_pool->add(m_source);
}

PreLoginSlot PreLoginSlots::take(const QString &source, QString *refusal)
{
    std::lock_guard lock(m_mutex);
    // value() gives 0 for an unseen source. With perSource 2, a third connection from one source
    // is refused while the first two are held.
    if (m_perSource > 0 && m_bySource.value(source) >= m_perSource) {
        if (refusal)
            *refusal = QStringLiteral("El servidor de aplicaciones atiende ya el máximo de %1 conexiones sin sesión iniciada desde la "
                                      "dirección %2; intente más tarde.")
                           .arg(m_perSource)
                           .arg(source);
        return {};
    }
    if (m_total > 0 && m_count >= m_total) {
        if (refusal)
            *refusal = QStringLiteral("El servidor de aplicaciones atiende ya el máximo de %1 conexiones sin sesión iniciada; intente más tarde.")
                           .arg(m_total);
        return {};
    }
    ++m_count;
    ++m_bySource[source];
    // shared_from_this requires that this pool is owned by a shared_ptr; each slot keeps the pool
    // alive.
    return PreLoginSlot(shared_from_this(), source);
}

SourceTurns::Turn SourceTurns::take(const QString &source, int waitMs)
{
    // Without a per-source cap, every caller gets an unheld turn at once.
    if (m_perSource <= 0)
        return {};
    std::unique_lock lock(m_mutex);
    // The predicate is checked before waiting and after each wake. A negative wait becomes a
    // single check.
    const bool free = m_freed.wait_for(lock, std::chrono::milliseconds(qMax(0, waitMs)), [&] { return m_busy.value(source) < m_perSource; });
    if (!free)
        return {};
    ++m_busy[source];
    return Turn(this, source);
}

int SourceTurns::busy(const QString &source) const
{
    std::lock_guard lock(m_mutex);
    return m_busy.value(source);
}

void SourceTurns::give(const QString &source)
{
    {
        std::lock_guard lock(m_mutex);
        auto it = m_busy.find(source);
        if (it != m_busy.end() && --*it <= 0)
            m_busy.erase(it);
    }
    // Notified after the lock is dropped; all waiters wake because they may wait for different
    // sources.
    m_freed.notify_all();
}

void SourceTurns::Turn::release()
{
    // The exchange makes a second release, or a release from a moved-from turn, do nothing.
    if (SourceTurns *owner = std::exchange(m_owner, nullptr))
        owner->give(m_source);
}

int PreLoginSlots::count() const
{
    std::lock_guard lock(m_mutex);
    return m_count;
}

void PreLoginSlots::add(const QString &source)
{
    std::lock_guard lock(m_mutex);
    ++m_count;
    ++m_bySource[source];
}

void PreLoginSlots::remove(const QString &source)
{
    std::lock_guard lock(m_mutex);
    --m_count;
    const auto it = m_bySource.find(source);
    if (it != m_bySource.end() && --*it <= 0)
        m_bySource.erase(it);
}

std::unique_ptr<UserShares::Ticket> UserShares::take(const QString &user, int limit, QString *refusal)
{
    // With the upper-cased key, "abc" and "ABC" share one count.
    const QString key = user.toUpper();
    std::lock_guard lock(m_mutex);
    if (limit > 0 && m_byUser.value(key) >= limit) {
        if (refusal)
            *refusal = QStringLiteral("El usuario %1 tiene abiertas ya %2 conexiones, el máximo por usuario que admite el servidor de "
                                      "aplicaciones; cierre alguna e intente de nuevo.")
                           .arg(user)
                           .arg(limit);
        return nullptr;
    }
    ++m_byUser[key];
    // The Ticket keeps a reference to this object, which must outlive it.
    return std::unique_ptr<Ticket>(new Ticket(*this, key));
}

int UserShares::count(const QString &user) const
{
    std::lock_guard lock(m_mutex);
    return m_byUser.value(user.toUpper());
}

UserShares::Ticket::~Ticket()
{
    std::lock_guard lock(m_owner.m_mutex);
    const auto it = m_owner.m_byUser.find(m_user);
    if (it != m_owner.m_byUser.end() && --*it <= 0)
        m_owner.m_byUser.erase(it);
}

std::shared_ptr<std::atomic<qint64>> UserBytes::of(const QString &user)
{
    const QString key = user.toUpper();
    std::lock_guard lock(m_mutex);
    // A live counter is shared. An expired entry gives null and is replaced below.
    if (auto counter = m_byUser.value(key).lock())
        return counter;
    // users whose connections have all gone leave an empty entry: cleared before the list grows far
    if (m_byUser.size() >= 1024) {
        for (auto it = m_byUser.begin(); it != m_byUser.end();)
            it = it->expired() ? m_byUser.erase(it) : std::next(it);
    }
    auto counter = std::make_shared<std::atomic<qint64>>(0);
    m_byUser.insert(key, counter);
    return counter;
}

} // namespace brisel::server
