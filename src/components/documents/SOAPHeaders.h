#pragma once
// The SOAP headers the document services take their keys from. A header writes no element of its own:
// each of its fields becomes one element directly under the envelope's Header, in the header's order,
// in the storage service's namespace (both services read their keys there), with its value as text.
#include <QList>
#include <QString>

namespace brisel::docsvc {

/// Namespace of every header element of both document services.
QString headerNamespace();

/// An extended float as header text: at most 15 significant digits, no decimal part for a whole value
/// (a ten-digit identification is its ten digits), "." whatever the locale, an exponent ("1E20") only
/// beyond 15 digits.
QString floatText(double value);

struct SoapHeaderField {
    QString name;
    QString text;
    /// The value must never reach a log or a message (a password); it travels only in the request.
    bool secret = false;
};

} // namespace brisel::docsvc

/// Base of the header classes. Fields are plain members; `headerFields` gives the elements to write.
class TSOAPHeader {
public:
    virtual ~TSOAPHeader();
    virtual QList<brisel::docsvc::SoapHeaderField> headerFields() const = 0;
};

/// The outgoing headers of a proxy: each one sent is written into the proxy's next call, then dropped
/// (a header is never sent twice by accident).
class ISOAPHeaders {
public:
    virtual ~ISOAPHeaders();
    /// Takes a copy of the header's fields now; the header object stays the caller's.
    virtual void Send(const TSOAPHeader &header) = 0;
};
