#pragma once
// Index definitions of a dataset. A client dataset fills them at open from the provider's key
// metadata: the primary key as "DEFAULT_ORDER" (primary and unique), each further unique key as
// "UNIQUE<n>" (unique). Fields are listed as "A;B".
#include <QFlags>
#include <QList>
#include <QString>
#include <QStringList>

namespace brisel {

enum class IndexOption { Primary = 1, Unique = 2, Descending = 4, CaseInsensitive = 8 };
Q_DECLARE_FLAGS(IndexOptions, IndexOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(IndexOptions)

struct IndexDef {
    QString name;
    QString fields; ///< "A;B"
    IndexOptions options;
    bool isPrimary() const { return options.testFlag(IndexOption::Primary); }
    bool isUnique() const { return options.testFlag(IndexOption::Unique); }
    QStringList fieldList() const;
};

class IndexDefs {
public:
    IndexDef &add(const QString &name, const QString &fields, IndexOptions options = {});
    void clear() { m_defs.clear(); }
    int count() const { return int(m_defs.size()); }
    bool isEmpty() const { return m_defs.isEmpty(); }
    const IndexDef &operator[](int i) const { return m_defs[i]; }
    IndexDef &operator[](int i) { return m_defs[i]; }
    /// Case-insensitive by name; nullptr when absent.
    const IndexDef *find(const QString &name) const;
    /// The first index marked primary or unique; nullptr when none.
    const IndexDef *primaryOrUnique() const;
    const QList<IndexDef> &items() const { return m_defs; }

private:
    QList<IndexDef> m_defs;
};

} // namespace brisel
