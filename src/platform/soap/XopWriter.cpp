/*
 * Writes MTOM packages in the shape XopPackage::parse reads: the envelope first, under the
 * Content-ID that the start parameter of the Content-Type repeats, then one part per XopPart, each
 * opened by CRLF, two hyphens and the boundary, and the whole closed by the boundary followed by
 * two hyphens.
 */
#include "platform/soap/XopWriter.h"

#include <QUrl>
#include <QUuid>

namespace brisel::soap {

namespace {

const QByteArray kRootId = "root.message@brisel";

// A boundary found in the envelope or in any part's data would cut that part short when the
// package is read back.
bool occursIn(const QByteArray &boundary, const QByteArray &envelope, const QList<XopPart> &parts)
{
    if (envelope.contains(boundary))
        return true;
    for (const XopPart &p : parts) {
        if (p.data.contains(boundary))
            return true;
    }
    return false;
}

} // namespace

QString newXopContentId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral("@brisel");
}

QString xopHref(const QString &contentId)
{
    // Unreserved characters and '@' stay as they are and others become %XX, so "a b@brisel" gives
    // "cid:a%20b@brisel", which the reader decodes before looking the part up.
    return QStringLiteral("cid:") + QString::fromLatin1(QUrl::toPercentEncoding(contentId, "@.-_~"));
}

XopOutgoing writeXopPackage(const QByteArray &envelope, const QList<XopPart> &parts)
{
    QByteArray boundary;
    // A fresh random boundary is drawn until no content holds it.
    do {
        boundary = "uuid:" + QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
    } while (occursIn(boundary, envelope, parts));

    // The body is reserved once from the content sizes plus a margin for each part's header lines.
    qsizetype size = envelope.size() + 256;
    for (const XopPart &p : parts)
        size += p.data.size() + p.contentId.size() + 160;
    XopOutgoing out;
    out.body.reserve(size);
    out.body += "--" + boundary + "\r\n";
    out.body += "Content-ID: <" + kRootId + ">\r\n";
    out.body += "Content-Type: application/xop+xml; charset=utf-8; type=\"text/xml\"\r\n";
    out.body += "Content-Transfer-Encoding: 8bit\r\n\r\n";
    out.body += envelope;
    for (const XopPart &p : parts) {
        out.body += "\r\n--" + boundary + "\r\n";
        out.body += "Content-ID: <" + p.contentId.toUtf8() + ">\r\n";
        out.body += "Content-Type: " + p.contentType + "\r\n";
        out.body += "Content-Transfer-Encoding: binary\r\n\r\n";
        out.body += p.data;
    }
    out.body += "\r\n--" + boundary + "--\r\n";
    out.contentType = "multipart/related; type=\"application/xop+xml\"; start=\"<" + kRootId
        + ">\"; start-info=\"text/xml\"; boundary=\"" + boundary + "\"";
    return out;
}

} // namespace brisel::soap
