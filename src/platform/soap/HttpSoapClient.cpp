/*
 * Sends SOAP envelopes over HTTP and turns every outcome into a SoapCallResult instead of raising.
 * The address comes from URL when that is set. Otherwise a service description is fetched with
 * httpGet and searched for the chosen service and port, and the address found is kept in
 * m_resolved until the description location, service or port changes. call posts the envelope
 * through httpPost, unwraps an MTOM multipart reply and parses the envelope. It masks secrets in
 * any fault before handing the result back.
 */
#include "platform/soap/HttpSoapClient.h"

#include "platform/core/SecretText.h"
#include "platform/soap/XopPackage.h"

namespace brisel::soap {

namespace {

// Finds service/port/address@location in a service description, matching names by local name.
QString addressFromDescription(const SoapNode &definitions, const QString &service, const QString &port)
{
    // An empty service or port name matches any, so the first port with a non-empty location wins.
    for (const SoapNode *s : definitions.childrenNamed(u"service")) {
        if (!service.isEmpty() && s->attribute(u"name") != service)
            continue;
        for (const SoapNode *p : s->childrenNamed(u"port")) {
            if (!port.isEmpty() && p->attribute(u"name") != port)
                continue;
            if (const SoapNode *a = p->child(u"address")) {
                const QString location = a->attribute(u"location").trimmed();
                if (!location.isEmpty())
                    return location;
            }
        }
    }
    return {};
}

} // namespace

HttpSoapClient::HttpSoapClient(QObject *parent)
    : QObject(parent)
{
}

HttpSoapClient::~HttpSoapClient() = default;

void HttpSoapClient::setURL(const QString &url)
{
    m_url = url;
}

void HttpSoapClient::setWSDLLocation(const QString &location)
{
    // A changed source clears the cached address, so the next endpoint() reads the description
    // again; setting the same value keeps the cache.
    if (location != m_wsdlLocation)
        m_resolved.clear();
    m_wsdlLocation = location;
}

void HttpSoapClient::setService(const QString &service)
{
    if (service != m_service)
        m_resolved.clear();
    m_service = service;
}

void HttpSoapClient::setPort(const QString &port)
{
    if (port != m_port)
        m_resolved.clear();
    m_port = port;
}

QString HttpSoapClient::endpoint(QString *error)
{
    // URL always takes priority, so setURL needs no cache clearing; the cached address is
    // consulted only when URL is blank.
    if (!m_url.trimmed().isEmpty())
        return m_url.trimmed();
    if (!m_resolved.isEmpty())
        return m_resolved;
    if (m_wsdlLocation.trimmed().isEmpty()) {
        if (error)
            *error = QStringLiteral("No se ha indicado la dirección del servicio");
        return {};
    }
    QString err;
    const QUrl url = serviceUrl(m_wsdlLocation, &err);
    if (!url.isValid()) {
        if (error)
            *error = err;
        return {};
    }
    const HttpReply reply = httpGet(url);
    // This branch ends a reply with no status (a failed connection) or one with a transport error
    // text. An HTTP error status sets errorText, so an error page is not parsed as a description.
    if (!reply.errorText.isEmpty() || !reply.answered) {
        if (error)
            *error = reply.errorText;
        return {};
    }
    const std::optional<SoapNode> doc = SoapMessage::parseDocument(reply.body, &err);
    const QString address = doc ? addressFromDescription(*doc, m_service, m_port) : QString();
    if (address.isEmpty()) {
        // A description that parsed but names no matching address gets a different message from
        // one that did not parse.
        if (error) {
            *error = doc ? QStringLiteral("La descripción del servicio no da dirección para %1/%2").arg(m_service, m_port)
                         : QStringLiteral("Descripción del servicio no válida: %1").arg(err);
        }
        return {};
    }
    m_resolved = address;
    return m_resolved;
}

SoapCallResult HttpSoapClient::call(const QString &soapAction, const QByteArray &envelope)
{
    return call(soapAction, envelope, QByteArrayLiteral("text/xml; charset=utf-8"));
}

SoapCallResult HttpSoapClient::call(const QString &soapAction, const QByteArray &envelope, const QByteArray &contentType)
{
    SoapCallResult out;
    QString err;
    const QString address = endpoint(&err);
    if (address.isEmpty()) {
        out.errorText = err;
        return out;
    }
    const QUrl url = serviceUrl(address, &err);
    if (!url.isValid()) {
        out.errorText = err;
        return out;
    }

    // The SOAPAction value goes out wrapped in double quotes, e.g. action urn:a#Op is sent as
    // "urn:a#Op".
    const HttpHeaders headers = {
        {"Content-Type", contentType},
        {"SOAPAction", '"' + soapAction.toUtf8() + '"'},
    };
    const HttpReply reply = httpPost(url, headers, envelope);
    out.httpStatus = reply.status;
    out.timedOut = reply.timedOut;
    if (!reply.answered) {
        out.errorText = reply.errorText;
        return out;
    }

    // An HTTP 500 carries the fault in its body: read the body before the transport's error.
    QByteArray xml = reply.body;
    std::optional<XopPackage> package;
    // In a multipart reply the envelope is the package's root part. Its attachments are bound to
    // the body only after the envelope has proved to be a success.
    if (XopPackage::isMultipart(reply.contentType)) {
        package = XopPackage::parse(reply.contentType, reply.body, &err);
        if (!package) {
            out.errorText = reply.errorText.isEmpty() ? QStringLiteral("Respuesta no válida del servicio: %1").arg(err)
                                                      : reply.errorText;
            return out;
        }
        xml = package->root;
    }
    std::optional<SoapMessage> msg = SoapMessage::parse(xml, &err);
    if (msg && msg->fault) {
        // A server's text may echo what it was sent (a connection string, a password).
        msg->fault->faultString = maskSecrets(msg->fault->faultString);
        msg->fault->detail = maskSecrets(msg->fault->detail);
        msg->fault->faultCode = maskSecrets(msg->fault->faultCode);
        out.message = *msg;
        out.errorText = msg->fault->text();
        return out;
    }
    // This is checked only after a fault has been ruled out, so a status error without a fault
    // body reports the transport's text rather than a parse error.
    if (!reply.errorText.isEmpty()) {
        out.errorText = reply.errorText;
        return out;
    }
    if (!msg) {
        out.errorText = QStringLiteral("Respuesta no válida del servicio: %1").arg(err);
        return out;
    }
    if (package && !package->resolve(msg->body, &err)) {
        out.errorText = QStringLiteral("Respuesta no válida del servicio: %1").arg(err);
        return out;
    }
    out.message = std::move(*msg);
    out.ok = true;
    return out;
}

} // namespace brisel::soap
