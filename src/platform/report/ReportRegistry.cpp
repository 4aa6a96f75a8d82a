/*
 * Keeps one list of object types in a function-local static, built on its first use, so it exists
 * whenever a library registers a type. Class names are compared without regard to case.
 */
#include "platform/report/ReportRegistry.h"

namespace brisel::report {

namespace {
QList<ObjectType> &types()
{
    static QList<ObjectType> list;
    return list;
}
} // namespace

void registerObjectType(const ObjectType &type)
{
    // Removing first keeps at most one entry for each class name.
    unregisterObjectType(type.className);
    types().append(type);
}

void unregisterObjectType(const QString &className)
{
    types().removeIf([&](const ObjectType &t) { return t.className.compare(className, Qt::CaseInsensitive) == 0; });
}

const ObjectType *findObjectType(const QString &className)
{
    // The pointer refers into the list, so a later register or unregister can leave it dangling.
    for (const ObjectType &t : types())
        if (t.className.compare(className, Qt::CaseInsensitive) == 0)
            return &t;
    return nullptr;
}

// Returns a copy of the list.
QList<ObjectType> objectTypes() { return types(); }

} // namespace brisel::report
