/*
 * A SOAP client for the storage and signing service, built on the shared document-service channel.
 * Data-contract classes are written member by member, sending only specified members, and read
 * back into fresh objects. Proxy has three call shapes. salida returns a T_SALIDA2 or null. bytes
 * returns base64 data and raises when it is missing. document sends a whole wrapper message and
 * replaces it with the answer, carrying file bytes either inline or as XOP parts. Element and
 * namespace names are looked up in the invocation registry, which a static registrar fills at load
 * time, so registration must happen before the first call.
 */
#include "components/documents/SMTOMServiceManager.h"

#include "components/documents/DocumentServiceChannel_p.h"
#include "platform/core/Exceptions.h"
#include "platform/soap/InvocationRegistry.h"
#include "platform/soap/SoapNamespaces.h"

namespace SMTOMServiceManager {

using brisel::docsvc::ServiceChannel;
using brisel::soap::InvocationRegistry;
using brisel::soap::SoapNode;
using brisel::soap::SoapWriter;

namespace {

// Registry key of the interface; the host below feeds defaultEndpoint and changes only through
// setDefaultHost.
const QString kInterface = QStringLiteral("IMTOMServiceManager");
QString g_defaultHost = QStringLiteral("localhost");

// Registry keys of the classes: the unit's name in front, as the integration service has classes of the
// same names.
QString key(const char *cls)
{
    // For example, key("T_SALIDA2") gives "SMTOMServiceManager.T_SALIDA2".
    return QStringLiteral("SMTOMServiceManager.") + QLatin1String(cls);
}

// The registered interface namespace, or interfaceNamespace() when the interface is not
// registered.
QString tns()
{
    const auto info = InvocationRegistry::instance().interfaceInfo(kInterface);
    return info ? info->namespaceUri : interfaceNamespace();
}

QString dcns()
{
    // Looked up through the T_SALIDA2 key; every data-contract class is registered in the same
    // namespace, so this one key stands for all of them.
    const QString ns = InvocationRegistry::instance().typeNamespace(key("T_SALIDA2"));
    return ns.isEmpty() ? dataContractNamespace() : ns;
}

QString fileElement()
{
    // The XML name of the FILE_ member. Registration maps it to "FILE", and "FILE_" is only the
    // fallback when no external name is registered; both writing and reading go through this.
    return InvocationRegistry::instance().externalName(key("T_FILE_DATABASE2"), QStringLiteral("FILE_"));
}

// ---- writing, members in the data contract's order

void writeMembers(SoapWriter &w, const QString &ns, const T_FILE_DATABASE2 &v)
{
    // Each member is written only when its _Specified flag is set, so unset members are left out
    // of the element entirely.
    if (v.EMPRESA_Specified())
        w.writeInt(ns, QStringLiteral("EMPRESA"), v.EMPRESA());
    if (v.FILE__Specified())
        w.writeString(ns, fileElement(), v.FILE_());
    if (v.GUID_Specified())
        w.writeString(ns, QStringLiteral("GUID"), v.GUID());
    if (v.LLAVE_Specified())
        w.writeString(ns, QStringLiteral("LLAVE"), v.LLAVE());
    if (v.PROGRAMA_Specified())
        w.writeString(ns, QStringLiteral("PROGRAMA"), v.PROGRAMA());
    if (v.TABLA_Specified())
        w.writeString(ns, QStringLiteral("TABLA"), v.TABLA());
    if (v.Tipo_Specified())
        w.writeInt(ns, QStringLiteral("Tipo"), v.Tipo());
}

void writeMembers(SoapWriter &w, const QString &ns, const T_INFO_FILE2 &v)
{
// Each macro writes one member under its own name when specified. For example, W_INT(REGISTRO)
// becomes a test of v.REGISTRO_Specified() followed by writeInt(ns, "REGISTRO", v.REGISTRO()). The
// macros stay defined through the following overloads and are undefined after the last one.
#define W_INT(N) if (v.N##_Specified()) w.writeInt(ns, QStringLiteral(#N), v.N());
#define W_STR(N) if (v.N##_Specified()) w.writeString(ns, QStringLiteral(#N), v.N());
    W_INT(CODIGO_EMPRESA)
    W_STR(CODIGO_MODULO)
    W_STR(CODIGO_PROGRAMA)
    W_STR(EXTENSION)
    W_STR(FECHA_DIGITALIZACION)
    W_STR(FECHA_PRODUCCION)
    W_INT(IDENTIFICACION_EMPLEADO)
    W_STR(IP)
    W_STR(MAQUINA)
    W_STR(NOMBRE_ARCHIVO)
    W_STR(NOMBRE_PRESENTACION)
    W_INT(NUMERO_FOLIOS)
    W_INT(REGISTRO)
    W_INT(TIPO_DOCUMENTO)
    W_STR(USUARIO)
}

// All signer members are strings and are written only when specified.
void writeMembers(SoapWriter &w, const QString &ns, const T_INFO_SIGNER2 &v)
{
    W_STR(apellidos)
    W_STR(celular)
    W_STR(correo)
    W_STR(nombredocumento)
    W_STR(nombres)
    W_STR(numeroDocumento)
    W_STR(otp)
    W_STR(tipoDocumento)
}

// The key classes below follow the same rule, each in its contract order.
void writeMembers(SoapWriter &w, const QString &ns, const T_KEY_FILE2 &v)
{
    W_INT(CODIGO_EMPLEADO)
    W_INT(CODIGO_EMPRESA)
    W_STR(CODIGO_PROGRAMA)
    W_INT(IDFLUJO)
    W_INT(REGISTRO)
}

void writeMembers(SoapWriter &w, const QString &ns, const T_KEY_COPY_ATACHMENT2 &v)
{
    W_STR(ANEXO)
    W_INT(EMPRESA)
    W_STR(PARENT)
}

void writeMembers(SoapWriter &w, const QString &ns, const T_KEY_HEADER_ATACHMENT2 &v)
{
    W_INT(EMPRESA)
    W_STR(GUID)
}

void writeMembers(SoapWriter &w, const QString &ns, const T_KEY_DETAIL_ATACHMENT2 &v)
{
    W_INT(DETAIL)
    W_INT(EMPRESA)
    W_INT(HEADER)
}

// The result class goes back to the service inside InfoMessage members of the wrapper messages.
void writeMembers(SoapWriter &w, const QString &ns, const T_SALIDA2 &v)
{
    W_INT(CODIGO_SALIDA)
    W_STR(DESCRIPCION_SALIDA)
#undef W_INT
#undef W_STR
}

// An object member or parameter: its element in `elementNs`, its members in the data-contract
// namespace; nil when there is no object.
template <typename T>
void writeObject(SoapWriter &w, const QString &elementNs, const QString &name, const T *v)
{
    // A null object becomes a nil element, so the service can tell "no object" from an object with
    // no members.
    if (!v) {
        w.writeNil(elementNs, name);
        return;
    }
    w.startElement(elementNs, name);
    // The element itself is in elementNs, while its members always go in the data-contract
    // namespace.
    writeMembers(w, dcns(), *v);
    w.endElement();
}

// ---- reading

void readMembers(const SoapNode &n, T_SALIDA2 &v)
{
    // Result objects are read with the same helper the integration service uses.
    brisel::docsvc::readResult(n, v);
}

void readMembers(const SoapNode &n, T_FILE_DATABASE2 &v)
{
    using brisel::docsvc::readInt32;
    // Setters run only for elements that are present, so a member missing from the answer stays
    // unspecified in the new object.
    if (const auto i = readInt32(n, u"EMPRESA"))
        v.setEMPRESA(*i);
    if (n.child(fileElement()))
        v.setFILE_(n.childText(fileElement()));
    if (n.child(u"GUID"))
        v.setGUID(n.childText(u"GUID"));
    if (n.child(u"LLAVE"))
        v.setLLAVE(n.childText(u"LLAVE"));
    if (n.child(u"PROGRAMA"))
        v.setPROGRAMA(n.childText(u"PROGRAMA"));
    if (n.child(u"TABLA"))
        v.setTABLA(n.childText(u"TABLA"));
    if (const auto i = readInt32(n, u"Tipo"))
        v.setTipo(*i);
}

// The reading counterparts of the write macros: a string member is set when its child element
// exists, even if empty, and an integer member when readInt32 yields a value.
#define R_INT(N) if (const auto i = brisel::docsvc::readInt32(n, QStringLiteral(#N))) v.set##N(*i);
#define R_STR(N) if (n.child(QStringLiteral(#N))) v.set##N(n.childText(QStringLiteral(#N)));

void readMembers(const SoapNode &n, T_INFO_FILE2 &v)
{
    R_INT(CODIGO_EMPRESA)
    R_STR(CODIGO_MODULO)
    R_STR(CODIGO_PROGRAMA)
    R_STR(EXTENSION)
    R_STR(FECHA_DIGITALIZACION)
    R_STR(FECHA_PRODUCCION)
    if (const auto i = brisel::docsvc::readInt64(n, u"IDENTIFICACION_EMPLEADO"))
        v.setIDENTIFICACION_EMPLEADO(*i);
    R_STR(IP)
    R_STR(MAQUINA)
    R_STR(NOMBRE_ARCHIVO)
    R_STR(NOMBRE_PRESENTACION)
    R_INT(NUMERO_FOLIOS)
    R_INT(REGISTRO)
    R_INT(TIPO_DOCUMENTO)
    R_STR(USUARIO)
}

void readMembers(const SoapNode &n, T_INFO_SIGNER2 &v)
{
    R_STR(apellidos)
    R_STR(celular)
    R_STR(correo)
    R_STR(nombredocumento)
    R_STR(nombres)
    R_STR(numeroDocumento)
    R_STR(otp)
    R_STR(tipoDocumento)
}
#undef R_INT
#undef R_STR

// A nil element gives null; otherwise a default-constructed T has whatever members are present
// filled in.
template <typename T>
std::unique_ptr<T> readObject(const SoapNode &n)
{
    if (n.nil)
        return nullptr;
    auto v = std::make_unique<T>();
    readMembers(n, *v);
    return v;
}

// Tries every integer from 0 through the value of SaveToService and returns the first whose name
// matches. For example, "SaveToFile" matches, while an unknown or differently cased name gives
// nullopt.
std::optional<T_OPTIONS> optionsFromName(const QString &name)
{
    for (int i = 0; i <= int(T_OPTIONS::SaveToService); ++i) {
        if (T_OPTIONSName(T_OPTIONS(i)) == name)
            return T_OPTIONS(i);
    }
    return std::nullopt;
}

// ---- wrapper messages

void writeObjectFile(SoapWriter &w, const QString &ns, const WrapperObjectFile &m, QList<brisel::soap::XopPart> &parts)
{
    // An unspecified file writes nothing at all, not even a nil element.
    if (!m.ObjectFile_Specified())
        return;
    // With an attachment, the attachment writes its own element and its XOP part is added to the
    // message; without one, the bytes go inline as base64.
    if (const TSOAPAttachmentMTOM *a = m.ObjectFileAttachment()) {
        a->writeElement(w, ns, QStringLiteral("ObjectFile"));
        parts.append(a->part());
    } else {
        w.writeBase64(ns, QStringLiteral("ObjectFile"), m.ObjectFile());
    }
}

// Written in the order InfoFile, InfoMessage, InfoSigner, ObjectFile. A specified but null
// InfoFile or InfoSigner is sent as nil.
void writeWrapper(SoapWriter &w, const QString &ns, const SignFileMTOM &m, QList<brisel::soap::XopPart> &parts)
{
    if (m.InfoFile_Specified())
        writeObject(w, ns, QStringLiteral("InfoFile"), m.InfoFile());
    if (m.InfoMessage_Specified() && m.InfoMessage()) // not nillable: an unset message is left out
        writeObject(w, ns, QStringLiteral("InfoMessage"), m.InfoMessage());
    if (m.InfoSigner_Specified())
        writeObject(w, ns, QStringLiteral("InfoSigner"), m.InfoSigner());
    writeObjectFile(w, ns, m, parts);
}

void writeWrapper(SoapWriter &w, const QString &ns, const ObjectFileMTOM &m, QList<brisel::soap::XopPart> &parts)
{
    if (m.InfoFile_Specified())
        writeObject(w, ns, QStringLiteral("InfoFile"), m.InfoFile());
    if (m.InfoMessage_Specified() && m.InfoMessage())
        writeObject(w, ns, QStringLiteral("InfoMessage"), m.InfoMessage());
    writeObjectFile(w, ns, m, parts);
}

// The SOAP variant has no signer and adds OptionsFile last, as the enum's name.
void writeWrapper(SoapWriter &w, const QString &ns, const ObjectFileSOAP &m, QList<brisel::soap::XopPart> &parts)
{
    if (m.InfoFile_Specified())
        writeObject(w, ns, QStringLiteral("InfoFile"), m.InfoFile());
    if (m.InfoMessage_Specified() && m.InfoMessage())
        writeObject(w, ns, QStringLiteral("InfoMessage"), m.InfoMessage());
    writeObjectFile(w, ns, m, parts);
    if (m.OptionsFile_Specified())
        w.writeString(ns, QStringLiteral("OptionsFile"), T_OPTIONSName(m.OptionsFile()));
}

// setObjectFile marks the file as specified, so a wrapper read back has the flag set only when the
// answer carried ObjectFile.
void readObjectFile(const SoapNode &n, WrapperObjectFile &m)
{
    if (const SoapNode *f = n.child(u"ObjectFile"))
        m.setObjectFile(brisel::docsvc::readBase64(*f));
}

void readWrapper(const SoapNode &n, SignFileMTOM &m)
{
    if (const SoapNode *c = n.child(u"InfoFile"))
        m.setInfoFile(readObject<T_FILE_DATABASE2>(*c));
    if (const SoapNode *c = n.child(u"InfoMessage"))
        m.setInfoMessage(readObject<T_SALIDA2>(*c));
    if (const SoapNode *c = n.child(u"InfoSigner"))
        m.setInfoSigner(readObject<T_INFO_SIGNER2>(*c));
    readObjectFile(n, m);
}

void readWrapper(const SoapNode &n, ObjectFileMTOM &m)
{
    if (const SoapNode *c = n.child(u"InfoFile"))
        m.setInfoFile(readObject<T_FILE_DATABASE2>(*c));
    if (const SoapNode *c = n.child(u"InfoMessage"))
        m.setInfoMessage(readObject<T_SALIDA2>(*c));
    readObjectFile(n, m);
}

// This wrapper's InfoFile is read as T_INFO_FILE2, while the two MTOM wrappers read
// T_FILE_DATABASE2.
void readWrapper(const SoapNode &n, ObjectFileSOAP &m)
{
    if (const SoapNode *c = n.child(u"InfoFile"))
        m.setInfoFile(readObject<T_INFO_FILE2>(*c));
    if (const SoapNode *c = n.child(u"InfoMessage"))
        m.setInfoMessage(readObject<T_SALIDA2>(*c));
    readObjectFile(n, m);
    if (const SoapNode *c = n.child(u"OptionsFile")) {
        // The text is trimmed before matching. An unknown name raises ConvertError quoting at most
        // its first 40 characters.
        const std::optional<T_OPTIONS> o = optionsFromName(c->text.trimmed());
        if (!o)
            throw brisel::ConvertError(QStringLiteral("La respuesta del servicio trae un OptionsFile no válido: \"%1\"")
                                           .arg(c->text.left(40)));
        m.setOptionsFile(*o);
    }
}

// ---- the proxy

using Param = std::function<void(SoapWriter &, const QString &ns)>;

// Each Param captures its name and value by copy and writes one child of the request element in
// the namespace it is given.
Param bytesParam(const QString &name, const QByteArray &bytes)
{
    return [name, bytes](SoapWriter &w, const QString &ns) { w.writeBase64(ns, name, bytes); };
}

Param stringParam(const QString &name, const QString &text)
{
    return [name, text](SoapWriter &w, const QString &ns) {
        // A null QString is swapped for an empty one, so writeString always receives a non-null
        // string and null and empty arguments are sent alike.
        w.writeString(ns, name, text.isNull() ? QLatin1String("") : text);
    };
}

template <typename T>
Param objectParam(const QString &name, const T *v)
{
    // Only the pointer is captured, so the pointed-to object must outlive the call; the proxy
    // methods invoke the Param inside the same call, while their argument is still alive.
    return [name, v](SoapWriter &w, const QString &ns) { writeObject(w, ns, name, v); };
}

class Proxy final : public IMTOMServiceManager {
public:
    Proxy(std::unique_ptr<brisel::soap::HttpSoapClient> owned, brisel::soap::HttpSoapClient *client)
        : m_channel(kInterface, std::move(owned), client)
    {
    }

    void Send(const TSOAPHeader &header) override { m_channel.addHeader(header); }

    // A null argument is sent as a nil _infoFile element through writeObject.
    std::unique_ptr<T_SALIDA2> CreateTemplateOnProvider(const T_FILE_DATABASE2 *p) override
    {
        return salida(u"CreateTemplateOnProvider", {objectParam(QStringLiteral("_infoFile"), p)});
    }
    std::unique_ptr<T_SALIDA2> CreateSecureTemplateSelvane() override { return salida(u"CreateSecureTemplateSelvane"); }
    std::unique_ptr<T_SALIDA2> TaskAfterSignOnProvider() override { return salida(u"TaskAfterSignOnProvider"); }
    std::unique_ptr<T_SALIDA2> IsSignatureActive() override { return salida(u"IsSignatureActive"); }
    std::unique_ptr<T_SALIDA2> GetSignerFromWebServer() override { return salida(u"GetSignerFromWebServer"); }
    std::unique_ptr<T_SALIDA2> GetSecureDocumentSelvane(const QByteArray &b) override
    {
        return salida(u"GetSecureDocumentSelvane", {bytesParam(QStringLiteral("P_ObjectFileSOAP"), b)});
    }
    void GetSecureDocumentFromProvider(ObjectFileMTOM &p) override { document(u"GetSecureDocumentFromProvider", p); }
    std::unique_ptr<T_SALIDA2> GetTokenSignFromProvider(const T_INFO_SIGNER2 *p) override
    {
        return salida(u"GetTokenSignFromProvider", {objectParam(QStringLiteral("P_INFO_SIGNER"), p)});
    }
    void ElectronicSignBinaryOnProvider(SignFileMTOM &p) override { document(u"ElectronicSignBinaryOnProvider", p); }
    void StampBinaryOnProvider(ObjectFileMTOM &p) override { document(u"StampBinaryOnProvider", p); }
    void SignDigitalBinaryOnProvider(ObjectFileMTOM &p) override { document(u"SignDigitalBinaryOnProvider", p); }
    void LoadFileOnNativeStorage(ObjectFileMTOM &p) override { document(u"LoadFileOnNativeStorage", p); }
    std::unique_ptr<T_SALIDA2> LoadFileOnNativeStorageSelvane(const QByteArray &b) override
    {
        return salida(u"LoadFileOnNativeStorageSelvane", {bytesParam(QStringLiteral("P_ObjectFileSOAP"), b)});
    }
    std::unique_ptr<T_SALIDA2> MigrateFileOnNativeStorage(const QByteArray &b) override
    {
        return salida(u"MigrateFileOnNativeStorage", {bytesParam(QStringLiteral("P_ObjectFileSOAP"), b)});
    }
    std::unique_ptr<T_SALIDA2> CopyFileOnNativeStorage(const T_KEY_COPY_ATACHMENT2 *p) override
    {
        return salida(u"CopyFileOnNativeStorage", {objectParam(QStringLiteral("P_KEY_COPY"), p)});
    }
    std::unique_ptr<T_SALIDA2> ViewListOfAttachments() override { return salida(u"ViewListOfAttachments"); }
    QByteArray GetFileFromNativeStorage() override { return bytes(u"GetFileFromNativeStorage"); }
    std::unique_ptr<T_SALIDA2> DropFileOnNativeStorage() override { return salida(u"DropFileOnNativeStorage"); }
    std::unique_ptr<T_SALIDA2> DropAllFilesOnNativeStorage() override { return salida(u"DropAllFilesOnNativeStorage"); }
    std::unique_ptr<T_SALIDA2> CreateItemsAppSettings() override { return salida(u"CreateItemsAppSettings"); }
    std::unique_ptr<T_SALIDA2> SetDBConnectionAppSettings(const QString &conn, const QString &provider) override
    {
        return salida(u"SetDBConnectionAppSettings",
                      {stringParam(QStringLiteral("CONN"), conn), stringParam(QStringLiteral("PROVIDER"), provider)});
    }
    std::unique_ptr<T_SALIDA2> SetImpersonationAppSettings(const QString &user, const QString &password,
                                                           const QString &domain) override
    {
        // The password is handed to the channel through addSecret before the request that carries
        // it is built.
        m_channel.addSecret(password);
        return salida(u"SetImpersonationAppSettings",
                      {stringParam(QStringLiteral("USER"), user), stringParam(QStringLiteral("PASSWORD"), password),
                       stringParam(QStringLiteral("DOMAIN"), domain)});
    }
    std::unique_ptr<T_SALIDA2> IsServiceOnline() override { return salida(u"IsServiceOnline"); }
    std::unique_ptr<T_SALIDA2> VerifyConfigurationSettings() override { return salida(u"VerifyConfigurationSettings"); }
    void LoadFileInServer(ObjectFileSOAP &p) override { document(u"LoadFileInServer", p); }
    QByteArray GetFileUploadFromDataBase() override { return bytes(u"GetFileUploadFromDataBase"); }
    std::unique_ptr<T_SALIDA2> DeleteFileOnDataBase() override { return salida(u"DeleteFileOnDataBase"); }
    std::unique_ptr<T_SALIDA2> DeleteAllFileOnDataBase() override { return salida(u"DeleteAllFileOnDataBase"); }
    std::unique_ptr<T_SALIDA2> GetFileNameFromDataBase() override { return salida(u"GetFileNameFromDataBase"); }
    std::unique_ptr<T_SALIDA2> GetFileNameFromGuidW(const T_KEY_HEADER_ATACHMENT2 *p) override
    {
        return salida(u"GetFileNameFromGuidW", {objectParam(QStringLiteral("P_KEY_FILE"), p)});
    }
    std::unique_ptr<T_SALIDA2> GetFileNameFromDataBaseW(const T_KEY_FILE2 *p) override
    {
        return salida(u"GetFileNameFromDataBaseW", {objectParam(QStringLiteral("P_KEY_FILE"), p)});
    }
    QByteArray GetFileUploadFromDataBaseW(const T_KEY_FILE2 *p) override
    {
        return bytes(u"GetFileUploadFromDataBaseW", {objectParam(QStringLiteral("P_KEY_FILE"), p)});
    }
    std::unique_ptr<T_SALIDA2> DeleteFileOnDataBaseW(const T_KEY_FILE2 *p) override
    {
        return salida(u"DeleteFileOnDataBaseW", {objectParam(QStringLiteral("P_KEY_FILE"), p)});
    }
    std::unique_ptr<T_SALIDA2> DropFileFromStorageGUID(const T_KEY_HEADER_ATACHMENT2 *p) override
    {
        return salida(u"DropFileFromStorageGUID", {objectParam(QStringLiteral("P_KEY_FILE"), p)});
    }
    std::unique_ptr<T_SALIDA2> DropFileOnNativeStorageW(const T_KEY_DETAIL_ATACHMENT2 *p) override
    {
        return salida(u"DropFileOnNativeStorageW", {objectParam(QStringLiteral("P_KEY_FILE"), p)});
    }
    std::unique_ptr<T_SALIDA2> DropAllFilesOnNativeStorageW(const T_KEY_DETAIL_ATACHMENT2 *p) override
    {
        return salida(u"DropAllFilesOnNativeStorageW", {objectParam(QStringLiteral("P_KEY_FILE"), p)});
    }
    QByteArray GetFileFromNativeStorageW(const T_KEY_DETAIL_ATACHMENT2 *p) override
    {
        return bytes(u"GetFileFromNativeStorageW", {objectParam(QStringLiteral("P_KEY_FILE"), p)});
    }
    QByteArray GetFileFromStorageGUID(const T_KEY_HEADER_ATACHMENT2 *p) override
    {
        return bytes(u"GetFileFromStorageGUID", {objectParam(QStringLiteral("P_KEY_FILE"), p)});
    }
    std::unique_ptr<T_SALIDA2> ViewListOfAttachmentsW(const T_KEY_HEADER_ATACHMENT2 *p) override
    {
        return salida(u"ViewListOfAttachmentsW", {objectParam(QStringLiteral("P_KEY_FILE"), p)});
    }
    std::unique_ptr<T_SALIDA2> Version() override { return salida(u"Version"); }

private:
    // Besides the interface and data-contract prefixes, the xop prefix is declared for elements
    // that refer to MTOM parts.
    static QList<QPair<QString, QString>> namespaces()
    {
        return {{QStringLiteral("tns"), tns()},
                {QStringLiteral("dc"), dcns()},
                {QStringLiteral("xop"), QString::fromLatin1(brisel::soap::kXopNamespace)}};
    }

    // A wrapped operation: the request element named after the operation holds the parameters; the
    // answer "<operation>Response" holds "<operation>Result".
    SoapNode wrapped(const QString &op, const QList<Param> &params)
    {
        const QString ns = tns();
        // The answer must arrive in "<op>Response". The Params are written in list order, which is
        // the parameter order of the operation.
        return m_channel.call(op, op + QStringLiteral("Response"), namespaces(), [&](SoapWriter &w) {
            w.startElement(ns, op);
            for (const Param &p : params)
                p(w, ns);
            w.endElement();
        });
    }

    // A missing or nil "<op>Result" gives null; otherwise it is read into a new T_SALIDA2.
    std::unique_ptr<T_SALIDA2> salida(QStringView operation, const QList<Param> &params = {})
    {
        const QString op = operation.toString();
        const SoapNode body = wrapped(op, params);
        const SoapNode *result = body.child(op + QStringLiteral("Result"));
        if (!result || result->nil)
            return nullptr;
        auto out = std::make_unique<T_SALIDA2>();
        readMembers(*result, *out);
        return out;
    }

    // Unlike salida, a missing result raises the shared no-result message instead of returning
    // empty bytes.
    QByteArray bytes(QStringView operation, const QList<Param> &params = {})
    {
        const QString op = operation.toString();
        const SoapNode body = wrapped(op, params);
        const SoapNode *result = body.child(op + QStringLiteral("Result"));
        if (!result)
            throw brisel::Exception(brisel::docsvc::noResultText());
        return brisel::docsvc::readBase64(*result);
    }

    // A document-style operation: the wrapper message is the body's element, sent and read back.
    template <typename W>
    void document(QStringView operation, W &message)
    {
        // The request element and the expected answer element both carry the wrapper's name, such
        // as ObjectFileMTOM.
        const QString op = operation.toString();
        const QString ns = tns();
        const QString wrapper = wrapperName(message);
        // The writer fills `parts` while the envelope is built, before the channel reads them.
        QList<brisel::soap::XopPart> parts;
        // parts is passed to the call after the writer lambda, so the channel sees the attachments
        // that writeWrapper appended.
        const SoapNode body = m_channel.call(op, wrapper, namespaces(), [&](SoapWriter &w) {
            w.startElement(ns, wrapper);
            writeWrapper(w, ns, message, parts);
            w.endElement();
        }, parts);
        // The answer is read into a fresh message and moved over the caller's, so every member the
        // answer lacks ends up unspecified and the sent attachment is dropped.
        W answer;
        readWrapper(body, answer);
        message = std::move(answer);
    }

    // The wrapper's element name is chosen by overload on the static type of the message.
    static QString wrapperName(const SignFileMTOM &) { return QStringLiteral("SignFileMTOM"); }
    static QString wrapperName(const ObjectFileMTOM &) { return QStringLiteral("ObjectFileMTOM"); }
    static QString wrapperName(const ObjectFileSOAP &) { return QStringLiteral("ObjectFileSOAP"); }

    ServiceChannel m_channel;
};

// Registration when the library loads, once per process.
struct Registrar {
    // A namespace-scope object whose constructor registers the interface and classes during static
    // initialization.
    Registrar() { RegisterIMTOMServiceManager(); }
} g_registrar;

} // namespace

QString interfaceNamespace()
{
    return QStringLiteral("Talvenor.MTOM.Documentation");
}

QString dataContractNamespace()
{
    return QStringLiteral("http://schemas.datacontract.org/2004/07/MTOMServiceManager");
}

QString defaultHost()
{
    return g_defaultHost;
}

void setDefaultHost(const QString &host)
{
    // Trimmed; a blank host falls back to "localhost".
    g_defaultHost = host.trimmed().isEmpty() ? QStringLiteral("localhost") : host.trimmed();
}

QString defaultEndpoint(bool useWSDL)
{
    return QStringLiteral("http://%1/MTOMServiceManager/SMTOMServiceManager.svc%2")
        .arg(g_defaultHost, useWSDL ? QStringLiteral("?singleWsdl") : QString());
}

QString T_OPTIONSName(T_OPTIONS value)
{
    switch (value) {
    case T_OPTIONS::SaveAll: return QStringLiteral("SaveAll");
    case T_OPTIONS::SaveToData: return QStringLiteral("SaveToData");
    case T_OPTIONS::SaveToDataFile: return QStringLiteral("SaveToDataFile");
    case T_OPTIONS::SaveToDataService: return QStringLiteral("SaveToDataService");
    case T_OPTIONS::SaveToFile: return QStringLiteral("SaveToFile");
    case T_OPTIONS::SaveToFileService: return QStringLiteral("SaveToFileService");
    case T_OPTIONS::SaveToService: return QStringLiteral("SaveToService");
    }
    // A value outside the listed enumerators is written as "SaveAll".
    return QStringLiteral("SaveAll");
}

void WrapperObjectFile::setObjectFile(const QByteArray &v)
{
    FObjectFile = v;
    FObjectFile_Specified = true;
}

// Takes ownership of the attachment and copies its data into the plain byte member, so
// ObjectFile() returns the same bytes. A null attachment clears the attachment but keeps any
// earlier bytes and flag.
void WrapperObjectFile::setObjectFileAttachment(std::unique_ptr<TSOAPAttachmentMTOM> attachment)
{
    FAttachment = std::move(attachment);
    if (FAttachment) {
        FObjectFile = FAttachment->Data();
        FObjectFile_Specified = true;
    }
}

void RegisterIMTOMServiceManager(bool withClientHeaders)
{
    auto &reg = InvocationRegistry::instance();
    const QString ns = interfaceNamespace();
    const QString dc = dataContractNamespace();
    // The interface is registered with UTF-8 and a SOAP action of namespace, interface name and an
    // %operationName% placeholder.
    reg.registerInterface({kInterface, ns, QStringLiteral("utf-8"), ns + QStringLiteral("/IMTOMServiceManager/%operationName%"),
                           true, true});
    // The three wrapper messages are registered in the interface namespace rather than the
    // data-contract one.
    for (const char *w : {"SignFileMTOM", "ObjectFileMTOM", "ObjectFileSOAP"})
        reg.registerType(key(w), ns, QLatin1String(w), true);
    // Each data-contract class is registered twice, with and without the "2" suffix, under the
    // same XML name. For example, T_SALIDA gives the keys SMTOMServiceManager.T_SALIDA2 and
    // SMTOMServiceManager.T_SALIDA, both mapping to T_SALIDA.
    for (const char *t : {"T_SALIDA", "T_FILE_DATABASE", "T_INFO_FILE", "T_INFO_SIGNER", "T_KEY_FILE",
                          "T_KEY_COPY_ATACHMENT", "T_KEY_HEADER_ATACHMENT", "T_KEY_DETAIL_ATACHMENT"}) {
        const QString xml = QLatin1String(t);
        reg.registerType(key(t) + QLatin1Char('2'), dc, xml);
        reg.registerType(key(t), dc, xml);
    }
    // This mapping makes fileElement() return "FILE" for writing and reading.
    reg.registerExternalName(key("T_FILE_DATABASE2"), QStringLiteral("FILE_"), QStringLiteral("FILE"));
    reg.registerType(key("T_OPTIONS"), dc, QStringLiteral("T_OPTIONS"));
    // Only when asked are the two header classes of the client library mapped to the same XML
    // names as the attachment key classes.
    if (withClientHeaders) {
        // The client objects' header classes take the XML names of the element classes of the groups.
        reg.registerType(QStringLiteral("MTOMClientLibrary.T_KEY_HEADER_ATACHMENT"), dc, QStringLiteral("T_KEY_HEADER_ATACHMENT"));
        reg.registerType(QStringLiteral("MTOMClientLibrary.T_KEY_DETAIL_ATACHMENT"), dc, QStringLiteral("T_KEY_DETAIL_ATACHMENT"));
    }
}

std::shared_ptr<IMTOMServiceManager> GetIMTOMServiceManager(bool UseWSDL, const QString &Addr,
                                                            brisel::soap::HttpSoapClient *HTTPRIO)
{
    std::unique_ptr<brisel::soap::HttpSoapClient> owned;
    // prepareClient is given the default endpoint and the service and port names. It returns the
    // client to call through and may hand over an owned one, which the Proxy keeps alive.
    brisel::soap::HttpSoapClient *client = brisel::docsvc::prepareClient(
        UseWSDL, Addr,
        {defaultEndpoint(UseWSDL), QStringLiteral("SMTOMServiceManager"), QStringLiteral("BasicHttpBinding_IMTOMServiceManager")},
        HTTPRIO, owned);
    return std::make_shared<Proxy>(std::move(owned), client);
}

} // namespace SMTOMServiceManager
