/*
 * Calls the translation SOAP service through a proxy. The proxy writes each request with
 * SoapWriter, sends it over an HttpSoapClient and reads the answer body into response objects.
 * RegisterIBWsLingv fills the InvocationRegistry with the interface, the types and the item names
 * of the arrays. The proxy asks the registry for namespaces, item names and the SOAPAction, so
 * registration has to come first; the registrar does it at load, and setTargetNamespace repeats
 * it. GetIBWsLingv chooses the address and the client, then returns the proxy.
 */
#include "ancestors/framework/translation/IBWsLingv.h"

#include "platform/core/Exceptions.h"
#include "platform/soap/HttpSoapClient.h"
#include "platform/soap/InvocationRegistry.h"
#include "platform/soap/SoapWriter.h"

#include <optional>

namespace brisel::lingv {

namespace {

const QString kDefaultTargetNamespace = QStringLiteral("http://tempuri.org/");
// Changed only through setTargetNamespace, which registers again so that the registry follows it.
QString g_targetNamespace = kDefaultTargetNamespace;
// Read only by defaultEndpoint, so a new host reaches only the proxies made with a blank address
// after it.
QString g_defaultHost = QStringLiteral("localhost");

} // namespace

QString targetNamespace()
{
    return g_targetNamespace;
}

void setTargetNamespace(const QString &ns)
{
    // A blank value restores the default. Registration runs again because the interface, the
    // message types and the SOAPAction carry the namespace read at registration time.
    g_targetNamespace = ns.trimmed().isEmpty() ? kDefaultTargetNamespace : ns.trimmed();
    RegisterIBWsLingv();
}

QString defaultHost()
{
    return g_defaultHost;
}

void setDefaultHost(const QString &host)
{
    g_defaultHost = host.trimmed().isEmpty() ? QStringLiteral("localhost") : host.trimmed();
}

QString arraysNamespace()
{
    return QStringLiteral("http://schemas.microsoft.com/2003/10/Serialization/Arrays");
}

QString dataContractNamespace()
{
    return QStringLiteral("http://schemas.datacontract.org/2004/07/Selvane.Lingv.Common");
}

QString defaultEndpoint(bool useWSDL)
{
    // Host, then kDefaultPort, then the service path, which ends in "?wsdl" with useWSDL and in
    // "/soap" otherwise.
    return QStringLiteral("http://%1:%2%3")
        .arg(g_defaultHost)
        .arg(kDefaultPort)
        .arg(useWSDL ? QStringLiteral("/SBWsLingv.svc?wsdl") : QStringLiteral("/SBWsLingv.svc/soap"));
}

} // namespace brisel::lingv

using brisel::soap::InvocationRegistry;
using brisel::soap::SoapNode;
using brisel::soap::SoapWriter;

namespace {

const QString kInterface = QStringLiteral("IBWsLingv");
const QString kItemName = QStringLiteral("anyType");

// Registration when the library loads, as the service units do.
struct Registrar {
    // It runs at load. It is defined after the namespace globals in this file, so
    // targetNamespace() already holds its default.
    Registrar() { RegisterIBWsLingv(); }
} g_registrar;

QString ns(const QString &className)
{
    return InvocationRegistry::instance().typeNamespace(className);
}

// For pDataIN and pDataOUT this gives "anyType", as registered below.
QString itemName(const QString &className, const QString &property)
{
    return InvocationRegistry::instance().externalName(className, property);
}

// A 32-bit integer member of an answer: nothing when the member is absent; a member that is nil, empty,
// not a number or out of range raises, so that a broken answer never reads as a success (0).
std::optional<int> readInt32(const SoapNode &parent, const char16_t *name)
{
    const SoapNode *node = parent.child(name);
    if (!node)
        return std::nullopt;
    bool ok = false;
    // A nil member leaves ok false and throws, as does "abc", while " 42 " reads as 42. Only the
    // first 40 characters of a bad text go into the message.
    const int value = node->nil ? 0 : node->text.trimmed().toInt(&ok);
    if (!ok) {
        throw brisel::Exception(QStringLiteral("La respuesta del servicio trae un %1 no válido: \"%2\"")
                                    .arg(QString::fromUtf16(name), node->nil ? QStringLiteral("nil") : node->text.left(40)));
    }
    return value;
}

// A nil result reads as none.
std::unique_ptr<TServiceResponse2> readServiceResponse(const SoapNode &node)
{
    if (node.nil)
        return nullptr;
    auto out = std::make_unique<TServiceResponse2>();
    // An absent member is left unset; a nil one sets an empty text.
    if (const SoapNode *e = node.child(u"Especification"))
        out->setEspecification(e->nil ? QString() : node.childText(u"Especification"));
    if (const std::optional<int> code = readInt32(node, u"ExitCode"))
        out->setExitCode(*code);
    return out;
}

class IBWsLingvProxy final : public IBWsLingv {
public:
    // m_owned holds the client only when GetIBWsLingv made it. m_client points at that client or
    // at the caller's, which then has to outlive the proxy.
    IBWsLingvProxy(std::unique_ptr<brisel::soap::HttpSoapClient> owned, brisel::soap::HttpSoapClient *client)
        : m_owned(std::move(owned))
        , m_client(client)
    {
    }

    std::unique_ptr<TranslateResponse> Translate(const ::Translate &p) override
    {
        const QString cls = QStringLiteral("Translate");
        SoapWriter w(envelopeNamespaces());
        w.beginBody();
        w.startElement(ns(cls), cls);
        // An unspecified pDataIN writes no element.
        if (p.pDataIN_Specified())
            w.writeAnyTypeArray(ns(cls), QStringLiteral("pDataIN"), ns(QStringLiteral("ArrayOfanyType")),
                                itemName(cls, QStringLiteral("pDataIN")), p.pDataIN());
        const SoapNode body = send(QStringLiteral("Translate"), w);
        auto r = std::make_unique<TranslateResponse>();
        // Members are set only when present. A malformed result code throws rather than reading as
        // success.
        if (const std::optional<int> code = readInt32(body, u"TranslateResult"))
            r->setTranslateResult(*code);
        if (const SoapNode *out = body.child(u"pDataOUT"))
            r->setpDataOUT(out->anyTypeItems());
        // Whether pStError is set depends on the element's presence, not on its text.
        if (body.child(u"pStError"))
            r->setpStError(body.childText(u"pStError"));
        return r;
    }

    std::unique_ptr<DiccionarioResponse> Diccionario(const ::Diccionario &p) override
    {
        const QString cls = QStringLiteral("Diccionario");
        SoapWriter w(envelopeNamespaces());
        w.beginBody();
        w.startElement(ns(cls), cls);
        // Built like Translate; only the operation name differs.
        if (p.pDataIN_Specified())
            w.writeAnyTypeArray(ns(cls), QStringLiteral("pDataIN"), ns(QStringLiteral("ArrayOfanyType")),
                                itemName(cls, QStringLiteral("pDataIN")), p.pDataIN());
        const SoapNode body = send(QStringLiteral("Diccionario"), w);
        auto r = std::make_unique<DiccionarioResponse>();
        if (const std::optional<int> code = readInt32(body, u"DiccionarioResult"))
            r->setDiccionarioResult(*code);
        if (const SoapNode *out = body.child(u"pDataOUT"))
            r->setpDataOUT(out->anyTypeItems());
        if (body.child(u"pStError"))
            r->setpStError(body.childText(u"pStError"));
        return r;
    }

    std::unique_ptr<GetEspecificactionByLenguageResponse>
    GetEspecificactionByLenguage(const ::GetEspecificactionByLenguage &p) override
    {
        const QString cls = QStringLiteral("GetEspecificactionByLenguage");
        SoapWriter w(envelopeNamespaces());
        w.beginBody();
        w.startElement(ns(cls), cls);
        if (p.LangId_Specified())
            w.writeString(ns(cls), QStringLiteral("LangId"), p.LangId());
        if (p.ProgramId_Specified())
            w.writeString(ns(cls), QStringLiteral("ProgramId"), p.ProgramId());
        const SoapNode body = send(cls, w);
        auto r = std::make_unique<GetEspecificactionByLenguageResponse>();
        // A nil result sets a null response, and an absent one sets nothing.
        if (const SoapNode *res = body.child(u"GetEspecificactionByLenguageResult"))
            r->setGetEspecificactionByLenguageResult(readServiceResponse(*res));
        return r;
    }

    std::unique_ptr<TranslateByAPIResponse> TranslateByAPI(const ::TranslateByAPI &p) override
    {
        const QString cls = QStringLiteral("TranslateByAPI");
        SoapWriter w(envelopeNamespaces());
        w.beginBody();
        w.startElement(ns(cls), cls);
        // Each of the three strings is written only when it is specified.
        if (p.Text_Specified())
            w.writeString(ns(cls), QStringLiteral("Text"), p.Text());
        if (p.Source_Specified())
            w.writeString(ns(cls), QStringLiteral("Source"), p.Source());
        if (p.Target_Specified())
            w.writeString(ns(cls), QStringLiteral("Target"), p.Target());
        const SoapNode body = send(cls, w);
        auto r = std::make_unique<TranslateByAPIResponse>();
        if (const SoapNode *res = body.child(u"TranslateByAPIResult"))
            r->setTranslateByAPIResult(readServiceResponse(*res));
        return r;
    }

private:
    // Every namespace the messages use is declared once on the envelope.
    static QList<QPair<QString, QString>> envelopeNamespaces()
    {
        // tns resolves to the target namespace registered for Translate, and arr to the arrays
        // namespace.
        return {{QStringLiteral("tns"), ns(QStringLiteral("Translate"))},
                {QStringLiteral("arr"), ns(QStringLiteral("ArrayOfanyType"))}};
    }

    SoapNode send(const QString &operation, SoapWriter &w)
    {
        const QByteArray envelope = w.finish();
        const brisel::soap::SoapCallResult r =
            m_client->call(InvocationRegistry::instance().soapAction(kInterface, operation), envelope);
        if (!r.ok)
            throw brisel::Exception(r.errorText);
        // A body named other than the operation plus "Response" is refused; for example,
        // "Translate" expects "TranslateResponse".
        if (r.message.body.name != operation + QStringLiteral("Response"))
            throw brisel::Exception(QStringLiteral("Respuesta inesperada del servicio: se esperaba %1Response y llegó \"%2\"")
                                        .arg(operation, r.message.body.name));
        return r.message.body;
    }

    std::unique_ptr<brisel::soap::HttpSoapClient> m_owned;
    brisel::soap::HttpSoapClient *m_client;
};

} // namespace

TServiceResponse2::~TServiceResponse2() = default;

void RegisterIBWsLingv()
{
    auto &reg = InvocationRegistry::instance();
    const QString tns = brisel::lingv::targetNamespace();
    reg.registerInterface({kInterface, tns, QStringLiteral("utf-8"), tns + kInterface + QStringLiteral("/%operationName%"),
                           true, true});
    reg.registerType(QStringLiteral("ArrayOfanyType"), brisel::lingv::arraysNamespace(), QStringLiteral("ArrayOfanyType"));
    // Both response class names map to the single external type "TServiceResponse".
    reg.registerType(QStringLiteral("TServiceResponse2"), brisel::lingv::dataContractNamespace(), QStringLiteral("TServiceResponse"));
    reg.registerType(QStringLiteral("TServiceResponse"), brisel::lingv::dataContractNamespace(), QStringLiteral("TServiceResponse"));
    // Each message class is registered in the target namespace under its own name.
    for (const char *cls : {"Translate", "GetEspecificactionByLenguageResponse", "TranslateByAPI", "TranslateByAPIResponse",
                            "GetEspecificactionByLenguage", "TranslateResponse", "Diccionario", "DiccionarioResponse"}) {
        const QString name = QString::fromLatin1(cls);
        reg.registerType(name, tns, name, true);
    }
    // Array items of pDataIN and pDataOUT are written and read as "anyType" elements.
    reg.registerExternalName(QStringLiteral("Translate"), QStringLiteral("pDataIN"), kItemName);
    reg.registerExternalName(QStringLiteral("Diccionario"), QStringLiteral("pDataIN"), kItemName);
    reg.registerExternalName(QStringLiteral("TranslateResponse"), QStringLiteral("pDataOUT"), kItemName);
    reg.registerExternalName(QStringLiteral("DiccionarioResponse"), QStringLiteral("pDataOUT"), kItemName);
}

std::shared_ptr<IBWsLingv> GetIBWsLingv(bool UseWSDL, const QString &Addr, brisel::soap::HttpSoapClient *HTTPRIO)
{
    // A blank address takes the default endpoint; a given one is used untrimmed.
    const QString address = Addr.trimmed().isEmpty() ? brisel::lingv::defaultEndpoint(UseWSDL) : Addr;
    std::unique_ptr<brisel::soap::HttpSoapClient> owned;
    brisel::soap::HttpSoapClient *client = HTTPRIO;
    // Without a client, a new one is made and its ownership moves into the proxy.
    if (!client) {
        owned = std::make_unique<brisel::soap::HttpSoapClient>();
        client = owned.get();
    }
    // WSDL mode points the client at the description and names the service and port in it.
    // Otherwise the address is the SOAP URL itself.
    if (UseWSDL) {
        client->setWSDLLocation(address);
        client->setService(QStringLiteral("SBWsLingv"));
        client->setPort(QStringLiteral("BasicHttpBinding_IBWsLingv"));
    } else {
        client->setURL(address);
    }
    return std::make_shared<IBWsLingvProxy>(std::move(owned), client);
}
