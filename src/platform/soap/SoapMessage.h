#pragma once
// A SOAP 1.1 envelope read back: its header, the first element of its body, and the fault when the body
// holds one.
#include "platform/soap/SoapNode.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace brisel::soap {

struct SoapFault {
    QString faultCode;   ///< as sent ("s:Client"...)
    QString faultString;
    QString faultActor;
    QString detail;      ///< text of the detail element and its descendants
    /// The text an error report shows: the fault string, else the fault code.
    QString text() const;
};

class SoapMessage {
public:
    SoapNode header;     ///< null when the envelope has none
    SoapNode body;       ///< the first element inside the body; null when the body is empty
    std::optional<SoapFault> fault;

    /// Reads an envelope. Returns nullopt and sets `error` when the text is not a well-formed SOAP
    /// envelope. A document type declaration (and so any entity of one) is refused, as SOAP forbids it.
    static std::optional<SoapMessage> parse(const QByteArray &xml, QString *error = nullptr);
    /// Reads any XML document into a node tree (used for service descriptions and XOP roots), with the
    /// same refusals and a bounded depth.
    static std::optional<SoapNode> parseDocument(const QByteArray &xml, QString *error = nullptr);
};

} // namespace brisel::soap
