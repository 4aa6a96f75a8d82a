#pragma once
// Writer of MTOM packages: a multipart/related body whose root part is the SOAP envelope (as
// application/xop+xml) and whose other parts carry the binary contents the envelope points at with
// xop:Include. The counterpart of XopPackage, which reads them.
#include <QByteArray>
#include <QList>
#include <QString>

namespace brisel::soap {

struct XopPart {
    QString contentId;       ///< without angle brackets; an xop:Include names it as "cid:" + the id
    QByteArray contentType = "application/octet-stream";
    QByteArray data;
};

struct XopOutgoing {
    QByteArray contentType;  ///< the package's Content-Type header, with its boundary and root part
    QByteArray body;
};

/// Builds a package around an envelope (SOAP 1.1: start-info "text/xml"). The boundary is chosen so
/// that it occurs in no part.
XopOutgoing writeXopPackage(const QByteArray &envelope, const QList<XopPart> &parts);

/// A fresh content identifier ("<uuid>@brisel").
QString newXopContentId();

/// The href an xop:Include gives for a content identifier ("cid:" and the percent-encoded id).
QString xopHref(const QString &contentId);

} // namespace brisel::soap
