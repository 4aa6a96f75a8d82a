#pragma once
// Field definitions of a dataset: the structure its fields are made from. Filled from the provider's
// metadata at open; set by hand before ClientDataSet::createDataSet for an in-memory dataset.
#include "platform/appserver/AppServer.h"

#include <QList>
#include <QString>

namespace brisel {

/// One definition; the provider's metadata type serves as it is.
using FieldDef = FieldMeta;

class FieldDefs {
public:
    /// Adds a definition; returns it for further settings.
    FieldDef &add(const QString &name, FieldType type, int size = 0, bool required = false);
    void clear() { m_defs.clear(); }
    int count() const { return int(m_defs.size()); }
    bool isEmpty() const { return m_defs.isEmpty(); }
    FieldDef &operator[](int i) { return m_defs[i]; }
    const FieldDef &operator[](int i) const { return m_defs[i]; }
    /// Case-insensitive; -1 when absent.
    int indexOf(const QString &name) const;
    const FieldDef *find(const QString &name) const;
    const QList<FieldDef> &items() const { return m_defs; }
    void setItems(const QList<FieldDef> &defs) { m_defs = defs; }

private:
    QList<FieldDef> m_defs;
};

} // namespace brisel
