#pragma once
// A binary member sent as an MTOM/XOP attachment instead of inline base64: the member's element holds
// an xop:Include that names a part of the multipart/related request by its content identifier. Offered
// for the storage service's document-style operations; a message sends one only when its caller sets it.
#include "platform/soap/XopWriter.h"

#include <QByteArray>
#include <QString>

namespace brisel::soap {
class SoapWriter;
}

class TSOAPAttachmentMTOM {
public:
    explicit TSOAPAttachmentMTOM(QByteArray data = {}, QByteArray contentType = "application/octet-stream");

    QByteArray Data() const { return FData; }
    void setData(const QByteArray &data) { FData = data; }
    QByteArray ContentType() const { return FContentType; }
    void setContentType(const QByteArray &type) { FContentType = type; }
    /// The part's identifier (a fresh one unless set).
    QString ContentId() const { return FContentId; }
    void setContentId(const QString &id) { FContentId = id; }

    /// The reference the element points at ("cid:" and the identifier).
    QString href() const;
    /// The member's element: first written with the reference as its href, as any attachment is; then
    /// the href moves onto an "Include" child in the XOP namespace, which is the MTOM form.
    void writeElement(brisel::soap::SoapWriter &w, const QString &ns, const QString &name) const;
    /// The part of the package that carries the bytes.
    brisel::soap::XopPart part() const;

private:
    QByteArray FData;
    QByteArray FContentType;
    QString FContentId;
};
