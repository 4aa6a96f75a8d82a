/*
 * Plays a document SOAP service for tests on top of HttpStandIn: answer serves the service
 * description on GET and, on POST, reads the request (an MTOM package or a plain envelope),
 * records it as a DocumentCall, then picks a canned reply, a fault or the subclass's handle. Calls
 * are recorded before any reply is chosen, so tests can inspect even faulted ones. The reply
 * builders write envelopes with SoapWriter and hand them to envelopeReply, which wraps them as an
 * MTOM package when MTOM is on. Long base64 texts of inline requests are swapped for markers and
 * kept as bytes, which bodyBytes reads back.
 */
#include "platform/soap/testing/DocumentServiceStandIn.h"

#include "platform/soap/Base64Text.h"
#include "platform/soap/SoapMessage.h"
#include "platform/soap/SoapNamespaces.h"
#include "platform/soap/SoapWriter.h"
#include "platform/soap/XopPackage.h"
#include "platform/soap/XopWriter.h"

#include <QRandomGenerator>

namespace brisel {

QString DocumentCall::header(const QString &name) const
{
    for (const StandInHeaderField &f : headers) {
        if (f.name == name)
            return f.text.isNull() ? QLatin1String("") : f.text;
    }
    return {};
}

bool DocumentCall::hasHeader(const QString &name) const
{
    for (const StandInHeaderField &f : headers) {
        if (f.name == name)
            return true;
    }
    return false;
}

QByteArray DocumentCall::bodyBytes(const QString &child) const
{
    const soap::SoapNode *n = body.child(child);
    if (!n || n->nil)
        return {};
    // A text equal to a marker stands for a lifted run, whose kept bytes are still base64 and are
    // decoded here.
    for (const auto &run : lifted) {
        if (n->text == run.first)
            return QByteArray::fromBase64(run.second);
    }
    return soap::decodeBase64Text(n->text).value_or(QByteArray());
}

namespace {

// A stand-in plays the remote service: it takes long base64 texts out of the request as bytes, so the
// time it spends on them stays near what a service on another machine would add to a call.
QByteArray liftBase64(const QByteArray &xml, QList<QPair<QString, QByteArray>> &lifted)
{
    // Only texts of at least this many characters are lifted; shorter ones stay in the XML and are
    // decoded from the node's text.
    constexpr qsizetype kFrom = 8192;
    const char *d = xml.constData();
    QByteArray out;
    qsizetype copied = 0;
    // The random base-36 suffix makes a marker such as "standinrun0x<suffix>" unlikely to equal a
    // text the request really carried.
    const QString nonce = QString::number(QRandomGenerator::global()->generate64(), 36);
    for (qsizetype gt = xml.indexOf('>'); gt >= 0;) {
        const qsizetype lt = xml.indexOf('<', gt + 1);
        if (lt < 0)
            break;
        // The text between a '>' and the next '<' is a run only if it is long enough and every
        // character is a base64 character or whitespace.
        bool run = lt - gt - 1 >= kFrom;
        for (qsizetype i = gt + 1; run && i < lt; ++i) {
            const char c = d[i];
            run = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/'
                || c == '=' || c == ' ' || c == '\r' || c == '\n' || c == '\t';
        }
        // Everything up to and including the '>' is copied, then the marker; copying resumes at
        // the '<', so the run's characters are never copied.
        if (run) {
            const QString marker = QStringLiteral("standinrun%1x%2").arg(lifted.size()).arg(nonce);
            out.append(d + copied, gt + 1 - copied);
            out.append(marker.toLatin1());
            lifted.append({marker, xml.mid(gt + 1, lt - gt - 1)});
            copied = lt;
        }
        gt = xml.indexOf('>', lt);
    }
    // With nothing lifted the input is returned as it came, without the partial copy.
    if (lifted.isEmpty())
        return xml;
    out.append(d + copied, xml.size() - copied);
    return out;
}

} // namespace

DocumentServiceStandIn::DocumentServiceStandIn(Binding binding, QObject *parent)
    : HttpStandIn(parent)
    , m_binding(std::move(binding))
{
}

DocumentServiceStandIn::~DocumentServiceStandIn() = default;

QString DocumentServiceStandIn::url() const
{
    return baseUrl() + m_binding.path;
}

QString DocumentServiceStandIn::wsdlUrl() const
{
    return url() + u'?' + m_binding.wsdlQuery;
}

StandInResponse DocumentServiceStandIn::fault(const QString &code, const QString &text) const
{
    soap::SoapWriter w;
    w.beginBody();
    w.startElement(QString::fromLatin1(soap::kEnvelopeNamespace), QStringLiteral("Fault"));
    w.writeString({}, QStringLiteral("faultcode"), code);
    w.writeString({}, QStringLiteral("faultstring"), text);
    return {500, "Internal Server Error", "text/xml; charset=utf-8", w.finish()};
}

StandInResponse DocumentServiceStandIn::envelopeReply(const QByteArray &envelope,
                                                      const QList<QPair<QString, QByteArray>> &parts) const
{
    // With MTOM on, every answer is a package, as a service with that encoding sends them.
    if (parts.isEmpty() && !m_mtom)
        return {200, "OK", "text/xml; charset=utf-8", envelope};
    // Each part keeps the id the envelope's include names, so a reader's resolve finds it.
    QList<soap::XopPart> xop;
    for (const auto &p : parts)
        xop.append({p.first, "application/octet-stream", p.second});
    const soap::XopOutgoing package = soap::writeXopPackage(envelope, xop);
    return {200, "OK", package.contentType, package.body};
}

StandInResponse DocumentServiceStandIn::resultReply(const QString &operation, int code, const QString &description) const
{
    const QString tns = m_binding.interfaceNs;
    const QString dc = m_binding.dataContractNs;
    soap::SoapWriter w({{QStringLiteral("tns"), tns}, {QStringLiteral("dc"), dc}});
    w.beginBody();
    w.startElement(tns, operation + QStringLiteral("Response"));
    w.startElement(tns, operation + QStringLiteral("Result"));
    w.writeInt(dc, QStringLiteral("CODIGO_SALIDA"), code);
    w.writeString(dc, QStringLiteral("DESCRIPCION_SALIDA"), description);
    return envelopeReply(w.finish());
}

StandInResponse DocumentServiceStandIn::bytesReply(const QString &operation, const QByteArray &bytes) const
{
    const QString tns = m_binding.interfaceNs;
    soap::SoapWriter w({{QStringLiteral("tns"), tns}, {QStringLiteral("xop"), QString::fromLatin1(soap::kXopNamespace)}});
    w.beginBody();
    w.startElement(tns, operation + QStringLiteral("Response"));
    // With MTOM off the bytes go inline as a base64 text.
    if (!m_mtom) {
        w.writeBase64(tns, operation + QStringLiteral("Result"), bytes);
        return envelopeReply(w.finish());
    }
    // The include's href is "cid:" and the percent-encoded fresh id, and the same id labels the
    // part, so both sides of the package agree.
    const QString id = soap::newXopContentId();
    w.startElement(tns, operation + QStringLiteral("Result"));
    w.startElement(QString::fromLatin1(soap::kXopNamespace), QStringLiteral("Include"));
    w.writeAttribute({}, QStringLiteral("href"), soap::xopHref(id));
    return envelopeReply(w.finish(), {{id, bytes}});
}

StandInResponse DocumentServiceStandIn::intReply(const QString &operation, int value) const
{
    const QString tns = m_binding.interfaceNs;
    soap::SoapWriter w({{QStringLiteral("tns"), tns}});
    w.beginBody();
    w.startElement(tns, operation + QStringLiteral("Response"));
    // The integer result carries no namespace.
    w.writeInt({}, operation + QStringLiteral("Result"), value);
    return envelopeReply(w.finish());
}

StandInResponse DocumentServiceStandIn::answer(const StandInRequest &request)
{
    // The path before any query decides the route; the query is compared case-insensitively, so
    // "/svc?WSDL" matches a wsdlQuery of "wsdl".
    const QByteArray path = request.path.split('?').value(0);
    if (request.method == "GET" && path == m_binding.path.toUtf8()
        && request.path.mid(path.size() + 1).toLower() == m_binding.wsdlQuery.toLower().toUtf8()) {
        const QByteArray wsdl =
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
            "<wsdl:definitions name=\"" + m_binding.service.toUtf8() + "\" targetNamespace=\"" + m_binding.interfaceNs.toUtf8() + "\""
            " xmlns:wsdl=\"http://schemas.xmlsoap.org/wsdl/\" xmlns:soap=\"http://schemas.xmlsoap.org/wsdl/soap/\">"
            "<wsdl:service name=\"" + m_binding.service.toUtf8() + "\"><wsdl:port name=\"" + m_binding.port.toUtf8()
            + "\" binding=\"" + m_binding.port.toUtf8() + "\"><soap:address location=\"" + url().toUtf8()
            + "\"/></wsdl:port></wsdl:service></wsdl:definitions>";
        return {200, "OK", "text/xml; charset=utf-8", wsdl};
    }
    // Unknown paths get 404 before the method is checked, so only the endpoint's own path answers
    // 405.
    if (path != m_binding.path.toUtf8())
        return {404, "Not Found", "text/plain", "Not Found"};
    if (request.method != "POST")
        return {405, "Method Not Allowed", "text/plain", {}};

    // Read the call whatever the answer will be, so that tests see what was sent.
    DocumentCall call;
    QString err;
    QByteArray xml = request.body;
    std::optional<soap::XopPackage> package;
    // HttpStandIn stores header names in lower case, so they are looked up that way.
    const QByteArray contentType = request.header("content-type");
    if (soap::XopPackage::isMultipart(contentType)) {
        package = soap::XopPackage::parse(contentType, request.body, &err);
        if (!package)
            return fault(QStringLiteral("s:Client"), QStringLiteral("Paquete MTOM no válido: %1").arg(err));
        xml = package->root;
        call.mtom = true;
    }
    // An MTOM request's parts are put in by resolve below; an inline one's long texts are lifted here.
    if (!package)
        xml = liftBase64(xml, call.lifted);
    std::optional<soap::SoapMessage> msg = soap::SoapMessage::parse(xml, &err);
    if (!msg)
        return fault(QStringLiteral("s:Client"), QStringLiteral("Mensaje no válido: %1").arg(err));
    // Includes are resolved before the body is copied into the call, so the recorded body holds
    // base64 texts, not includes.
    if (package && !package->resolve(msg->body, &err))
        return fault(QStringLiteral("s:Client"), QStringLiteral("Paquete MTOM no válido: %1").arg(err));
    for (const soap::SoapNode &h : msg->header.children)
        call.headers.append({h.name, h.namespaceUri, h.text});
    call.body = msg->body;

    // SOAPAction may arrive quoted; the quotes are dropped before the prefix test.
    QByteArray action = request.header("soapaction").trimmed();
    if (action.size() >= 2 && action.startsWith('"') && action.endsWith('"'))
        action = action.mid(1, action.size() - 2);
    const QString prefix = m_binding.interfaceNs + u'/' + m_binding.interfaceName + u'/';
    const QString actionText = QString::fromUtf8(action);
    call.operation = actionText.startsWith(prefix) ? actionText.mid(prefix.size()) : QString();
    // Recorded before any of the replies below, so a canned reply or a fault still leaves the call
    // visible.
    m_calls.append(call);

    // A canned reply wins over every check that follows, even an unknown action.
    if (m_canned)
        return *m_canned;
    if (call.operation.isEmpty()) {
        return fault(QStringLiteral("a:ActionNotSupported"),
                     QStringLiteral("The message with Action '%1' cannot be processed at the receiver.").arg(actionText));
    }
    // Only the body element's namespace is checked here; its name is left to handle.
    if (msg->body.namespaceUri != m_binding.interfaceNs)
        return fault(QStringLiteral("s:Client"), QStringLiteral("Elemento fuera del espacio de nombres: %1").arg(msg->body.name));
    if (!m_faultText.isEmpty())
        return fault(QStringLiteral("s:Server"), m_faultText);
    return handle(call);
}

} // namespace brisel
