#pragma once
// The filter another screen hands over when it opens this one through a link: a text such as
// "AND COD_EMPL = 25 AND NOM_EMPL = 'ANA'". It reaches the statement only rebuilt from its parts:
// each comparison names a field of the screen's dataset, one of = <> < > <= >=, and a number or one
// string literal; anything else refuses the whole filter.
#include <QString>
#include <QStringList>

namespace brisel::hyperlink {

/// The condition rebuilt from `filter` (comparisons joined by AND, literals re-quoted by the one
/// quoting helper), or a null string when the filter is empty or holds anything else.
QString filterCondition(const QString &filter, const QStringList &knownFields);

} // namespace brisel::hyperlink
