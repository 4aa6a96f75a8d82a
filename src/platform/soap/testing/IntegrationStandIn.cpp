/*
 * Answers the integration service's SOAP calls by operation name, after checking that the body
 * element is named after the operation. Uploads go into a map under the key keyOf builds from the
 * call's header elements. Fetch, name and delete calls therefore find a document only when they
 * send the same header elements and values. A running upload counter numbers each upload and
 * supplies the fallback file name.
 */
#include "platform/soap/testing/IntegrationStandIn.h"

namespace brisel {

IntegrationStandIn::IntegrationStandIn(QObject *parent)
    : DocumentServiceStandIn({QLatin1String(kPath), QStringLiteral("wsdl"), QStringLiteral("IHTTPRIOServiceManager"),
                              QStringLiteral("Talvenor.HTTPRIO.Documentation"),
                              QStringLiteral("http://schemas.datacontract.org/2004/07/HTTPRIOServiceManager"),
                              QStringLiteral("SHTTPRIOServiceManager"), QStringLiteral("BasicHttpBinding_IHTTPRIOServiceManager")},
                             parent)
{
}

IntegrationStandIn::~IntegrationStandIn() = default;

// Builds "name=text" for each header field except USUARIO and PASSWORD, then sorts and joins the
// pieces with newlines, so the order of the fields does not matter. For example, fields B=2 and
// A=1 give "A=1\nB=2". A call with no other fields gives an empty key, so all such uploads share
// one slot.
QString IntegrationStandIn::keyOf(const DocumentCall &call)
{
    QStringList parts;
    for (const StandInHeaderField &f : call.headers) {
        if (f.name == u"USUARIO" || f.name == u"PASSWORD")
            continue;
        parts.append(f.name + u'=' + f.text);
    }
    parts.sort();
    return parts.join(u'\n');
}

StandInResponse IntegrationStandIn::handle(const DocumentCall &call)
{
    const QString op = call.operation;
    if (call.body.name != op)
        return fault(QStringLiteral("s:Client"), QStringLiteral("La acción %1 no corresponde al elemento %2").arg(op, call.body.name));
    const QString key = keyOf(call);
    if (op == u"LoadInIntegrationServer" || op == u"LoadInSGDServerWithSerial") {
        Document d;
        d.bytes = call.bodyBytes(QStringLiteral("P_ObjectFileSOAP"));
        // The count grows before the name is chosen, so the first unnamed upload becomes
        // "documento-1.bin" and the reply carries the same number.
        ++m_uploads;
        d.name = call.header(QStringLiteral("NOMBRE"));
        if (d.name.isEmpty())
            d.name = call.header(QStringLiteral("DOCNAME"));
        if (d.name.isEmpty())
            d.name = QStringLiteral("documento-%1.bin").arg(m_uploads);
        // A second upload with the same key replaces the first; the count still grows.
        m_documents.insert(key, d);
        return resultReply(op, 0, QString::number(m_uploads));
    }
    if (op == u"GetFileUploadByKey") {
        const auto it = m_documents.constFind(key);
        // A missing document is a SOAP fault here, while the name and delete operations answer
        // code 1 in a normal reply.
        if (it == m_documents.constEnd())
            return fault(QStringLiteral("s:Server"), QStringLiteral("No existe un documento para la llave recibida"));
        return bytesReply(op, it->bytes);
    }
    if (op == u"GetFileNameByKey") {
        const auto it = m_documents.constFind(key);
        if (it == m_documents.constEnd())
            return resultReply(op, 1, QStringLiteral("No existe un documento para la llave recibida"));
        return resultReply(op, 0, it->name);
    }
    if (op == u"DeleteFileByKey") {
        // remove returns the number of entries removed, so 0 means the key was unknown.
        if (!m_documents.remove(key))
            return resultReply(op, 1, QStringLiteral("No existe un documento para la llave recibida"));
        return resultReply(op, 0, op);
    }
    if (op == u"GetInterfaceInstalledOnServer")
        return intReply(op, m_installed);
    return resultReply(op, 0, op);
}

} // namespace brisel
