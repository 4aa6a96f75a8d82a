#pragma once
// The storage service's list of a group's attachments, as it describes it in XML: read with limits,
// since the text comes from outside.
#include <QList>
#include <QString>
#include <QVariantMap>

namespace brisel::documents {

/// Largest storage-service list description read (a list of many thousand lines fits well below it).
inline constexpr qsizetype kMaxServiceListSize = 16 * 1024 * 1024;
/// Deepest element nesting accepted in that description.
inline constexpr int kMaxServiceListDepth = 16;

/// One attachment of a storage-service list: the element texts by column name.
using ServiceListRow = QVariantMap;
/// Reads the list description: every child element of the root is one attachment; the texts of its
/// children COD_EMPR, RAD_CONT, ADJ_CONT, ADJ_NOMB, ADJ_GUID, UPL_INTF and TIP_DOCU (an integer) are
/// kept. A blank description is an empty list. Throws Exception on malformed text or when the limits above are passed.
QList<ServiceListRow> parseServiceList(const QString &description);

} // namespace brisel::documents
