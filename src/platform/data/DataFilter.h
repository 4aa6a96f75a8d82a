#pragma once
// The filter expression of a dataset, parsed once and evaluated per record.
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>

namespace brisel {

class DataSet;
class Field;

class DataFilter {
public:
    using ValueOf = std::function<QVariant(const Field *)>;
    using Predicate = std::function<bool(const ValueOf &)>;

    /// Parses `text` against the fields of `dataSet`. Throws DatabaseError on a syntax error or an
    /// unknown field. An empty text accepts everything.
    static DataFilter parse(const QString &text, const DataSet &dataSet);
    bool accepts(const ValueOf &valueOf) const { return !m_predicate || m_predicate(valueOf); }

private:
    Predicate m_predicate;
};

} // namespace brisel
