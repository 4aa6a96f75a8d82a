/*
 * A SOAP client for the integration service, built on the shared document-service channel. Proxy
 * turns each interface method into a wrapped request whose body element is named after the
 * operation. The answer is read from "<operation>Response" and its "<operation>Result" child.
 * Structured results become T_SALIDA2 objects or null, while byte and integer results raise when
 * missing. The namespaces used on the wire come from the invocation registry, falling back to the
 * built-in ones. A static registrar fills that registry when the library loads, and
 * GetIHTTPRIOServiceManager builds a Proxy around a client prepared for the default or given
 * address.
 */
#include "components/documents/SHTTPRIOServiceManager.h"

#include "components/documents/DocumentServiceChannel_p.h"
#include "platform/core/Exceptions.h"
#include "platform/soap/InvocationRegistry.h"

namespace SHTTPRIOServiceManager {

using brisel::docsvc::ServiceChannel;
using brisel::soap::InvocationRegistry;
using brisel::soap::SoapNode;
using brisel::soap::SoapWriter;

namespace {

// Registry key of the interface and of its result class; the class key carries the unit name so it
// stays apart from same-named classes of other services.
const QString kInterface = QStringLiteral("IHTTPRIOServiceManager");
const QString kResultKey = QStringLiteral("SHTTPRIOServiceManager.T_SALIDA2");
// Host used by defaultEndpoint, changed only through setDefaultHost.
QString g_defaultHost = QStringLiteral("localhost");

// Uses the namespace registered for the interface when there is one, so a changed registration
// applies to every request; otherwise it falls back to interfaceNamespace().
QString tns()
{
    const auto info = InvocationRegistry::instance().interfaceInfo(kInterface);
    return info ? info->namespaceUri : interfaceNamespace();
}

// The namespace registered for the result class, or dataContractNamespace() when the registry
// returns an empty string.
QString dcns()
{
    const QString ns = InvocationRegistry::instance().typeNamespace(kResultKey);
    return ns.isEmpty() ? dataContractNamespace() : ns;
}

class Proxy final : public IHTTPRIOServiceManager {
public:
    // The channel receives both the owned client (possibly empty) and the raw client pointer it
    // sends through.
    Proxy(std::unique_ptr<brisel::soap::HttpSoapClient> owned, brisel::soap::HttpSoapClient *client)
        : m_channel(kInterface, std::move(owned), client)
    {
    }

    // Headers are handed to the channel, which holds them for the proxy's calls rather than for
    // one call.
    void Send(const TSOAPHeader &header) override { m_channel.addHeader(header); }

    std::unique_ptr<T_SALIDA2> DeleteFileByKey() override { return salida(u"DeleteFileByKey"); }
    std::unique_ptr<T_SALIDA2> GetFileNameByKey() override { return salida(u"GetFileNameByKey"); }
    QByteArray GetFileUploadByKey() override
    {
        // The temporary body returned by wrapped() lives until the end of this full expression, so
        // the reference returned by required() is still valid while readBase64 reads it.
        return brisel::docsvc::readBase64(required(wrapped(QStringLiteral("GetFileUploadByKey")), u"GetFileUploadByKey"));
    }
    std::unique_ptr<T_SALIDA2> LoadInSGDServerWithSerial(const QByteArray &b) override
    {
        return salida(u"LoadInSGDServerWithSerial", &b);
    }
    std::unique_ptr<T_SALIDA2> LoadInIntegrationServer(const QByteArray &b) override
    {
        return salida(u"LoadInIntegrationServer", &b);
    }
    std::unique_ptr<T_SALIDA2> GetInfoSerialToUploadFile() override { return salida(u"GetInfoSerialToUploadFile"); }
    // Unlike the result-object operations, a missing integer result raises instead of yielding a
    // default value.
    int GetInterfaceInstalledOnServer() override
    {
        const QString op = QStringLiteral("GetInterfaceInstalledOnServer");
        const SoapNode body = wrapped(op);
        const std::optional<int> v = brisel::docsvc::readInt32(body, QString(op + QStringLiteral("Result")));
        if (!v)
            throw brisel::Exception(brisel::docsvc::noResultText());
        return *v;
    }
    std::unique_ptr<T_SALIDA2> GetURLDocumentViewerOnServer() override { return salida(u"GetURLDocumentViewerOnServer"); }
    std::unique_ptr<T_SALIDA2> IsServiceOnline() override { return salida(u"IsServiceOnline"); }
    std::unique_ptr<T_SALIDA2> ViewListSerialsBySerie() override { return salida(u"ViewListSerialsBySerie"); }
    std::unique_ptr<T_SALIDA2> ViewListSerialsByDependency() override { return salida(u"ViewListSerialsByDependency"); }
    std::unique_ptr<T_SALIDA2> GetInfoDocumentBySerie() override { return salida(u"GetInfoDocumentBySerie"); }
    std::unique_ptr<T_SALIDA2> GetInfoExpedienteBySerie() override { return salida(u"GetInfoExpedienteBySerie"); }

private:
    // Builds the request element in the interface namespace, with prefixes for that namespace and
    // the data-contract one. When a file is given it is written as base64 in a P_ObjectFileSOAP
    // child. For example, IsServiceOnline sends an empty IsServiceOnline element and expects
    // IsServiceOnlineResponse.
    SoapNode wrapped(const QString &op, const QByteArray *file = nullptr)
    {
        const QString ns = tns();
        return m_channel.call(op, op + QStringLiteral("Response"),
                              {{QStringLiteral("tns"), ns}, {QStringLiteral("dc"), dcns()}}, [&](SoapWriter &w) {
                                  w.startElement(ns, op);
                                  if (file)
                                      w.writeBase64(ns, QStringLiteral("P_ObjectFileSOAP"), *file);
                                  w.endElement();
                              });
    }

    // Returns a reference into body, so the caller must keep body alive while using it; a missing
    // "<op>Result" child raises the shared no-result message.
    static const SoapNode &required(const SoapNode &body, QStringView op)
    {
        const SoapNode *result = body.child(op.toString() + QStringLiteral("Result"));
        if (!result)
            throw brisel::Exception(brisel::docsvc::noResultText());
        return *result;
    }

    // A missing or nil "<op>Result" gives null; otherwise a new T_SALIDA2 is filled by readResult.
    std::unique_ptr<T_SALIDA2> salida(QStringView operation, const QByteArray *file = nullptr)
    {
        const QString op = operation.toString();
        const SoapNode body = wrapped(op, file);
        const SoapNode *result = body.child(op + QStringLiteral("Result"));
        if (!result || result->nil)
            return nullptr;
        auto out = std::make_unique<T_SALIDA2>();
        brisel::docsvc::readResult(*result, *out);
        return out;
    }

    ServiceChannel m_channel;
};

// A namespace-scope object whose constructor runs during static initialization, so the registry is
// filled before any proxy is created in normal use.
struct Registrar {
    Registrar() { RegisterIHTTPRIOServiceManager(); }
} g_registrar;

} // namespace

QString interfaceNamespace()
{
    return QStringLiteral("Talvenor.HTTPRIO.Documentation");
}

QString dataContractNamespace()
{
    return QStringLiteral("http://schemas.datacontract.org/2004/07/HTTPRIOServiceManager");
}

QString defaultHost()
{
    return g_defaultHost;
}

// Surrounding blanks are trimmed and a blank host falls back to "localhost"; for example, "  srv01
// " is stored as "srv01".
void setDefaultHost(const QString &host)
{
    g_defaultHost = host.trimmed().isEmpty() ? QStringLiteral("localhost") : host.trimmed();
}

QString defaultEndpoint(bool useWSDL)
{
    return QStringLiteral("http://%1:%2/SHTTPRIOServiceManager.svc%3")
        .arg(g_defaultHost)
        .arg(kDefaultPort)
        .arg(useWSDL ? QStringLiteral("?wsdl") : QString());
}

// The interface is registered with UTF-8 and a SOAP action made of the namespace, the interface
// name and an %operationName% placeholder. Both the T_SALIDA2 and T_SALIDA keys map to the same
// XML type, T_SALIDA, in the data-contract namespace.
void RegisterIHTTPRIOServiceManager()
{
    auto &reg = InvocationRegistry::instance();
    const QString ns = interfaceNamespace();
    reg.registerInterface({kInterface, ns, QStringLiteral("utf-8"),
                           ns + QStringLiteral("/IHTTPRIOServiceManager/%operationName%"), true, true});
    reg.registerType(kResultKey, dataContractNamespace(), QStringLiteral("T_SALIDA"));
    reg.registerType(QStringLiteral("SHTTPRIOServiceManager.T_SALIDA"), dataContractNamespace(), QStringLiteral("T_SALIDA"));
}

// prepareClient is given the default endpoint together with the service and port names. It returns
// the client to call through and may hand over an owned one, which the Proxy then keeps alive.
std::shared_ptr<IHTTPRIOServiceManager> GetIHTTPRIOServiceManager(bool UseWSDL, const QString &Addr,
                                                                  brisel::soap::HttpSoapClient *HTTPRIO)
{
    std::unique_ptr<brisel::soap::HttpSoapClient> owned;
    brisel::soap::HttpSoapClient *client = brisel::docsvc::prepareClient(
        UseWSDL, Addr,
        {defaultEndpoint(UseWSDL), QStringLiteral("SHTTPRIOServiceManager"), QStringLiteral("BasicHttpBinding_IHTTPRIOServiceManager")},
        HTTPRIO, owned);
    return std::make_shared<Proxy>(std::move(owned), client);
}

} // namespace SHTTPRIOServiceManager
