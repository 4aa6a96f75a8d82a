#pragma once
// An event slot: one handler plus the tag of whoever installed it. A component that takes an event
// over copies the slot (keeping the handler it found), installs its own with itself as owner, calls
// the kept copy where its rules say, and on detach puts the kept copy back only while the slot still
// holds its own handler (isOwnedBy).
#include <functional>

namespace brisel {

class DataSet;
class Field;

template <class... Args>
class EventSlot {
public:
    using Handler = std::function<void(Args...)>;

    EventSlot() = default;
    EventSlot(Handler handler, const void *owner = nullptr) : m_handler(std::move(handler)), m_owner(owner) {}

    /// The installed handler (empty when none).
    const Handler &get() const { return m_handler; }
    /// The owner tag given with the handler (nullptr when none or anonymous).
    const void *owner() const { return m_owner; }
    /// Installs a handler, replacing the one there; `owner` lets the installer recognise it later.
    void set(Handler handler, const void *owner = nullptr)
    {
        m_handler = std::move(handler);
        m_owner = m_handler ? owner : nullptr;
    }
    void clear() { m_handler = nullptr; m_owner = nullptr; }
    bool isAssigned() const { return bool(m_handler); }
    explicit operator bool() const { return bool(m_handler); }
    /// True when a handler is installed and it was installed with this owner tag.
    bool isOwnedBy(const void *owner) const { return m_handler && owner && m_owner == owner; }
    /// Calls the handler when there is one; exceptions pass through to the caller.
    void call(Args... args) const
    {
        if (m_handler)
            m_handler(std::forward<Args>(args)...);
    }
    void operator()(Args... args) const { call(std::forward<Args>(args)...); }

private:
    Handler m_handler;
    const void *m_owner = nullptr;
};

/// The common dataset event (before/after open, post, scroll...).
using DataSetEvent = EventSlot<DataSet &>;
/// Field events (OnValidate, OnChange).
using FieldEvent = EventSlot<Field &>;
/// OnFilterRecord: set `accept` to false to hide the current record.
using FilterRecordEvent = EventSlot<DataSet &, bool &>;

} // namespace brisel
