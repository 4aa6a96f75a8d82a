#pragma once
// A first, linear look at XML that came from a peer, before a reader builds anything from it. The
// stream reader is bounded by the bytes it is given, not by what they cost once read: a reply made of
// empty elements costs tens of times its size as a tree, and the reader compares every attribute of a
// start tag with every other one, so a single tag with very many attributes holds the caller for long.
#include <QByteArrayView>
#include <QString>
#include <QStringView>

namespace brisel::soap {

struct XmlLimits {
    qint64 maxElements = 0;    ///< start tags in the whole document
    int maxAttributes = 0;     ///< attributes (namespace declarations included) of one start tag
};

/// Counts start tags and the attributes of each in one pass (comments, CDATA sections and processing
/// instructions skipped). Returns an empty text when the document keeps within `limits`, else why not.
/// Malformed text is left to the reader that follows.
QString xmlShapeError(QByteArrayView xml, const XmlLimits &limits);
QString xmlShapeError(QStringView xml, const XmlLimits &limits);

} // namespace brisel::soap
