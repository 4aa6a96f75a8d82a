#pragma once
// Helpers for the component model: an integer Tag on components, kept as a dynamic property so that
// any QObject can carry one.
#include <QObject>
#include <QVariant>

namespace brisel {

inline int tagOf(const QObject *o) { return o ? o->property("Tag").toInt() : 0; }
inline void setTag(QObject *o, int tag) { if (o) o->setProperty("Tag", tag); }

} // namespace brisel
