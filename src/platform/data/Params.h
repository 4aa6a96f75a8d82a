#pragma once
// Parameters of a command text, by name with a declared type. A name may occur several times in
// the text and binds one value. Names are found in ":NAME" marks outside quotes and comments; a
// "::" (a type cast) is not a mark.
#include "platform/appserver/AppServer.h"

#include <QString>
#include <QStringList>

namespace brisel {

class ParamList {
public:
    ParamList() = default;
    ParamList(const Params &items) : m_items(items) {}

    int count() const { return int(m_items.size()); }
    bool isEmpty() const { return m_items.isEmpty(); }
    Param &operator[](int i) { return m_items[i]; }
    const Param &operator[](int i) const { return m_items[i]; }

    /// Case-insensitive; nullptr when absent.
    Param *findParam(const QString &name);
    const Param *findParam(const QString &name) const;
    /// Throws DatabaseError "Parameter '<name>' not found" when absent.
    Param &paramByName(const QString &name);
    const Param &paramByName(const QString &name) const;
    /// Adds a parameter (or returns the one of that name, with the type updated when given).
    Param &add(const QString &name, FieldType type = FieldType::Unknown, const QVariant &value = {});
    void clear() { m_items.clear(); }

    /// Rebuilds the list from the marks in `sql`, one parameter per distinct name in order of first
    /// appearance. With `keepValues`, a parameter already present keeps its type and value.
    void parseSql(const QString &sql, bool keepValues = true);

    /// The names of the marks in `sql`, in order, repeats included.
    static QStringList namesInSql(const QString &sql);
    /// `sql` with every mark replaced by "?"; `names` receives the mark names in order.
    static QString toPositional(const QString &sql, QStringList *names);

    const Params &items() const { return m_items; }
    operator const Params &() const { return m_items; }

private:
    Params m_items;
};

} // namespace brisel
