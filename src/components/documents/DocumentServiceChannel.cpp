/*
 * Builds and sends the SOAP requests of the document-service proxies, reads typed values out of
 * their answers, and reads and writes whole files for them. prepareClient picks or creates the
 * HTTP client and points it at a plain address or at a service description. A ServiceChannel
 * collects headers and secrets between calls; call() takes them all into one envelope, sends it
 * (as an MTOM package when parts are given) and checks the name of the answer's body element. The
 * read helpers raise conversion errors instead of falling back to a default, so a damaged answer
 * is never read as success code 0.
 */
#include "components/documents/DocumentServiceChannel_p.h"

#include "platform/core/Exceptions.h"
#include "platform/core/PeerText.h"
#include "platform/core/SecretText.h"
#include "platform/soap/Base64Text.h"
#include "platform/soap/InvocationRegistry.h"

namespace brisel::docsvc {

soap::HttpSoapClient *prepareClient(bool useWSDL, const QString &address, const ProxyTarget &target,
                                    soap::HttpSoapClient *given, std::unique_ptr<soap::HttpSoapClient> &owned)
{
    // An address made only of spaces counts as empty and falls back to the target's default
    // endpoint; any other address is used trimmed.
    const QString where = address.trimmed().isEmpty() ? target.defaultEndpoint : address.trimmed();
    soap::HttpSoapClient *client = given;
    // With no client given, a new one is made and ownership passes to `owned`, so the caller must
    // keep `owned` alive for as long as the returned pointer is used.
    if (!client) {
        owned = std::make_unique<soap::HttpSoapClient>();
        client = owned.get();
    }
    if (useWSDL) {
        client->setURL(QString());
        client->setWSDLLocation(where);
        client->setService(target.service);
        client->setPort(target.port);
    } else {
        client->setURL(where);
    }
    return client;
}

ServiceChannel::ServiceChannel(QString interfaceName, std::unique_ptr<soap::HttpSoapClient> owned,
                               soap::HttpSoapClient *client)
    : m_interface(std::move(interfaceName))
    , m_owned(std::move(owned))
    , m_client(client)
{
}

void ServiceChannel::addHeader(const TSOAPHeader &header)
{
    m_headers += header.headerFields();
}

soap::SoapNode ServiceChannel::call(const QString &operation, const QString &responseName,
                                    const QList<QPair<QString, QString>> &namespaces, const BodyWriter &body,
                                    const QList<soap::XopPart> &parts)
{
    // The headers belong to this call only, whatever its outcome.
    const QList<SoapHeaderField> headers = std::exchange(m_headers, {});
    // Secrets added through addSecret are taken along with the headers, and the text of each
    // header field marked secret joins them, so any of these texts is masked in an error message
    // from this call.
    QStringList secrets = std::exchange(m_secrets, {});
    for (const SoapHeaderField &f : headers) {
        if (f.secret)
            secrets << f.text;
    }
    QList<QPair<QString, QString>> declared = namespaces;
    // The header namespace is declared with prefix hdr only when headers are sent and no declared
    // namespace already has that URI; e.g. namespaces [("ns1", X)] plus one header gives [("ns1",
    // X), ("hdr", headerNamespace())].
    if (!headers.isEmpty()) {
        bool have = false;
        for (const auto &ns : declared)
            have = have || ns.second == headerNamespace();
        if (!have)
            declared.append({QStringLiteral("hdr"), headerNamespace()});
    }
    soap::SoapWriter w(declared);
    if (!headers.isEmpty()) {
        w.beginHeader();
        for (const SoapHeaderField &f : headers)
            w.writeString(headerNamespace(), f.name, f.text.isNull() ? QLatin1String("") : f.text);
        w.endHeader();
    }
    w.beginBody();
    body(w);
    const QByteArray envelope = w.finish();

    // The SOAP action comes from the registry, looked up by interface name and operation.
    const QString action = soap::InvocationRegistry::instance().soapAction(m_interface, operation);
    soap::SoapCallResult r;
    if (parts.isEmpty()) {
        r = m_client->call(action, envelope);
    } else {
        const soap::XopOutgoing package = soap::writeXopPackage(envelope, parts);
        r = m_client->call(action, package.body, package.contentType);
    }
    // Transport and fault texts have the call's secrets masked first, and only then are turned
    // into screen text.
    if (!r.ok)
        throw brisel::Exception(peerTextForScreen(maskSecrets(r.errorText, secrets)));
    // An answer element with any other name raises, and at most 80 characters of its name are
    // shown.
    if (r.message.body.name != responseName) {
        throw brisel::Exception(QStringLiteral("Respuesta inesperada del servicio: se esperaba %1 y llegó \"%2\"")
                                    .arg(responseName, r.message.body.name.left(80)));
    }
    return std::move(r.message.body);
}

namespace {

template <typename T>
std::optional<T> readInteger(const soap::SoapNode &parent, QStringView name)
{
    const soap::SoapNode *node = parent.child(name);
    if (!node)
        return std::nullopt;
    bool ok = false;
    T value = 0;
    // A nil element leaves ok false, so nil raises just like text that is not a number. sizeof(T)
    // picks toInt for int and toLongLong for qint64, so toInt's own range check makes "3000000000"
    // raise in the 32-bit reader.
    if (!node->nil) {
        if constexpr (sizeof(T) == 4)
            value = node->text.trimmed().toInt(&ok);
        else
            value = node->text.trimmed().toLongLong(&ok);
    }
    if (!ok) {
        throw brisel::ConvertError(QStringLiteral("La respuesta del servicio trae un %1 no válido: \"%2\"")
                                       .arg(name.toString(), node->nil ? QStringLiteral("nil") : node->text.left(40)));
    }
    return value;
}

} // namespace

std::optional<int> readInt32(const soap::SoapNode &parent, QStringView name)
{
    return readInteger<int>(parent, name);
}

std::optional<qint64> readInt64(const soap::SoapNode &parent, QStringView name)
{
    return readInteger<qint64>(parent, name);
}

void readResult(const soap::SoapNode &node, ServiceResult &out)
{
    // Either member may be absent; the result then keeps whatever it already held for that member.
    if (const std::optional<int> code = readInt32(node, u"CODIGO_SALIDA"))
        out.setCODIGO_SALIDA(*code);
    if (node.child(u"DESCRIPCION_SALIDA"))
        out.setDESCRIPCION_SALIDA(node.childText(u"DESCRIPCION_SALIDA"));
}

QByteArray readBase64(const soap::SoapNode &node)
{
    if (node.nil)
        return {};
    // Simple content only (an MTOM include is already replaced by its part's text).
    std::optional<QByteArray> bytes;
    // Base64 is read only from an element with no child elements. An element with children leaves
    // bytes empty and raises, and so does text that decodeBase64Text rejects.
    if (node.children.isEmpty())
        bytes = soap::decodeBase64Text(node.text);
    if (!bytes)
        throw brisel::ConvertError(QStringLiteral("La respuesta del servicio trae un contenido base64 no válido"));
    return std::move(*bytes);
}

} // namespace brisel::docsvc

#include <QFile>
#include <QSaveFile>

namespace brisel::docsvc {

QByteArray readWholeFile(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw brisel::IOError(QStringLiteral("No se puede abrir el archivo \"%1\": %2").arg(fileName, file.errorString()));
    QByteArray out;
    // The size is only a reservation hint, clamped to 0 when negative. Reading goes on until read
    // returns 0, so a file that grows or shrinks meanwhile is still read whole.
    out.reserve(qMax<qint64>(file.size(), 0));
    char block[64 * 1024];
    for (;;) {
        const qint64 n = file.read(block, sizeof block);
        if (n < 0)
            throw brisel::IOError(QStringLiteral("Error leyendo el archivo \"%1\": %2").arg(fileName, file.errorString()));
        if (n == 0)
            break;
        out.append(block, n);
    }
    return out;
}

void writeWholeFile(const QByteArray &bytes, const QString &fileName)
{
    // QSaveFile writes to a temporary file and replaces the target only at commit(), so a short
    // write or a failed commit leaves an existing file as it was.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        throw brisel::IOError(QStringLiteral("No se puede crear el archivo \"%1\": %2").arg(fileName, file.errorString()));
    if (file.write(bytes) != bytes.size() || !file.commit())
        throw brisel::IOError(QStringLiteral("Error escribiendo el archivo \"%1\": %2").arg(fileName, file.errorString()));
}

} // namespace brisel::docsvc
