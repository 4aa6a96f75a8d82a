#pragma once
// Base of the stand-ins for the suite's document web services, on the loopback interface: it answers
// a GET of the service description, checks each POST's SOAP action against the operation in its body,
// reads the keys the client sends as header elements, keeps every call for inspection, and writes the
// answers (inline or as MTOM packages). Switches make it answer with a fault, a fixed reply or late.
#include "platform/soap/SoapNode.h"
#include "platform/soap/testing/HttpStandIn.h"

#include <QList>
#include <QString>
#include <optional>

namespace brisel {

struct StandInHeaderField {
    QString name;
    QString namespaceUri;
    QString text;
};

/// One request as the stand-in read it.
struct DocumentCall {
    QString operation;
    QList<StandInHeaderField> headers; ///< the header's elements, in order
    soap::SoapNode body;               ///< the body's first element (includes of an MTOM request resolved)
    bool mtom = false;                 ///< the request came as a multipart/related package

    /// Long base64 texts of the body, kept as bytes (the body's text holds their marker instead).
    QList<QPair<QString, QByteArray>> lifted;

    /// Text of the first header element of that name; a null string when absent.
    QString header(const QString &name) const;
    bool hasHeader(const QString &name) const;
    /// Decoded content of a child of the body's element (no bytes when absent, nil or not base64).
    QByteArray bodyBytes(const QString &child) const;
};

class DocumentServiceStandIn : public HttpStandIn {
    Q_OBJECT

public:
    ~DocumentServiceStandIn() override;

    /// Address of the SOAP endpoint.
    QString url() const;
    /// Address of the service description.
    QString wsdlUrl() const;

    /// When not empty, every call is answered with a SOAP fault with this text in an HTTP 500.
    void setFaultText(const QString &text) { m_faultText = text; }
    /// Every answer is an MTOM package (multipart/related), byte-array results as its attachments
    /// instead of inline base64.
    void setMtomReplies(bool on) { m_mtom = on; }
    bool mtomReplies() const { return m_mtom; }
    /// When set, every POST is answered with exactly this (a nil or missing result, an HTTP error...).
    void setCannedReply(const std::optional<StandInResponse> &reply) { m_canned = reply; }

    /// The calls read so far, oldest first (also those answered with a fault).
    const QList<DocumentCall> &calls() const { return m_calls; }
    void clearCalls() { m_calls.clear(); }

    QString interfaceNamespace() const { return m_binding.interfaceNs; }
    QString dataContractNamespace() const { return m_binding.dataContractNs; }

    // Reply builders, public so that tests can make canned replies of the service's own shape.
    /// "<op>Response" holding "<op>Result" with the code and description.
    StandInResponse resultReply(const QString &operation, int code, const QString &description) const;
    /// "<op>Response" holding "<op>Result" with the bytes (inline, or MTOM when switched on).
    StandInResponse bytesReply(const QString &operation, const QByteArray &bytes) const;
    /// "<op>Response" holding "<op>Result" with an integer.
    StandInResponse intReply(const QString &operation, int value) const;
    /// A SOAP fault in an HTTP 500.
    StandInResponse fault(const QString &code, const QString &text) const;
    /// An answer whose body holds `element` (e.g. a wrapper message); `parts` make it an MTOM package.
    StandInResponse envelopeReply(const QByteArray &envelope, const QList<QPair<QString, QByteArray>> &parts = {}) const;

protected:
    struct Binding {
        QString path;           ///< of the SOAP endpoint
        QString wsdlQuery;      ///< "singleWsdl", "wsdl"
        QString interfaceName;
        QString interfaceNs;
        QString dataContractNs;
        QString service;
        QString port;
    };
    DocumentServiceStandIn(Binding binding, QObject *parent);

    /// Answers one call whose action and body agree.
    virtual StandInResponse handle(const DocumentCall &call) = 0;

    StandInResponse answer(const StandInRequest &request) final;

private:
    Binding m_binding;
    QString m_faultText;
    bool m_mtom = false;
    std::optional<StandInResponse> m_canned;
    QList<DocumentCall> m_calls;
};

} // namespace brisel
