#pragma once
// A stored record of a dataset. Records are owned by their dataset.
#include <QList>
#include <QVariant>

namespace brisel {

/// One stored record: the values of the data fields, by column, and a stable id for bookmarks.
/// The values sit packed in one block per record: integers, floats, booleans, dates and times in eight
/// bytes, texts and byte strings as the (shared) Qt strings themselves, anything else as a variant.
/// A million-row fetch holds a fraction of what a list of variants per record costs, and reading a
/// value allocates nothing. Each value comes back with the type it was stored with.
class Record {
public:
    Record() = default;
    /// Packs `values`, padded with nulls up to `columns`.
    Record(const QVariantList &values, quint32 recordId, int columns = 0);
    Record(const Record &other);
    Record(Record &&other) noexcept : m_block(other.m_block), id(other.id) { other.m_block = nullptr; }
    Record &operator=(const Record &other);
    Record &operator=(Record &&other) noexcept;
    ~Record();

    int size() const;
    /// The value at `column`; null when out of range.
    QVariant value(int column) const;
    /// Every value, in column order (a copy).
    QVariantList values() const;

    /// How a value stands in place, for walks that write many values out without a variant each.
    enum class Plain { Null, Integer, Text, Other };
    /// A stored integer of any whole-number type (`integer` set) or text (`text` points into the
    /// record), a null, or Other: then read value().
    Plain plainAt(int column, qint64 &integer, const QString *&text) const;
    /// Replaces the values, padded with nulls up to `columns`.
    void setValues(const QVariantList &values, int columns = 0);

private:
    struct Block;
    Block *m_block = nullptr;

public:
    quint32 id = 0;
};

} // namespace brisel

// A record owns its block through one pointer: moving it in memory is safe.
Q_DECLARE_TYPEINFO(brisel::Record, Q_RELOCATABLE_TYPE);
