#pragma once
// Reader of MTOM replies: a multipart/related package whose root part is the SOAP envelope and whose
// other parts hold binary contents that the envelope points at with xop:Include.
#include "platform/soap/SoapNode.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <optional>

namespace brisel::soap {

class XopPackage {
public:
    QByteArray root;                    ///< the root part's content (the envelope)
    QHash<QString, QByteArray> parts;   ///< other parts by Content-ID, without angle brackets

    /// Whether a Content-Type announces a multipart package.
    static bool isMultipart(const QByteArray &contentType);
    /// Splits a package; nullopt and `error` set when the content type has no boundary, the body
    /// does not hold its root part, or two parts share one Content-ID.
    static std::optional<XopPackage> parse(const QByteArray &contentType, const QByteArray &body, QString *error = nullptr);

    /// Replaces every xop:Include under `node` by the base64 text of the part it names, so the element
    /// reads as an ordinary base64Binary value. Returns false and sets `error` when a part is missing.
    bool resolve(SoapNode &node, QString *error = nullptr) const;
};

} // namespace brisel::soap
