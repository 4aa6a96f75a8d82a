/*
 * Keeps at most one pending entry per record id in a hash, and folds every later change into that
 * entry. A running counter stamps each entry with the order of its first change, and ordered()
 * sorts by that stamp. A delete of a pending insert drops the entry and its carried rows together.
 */
#include "platform/data/ChangeLog.h"

#include <algorithm>

namespace brisel {

void ChangeLog::recordInsert(quint32 recordId)
{
    Entry e;
    e.kind = UpdateKind::Insert;
    e.recordId = recordId;
    // The counter is pre-incremented, so stamps start at 1. clear() never resets it, so stamps
    // keep rising across clears.
    e.seq = ++m_seq;
    // QHash::insert replaces any entry already held under the same id.
    m_entries.insert(recordId, e);
}

void ChangeLog::recordModify(quint32 recordId, const QVariantList &original)
{
    // Any existing entry, insert or modify, makes this call do nothing.
    auto it = m_entries.find(recordId);
    if (it != m_entries.end())
        return; // an insert stays an insert; a modify keeps its first original
    Entry e;
    e.kind = UpdateKind::Modify;
    e.original = original;
    e.recordId = recordId;
    e.seq = ++m_seq;
    m_entries.insert(recordId, e);
}

void ChangeLog::recordDelete(quint32 recordId, const QVariantList &original, quint32 nextId, int row)
{
    auto it = m_entries.find(recordId);
    if (it != m_entries.end()) {
        if (it->kind == UpdateKind::Insert) {
            m_entries.erase(it); // never reached the server
            return;
        }
        // The carried rows stay with the entry too.
        it->kind = UpdateKind::Delete; // keeps the original values and its place in the log
        it->nextId = nextId;
        it->row = row;
        return;
    }
    Entry e;
    e.kind = UpdateKind::Delete;
    e.original = original;
    e.recordId = recordId;
    e.nextId = nextId;
    e.row = row;
    e.seq = ++m_seq;
    m_entries.insert(recordId, e);
}

const ChangeLog::Entry *ChangeLog::find(quint32 recordId) const
{
    auto it = m_entries.constFind(recordId);
    return it == m_entries.cend() ? nullptr : &*it;
}

void ChangeLog::remove(quint32 recordId)
{
    m_entries.remove(recordId);
}

void ChangeLog::carry(quint32 recordId, const QList<CarriedRows> &rows)
{
    auto it = m_entries.find(recordId);
    // A record with no pending entry gets no rows; they are discarded.
    if (it != m_entries.end())
        it->carried.append(rows);
}

QList<ChangeLog::Entry> ChangeLog::ordered() const
{
    QList<Entry> out = m_entries.values();
    // Stamps are unique, so the order is total. Example: insert A (1), modify B (2), delete C (3),
    // then delete A. A's entry is gone, so the result is B, C.
    std::sort(out.begin(), out.end(), [](const Entry &a, const Entry &b) { return a.seq < b.seq; });
    return out;
}

} // namespace brisel
