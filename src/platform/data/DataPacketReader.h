#pragma once
// The reading half of the data-packet file (DataPacketFile.h), apart from any dataset so that it can be
// exercised alone: the document's columns and, per row, its attribute texts; the conversion of a text
// to a value of a column's type. Outside input: the limits of DataPacketFile.h are checked while reading.
#include "platform/appserver/AppServer.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QVariant>

class QIODevice;

namespace brisel::packetfile {

/// The packet's type name and subtype of a field type, and back (an unknown name reads as a string).
QString typeName(FieldType type, QString *subtype);
FieldType typeFromName(const QString &fieldType, const QString &subtype);

/// What a document holds: its columns, then each row's attributes by upper-cased name.
struct Content {
    QList<FieldMeta> fields;
    QList<QHash<QString, QString>> rows;
};

/// Reads a document. Throws DatabaseError "<name>: <reason>" when it is not a data packet or exceeds
/// the limits.
Content readDocument(QIODevice &device, const QString &name);

/// A value's text as the type's value. Throws DatabaseError "<name>: '<text>' no es un valor válido
/// para el campo '<field>'".
QVariant valueOf(FieldType type, const QString &text, const QString &name, const QString &field);

} // namespace brisel::packetfile
