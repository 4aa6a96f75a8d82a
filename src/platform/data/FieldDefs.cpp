/*
 * Implements lookup over the field and index definition lists. FieldDefs and IndexDefs each append
 * definitions to a QList and search it by name without regard to case, returning the first match.
 * IndexDef splits its semicolon-separated field text into trimmed names. primaryOrUnique picks the
 * first index flagged primary or unique, in the order the indexes were added.
 */
#include "platform/data/FieldDefs.h"
#include "platform/data/IndexDefs.h"

namespace brisel {

FieldDef &FieldDefs::add(const QString &name, FieldType type, int size, bool required)
{
    FieldDef def;
    def.name = name;
    def.type = type;
    def.size = size;
    def.required = required;
    m_defs.append(def);
    // The reference points into the list, so a later add, setItems or clear can invalidate it.
    return m_defs.last();
}

int FieldDefs::indexOf(const QString &name) const
{
    // With duplicate names, the first one added wins.
    for (int i = 0; i < m_defs.size(); ++i)
        if (m_defs[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

const FieldDef *FieldDefs::find(const QString &name) const
{
    const int i = indexOf(name);
    return i < 0 ? nullptr : &m_defs[i];
}

QStringList IndexDef::fieldList() const
{
    QStringList out;
    // "A;;B" and "A; B" both give ["A", "B"]: empty parts are dropped and each name is trimmed.
    for (const QString &f : fields.split(u';', Qt::SkipEmptyParts))
        out.append(f.trimmed());
    return out;
}

IndexDef &IndexDefs::add(const QString &name, const QString &fields, IndexOptions options)
{
    m_defs.append(IndexDef{name, fields, options});
    return m_defs.last();
}

const IndexDef *IndexDefs::find(const QString &name) const
{
    for (const IndexDef &d : m_defs)
        if (d.name.compare(name, Qt::CaseInsensitive) == 0)
            return &d;
    return nullptr;
}

const IndexDef *IndexDefs::primaryOrUnique() const
{
    // Insertion order decides, so a primary added after a unique index is not returned.
    for (const IndexDef &d : m_defs)
        if (d.isPrimary() || d.isUnique())
            return &d;
    return nullptr;
}

} // namespace brisel
