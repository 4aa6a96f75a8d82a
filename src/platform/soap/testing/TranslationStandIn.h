#pragma once
// A stand-in for the suite's translation web service, on the loopback interface: it answers
// GetEspecificactionByLenguage from dictionary documents stored per program and language, and
// answers any other operation with a SOAP fault in an HTTP 500. A GET of "/SBWsLingv.svc?wsdl" gives a
// service description that names the endpoint.
#include "platform/soap/testing/HttpStandIn.h"

namespace brisel {

class TranslationStandIn : public HttpStandIn {
    Q_OBJECT

public:
    /// Path of the SOAP endpoint.
    static constexpr const char *kPath = "/SBWsLingv.svc/soap";

    explicit TranslationStandIn(QObject *parent = nullptr);
    ~TranslationStandIn() override;

    /// Address of the SOAP endpoint ("http://127.0.0.1:<port>/SBWsLingv.svc/soap").
    QString url() const;

    /// Stores the document of a program (matched without regard to case) in a language (decimal code).
    void setDictionary(const QString &programId, const QString &langId, const QString &document);
    void removeDictionary(const QString &programId, const QString &langId);
    void clearDictionaries();

    /// The service's target namespace (the one the clients write by default unless changed).
    void setTargetNamespace(const QString &ns) { m_targetNamespace = ns; }
    QString targetNamespace() const { return m_targetNamespace; }

    /// When not empty, every request is answered with a SOAP fault carrying this text.
    void setFaultText(const QString &text) { m_faultText = text; }

protected:
    StandInResponse answer(const StandInRequest &request) override;

private:
    StandInResponse fault(const QString &code, const QString &text) const;

    QHash<QString, QString> m_dictionaries; ///< "PROGRAM\nlang" -> document
    QString m_targetNamespace;
    QString m_faultText;
};

} // namespace brisel
