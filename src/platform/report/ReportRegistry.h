#pragma once
// The object types a report can hold beyond memos and pictures, by class name: the reader makes
// components through it and the designer lists it. Libraries add their types when they load and
// remove them when they unload.
#include "platform/report/ReportModel.h"

#include <QIcon>
#include <QList>
#include <QString>
#include <functional>
#include <memory>

namespace brisel::report {

struct ObjectType {
    QString className;
    QString description;
    /// Drawn on demand: the registry fills at library load, before any application object exists.
    std::function<QIcon()> icon;
    std::function<std::unique_ptr<ReportComponent>()> create;
};

/// Adds a type (replacing one of the same class name, compared without regard to case).
void registerObjectType(const ObjectType &type);
void unregisterObjectType(const QString &className);
/// nullptr when unknown.
const ObjectType *findObjectType(const QString &className);
QList<ObjectType> objectTypes();

} // namespace brisel::report
