/*
 * Builds an MTOM attachment whose constructor draws a fresh content identifier. writeElement emits
 * an xop:Include that names it, and part yields the multipart piece under that same identifier, so
 * the two calls must agree on ContentId.
 */
#include "components/documents/SOAPAttachmentMTOM.h"

#include "platform/soap/SoapNamespaces.h"
#include "platform/soap/SoapWriter.h"

TSOAPAttachmentMTOM::TSOAPAttachmentMTOM(QByteArray data, QByteArray contentType)
    : FData(std::move(data))
    , FContentType(std::move(contentType))
    , FContentId(brisel::soap::newXopContentId())
{
}

QString TSOAPAttachmentMTOM::href() const
{
    return brisel::soap::xopHref(FContentId);
}

void TSOAPAttachmentMTOM::writeElement(brisel::soap::SoapWriter &w, const QString &ns, const QString &name) const
{
    w.startElement(ns, name);
    w.startElement(QString::fromLatin1(brisel::soap::kXopNamespace), QStringLiteral("Include"));
    w.writeAttribute({}, QStringLiteral("href"), href());
    w.endElement();
    w.endElement();
}

brisel::soap::XopPart TSOAPAttachmentMTOM::part() const
{
    // An empty content type falls back to application/octet-stream.
    return {FContentId, FContentType.isEmpty() ? QByteArray("application/octet-stream") : FContentType, FData};
}
