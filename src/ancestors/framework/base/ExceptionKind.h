#pragma once
// The kind letter the error library gets for an exception a form's handler catches: "R" resources,
// "D" database, "C" conversion, "X" any other. Both form families report through it.
#include "platform/core/Exceptions.h"

#include <QByteArray>
#include <QString>
#include <exception>

namespace brisel::ancestors {

inline QString exceptionKind(const std::exception &E)
{
    const auto *e = dynamic_cast<const Exception *>(&E);
    const QByteArray cls = e ? QByteArray(e->className()) : QByteArray();
    if (cls == "EOutOfResources")
        return QStringLiteral("R");
    if (dynamic_cast<const DatabaseError *>(&E))
        return QStringLiteral("D");
    if (dynamic_cast<const ConvertError *>(&E))
        return QStringLiteral("C");
    return QStringLiteral("X");
}

} // namespace brisel::ancestors
