#pragma once
// The pending changes of a dataset that caches its updates: one entry per changed record, holding
// the record's original values. Inserted-then-deleted records leave no entry; a modified record that
// is deleted becomes a delete of its original values.
#include "platform/appserver/AppServer.h"

#include <QHash>
#include <QList>
#include <QVariantList>

namespace brisel {

class ChangeLog {
public:
    struct Entry {
        UpdateKind kind = UpdateKind::Modify;
        QVariantList original; ///< as fetched (modify, delete); empty for an insert
        quint32 recordId = 0;
        qint64 seq = 0;        ///< order of the first change
        quint32 nextId = 0;    ///< delete: the record that followed it (0: it was the last)
        int row = -1;          ///< delete: its storage row when deleted
        /// Rows of other tables that go to the server with this change (its audit rows), in the order
        /// they were given; they go with the entry when it is dropped.
        QList<CarriedRows> carried;
    };

    void recordInsert(quint32 recordId);
    /// First change of a fetched record keeps `original`; later changes keep the first original.
    void recordModify(quint32 recordId, const QVariantList &original);
    /// `original` is the record's stored values (used when it had no entry); `nextId` and `row` say
    /// where it stood, so that an undo puts it back there.
    void recordDelete(quint32 recordId, const QVariantList &original, quint32 nextId = 0, int row = -1);
    const Entry *find(quint32 recordId) const;
    void remove(quint32 recordId);
    /// Adds rows that go with the pending change of `recordId`; nothing when it has none.
    void carry(quint32 recordId, const QList<CarriedRows> &rows);
    void clear() { m_entries.clear(); }
    int count() const { return int(m_entries.size()); }
    bool isEmpty() const { return m_entries.isEmpty(); }
    /// Entries in the order of their first change.
    QList<Entry> ordered() const;

private:
    QHash<quint32, Entry> m_entries;
    qint64 m_seq = 0;
};

} // namespace brisel
