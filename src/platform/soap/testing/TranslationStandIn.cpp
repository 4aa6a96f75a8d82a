/*
 * Serves the translation endpoint through answer. It first handles the description GET, then
 * checks the path and method and a forced fault. Next it checks that the SOAP action matches the
 * target namespace, parses the body and looks up the dictionary. Dictionaries are stored and
 * looked up under the same normalized program-and-language key, and setters may run between
 * requests because each answer reads the current state.
 */
#include "platform/soap/testing/TranslationStandIn.h"

#include "platform/soap/SoapMessage.h"
#include "platform/soap/SoapNamespaces.h"
#include "platform/soap/SoapWriter.h"

namespace brisel {

namespace {

// The namespace of the result's Especification and ExitCode elements.
const QString kDataContractNs = QStringLiteral("http://schemas.datacontract.org/2004/07/Selvane.Lingv.Common");

// Program identifiers are trimmed and upper-cased, and languages are only trimmed. For example, "
// inv01 " with "3" gives "INV01\n3", so only the program identifier is matched without regard to
// case.
QString dictionaryKey(const QString &programId, const QString &langId)
{
    return programId.trimmed().toUpper() + u'\n' + langId.trimmed();
}

} // namespace

TranslationStandIn::TranslationStandIn(QObject *parent)
    : HttpStandIn(parent)
    , m_targetNamespace(QStringLiteral("http://tempuri.org/"))
{
}

TranslationStandIn::~TranslationStandIn() = default;

QString TranslationStandIn::url() const
{
    return baseUrl() + QLatin1String(kPath);
}

void TranslationStandIn::setDictionary(const QString &programId, const QString &langId, const QString &document)
{
    m_dictionaries.insert(dictionaryKey(programId, langId), document);
}

void TranslationStandIn::removeDictionary(const QString &programId, const QString &langId)
{
    m_dictionaries.remove(dictionaryKey(programId, langId));
}

void TranslationStandIn::clearDictionaries()
{
    m_dictionaries.clear();
}

// The Fault is written in the envelope namespace with unqualified faultcode and faultstring
// children, and sent as HTTP 500.
StandInResponse TranslationStandIn::fault(const QString &code, const QString &text) const
{
    soap::SoapWriter w;
    w.beginBody();
    const QString env = QString::fromLatin1(soap::kEnvelopeNamespace);
    w.startElement(env, QStringLiteral("Fault"));
    w.writeString({}, QStringLiteral("faultcode"), code);
    w.writeString({}, QStringLiteral("faultstring"), text);
    StandInResponse r;
    r.status = 500;
    r.reason = "Internal Server Error";
    r.body = w.finish();
    return r;
}

StandInResponse TranslationStandIn::answer(const StandInRequest &request)
{
    // The path is compared in lower case, so any spelling of the description path matches. The
    // document embeds the current target namespace and endpoint address.
    if (request.method == "GET" && request.path.toLower() == "/sbwslingv.svc?wsdl") {
        // Just what a client needs to find the endpoint.
        const QByteArray wsdl =
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
            "<wsdl:definitions name=\"SBWsLingv\" targetNamespace=\"" + m_targetNamespace.toUtf8() + "\""
            " xmlns:wsdl=\"http://schemas.xmlsoap.org/wsdl/\" xmlns:soap=\"http://schemas.xmlsoap.org/wsdl/soap/\">"
            "<wsdl:service name=\"SBWsLingv\"><wsdl:port name=\"BasicHttpBinding_IBWsLingv\" binding=\"BasicHttpBinding_IBWsLingv\">"
            "<soap:address location=\"" + url().toUtf8() + "\"/></wsdl:port></wsdl:service></wsdl:definitions>";
        return {200, "OK", "text/xml; charset=utf-8", wsdl};
    }
    // The query is dropped before comparing, and this comparison is case-sensitive.
    if (request.path.split('?').value(0) != kPath)
        return {404, "Not Found", "text/plain", "Not Found"};
    if (request.method != "POST")
        return {405, "Method Not Allowed", "text/plain", {}};
    // The forced fault comes after the path and method checks, so 404 and 405 answers still take
    // precedence.
    if (!m_faultText.isEmpty())
        return fault(QStringLiteral("s:Server"), m_faultText);

    QByteArray action = request.header("soapaction").trimmed();
    // One pair of surrounding double quotes is removed; the size check keeps a lone quote from
    // counting as both ends.
    if (action.size() >= 2 && action.startsWith('"') && action.endsWith('"'))
        action = action.mid(1, action.size() - 2);
    const QString operation = QStringLiteral("GetEspecificactionByLenguage");
    // The expected action follows the target namespace, so changing the namespace also changes
    // which action is accepted.
    const QString expected = m_targetNamespace + QStringLiteral("IBWsLingv/") + operation;
    if (QString::fromUtf8(action) != expected) {
        return fault(QStringLiteral("a:ActionNotSupported"),
                     QStringLiteral("The message with Action '%1' cannot be processed at the receiver.")
                         .arg(QString::fromUtf8(action)));
    }

    QString err;
    const std::optional<soap::SoapMessage> msg = soap::SoapMessage::parse(request.body, &err);
    // The fault text names the element that was found, or the parse error when the body could not
    // be read.
    if (!msg || msg->body.name != operation || msg->body.namespaceUri != m_targetNamespace)
        return fault(QStringLiteral("s:Client"), QStringLiteral("Mensaje no válido: %1").arg(msg ? msg->body.name : err));

    const QString langId = msg->body.childText(u"LangId");
    const QString programId = msg->body.childText(u"ProgramId");
    const auto it = m_dictionaries.constFind(dictionaryKey(programId, langId));

    soap::SoapWriter w({{QStringLiteral("tns"), m_targetNamespace}, {QStringLiteral("dc"), kDataContractNs}});
    w.beginBody();
    w.startElement(m_targetNamespace, operation + QStringLiteral("Response"));
    w.startElement(m_targetNamespace, operation + QStringLiteral("Result"));
    // A missing dictionary is still HTTP 200, with a message in Especification and ExitCode 1
    // instead of 0.
    if (it != m_dictionaries.constEnd()) {
        w.writeString(kDataContractNs, QStringLiteral("Especification"), *it);
        w.writeInt(kDataContractNs, QStringLiteral("ExitCode"), 0);
    } else {
        w.writeString(kDataContractNs, QStringLiteral("Especification"),
                      QStringLiteral("No existe diccionario del programa %1 en el idioma %2").arg(programId, langId));
        w.writeInt(kDataContractNs, QStringLiteral("ExitCode"), 1);
    }
    // The default status 200 and the XML content type of StandInResponse apply.
    StandInResponse r;
    r.body = w.finish();
    return r;
}

} // namespace brisel
