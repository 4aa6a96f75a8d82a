/*
 * Builds the SOAP header fields of each key type and wraps every remote call the integration
 * client objects make. Each key's headerFields turns its members into name/value pairs: integers
 * as decimal text, doubles through floatText and strings as given. callResult and callBytes get a
 * service proxy for the url, send the header when one is given and run the call through
 * guardedCall, turning a reported failure into a failed T_SALIDA2 or an empty byte array. The
 * client objects own their key headers and pass them to these wrappers; the THTTPrioCustomObject
 * family also copies each result into FSALIDA through keep.
 */
#include "components/documents/IntegrationClientLibrary.h"

#include "components/documents/DocumentServiceChannel_p.h"

using brisel::docsvc::floatText;
using brisel::docsvc::SoapHeaderField;
using SHTTPRIOServiceManager::T_SALIDA2;

namespace {

// Integer members become decimal text, e.g. EMPRESA 12 gives the pair ("EMPRESA", "12").
SoapHeaderField i(const char *name, qint64 v)
{
    return {QLatin1String(name), QString::number(v)};
}

// Double members all take floatText's form, so every double field in these headers is written the
// same way.
SoapHeaderField f(const char *name, double v)
{
    return {QLatin1String(name), floatText(v)};
}

SoapHeaderField s(const char *name, const QString &v)
{
    return {QLatin1String(name), v};
}

} // namespace

QList<SoapHeaderField> T_KEY_HEADER::headerFields() const
{
    // The password field is built apart so it can be flagged secret before it joins the list; the
    // other fields keep the flag's default.
    SoapHeaderField password = s("PASSWORD", PASSWORD);
    password.secret = true;
    return {i("EMPRESA", EMPRESA), i("EMPLEADO", EMPLEADO), i("REGISTRO", REGISTRO), s("PROGRAMA", PROGRAMA),
            i("TIPOLOGIA", TIPOLOGIA), i("PID", PID), s("USUARIO", USUARIO), password};
}

QList<SoapHeaderField> T_KEY_Quarnelle::headerFields() const
{
    // Here USUARIO is sent as a double through f, while most other keys send USUARIO as a string.
    return {i("EMPRESA", Empresa), i("SECUENCIA", Secuencia), i("PLANTILLA", Plantilla), i("DOCUMENTO", Documento),
            i("SUBSERIE", SubSerie), i("SERIE", Serie),       f("USUARIO", Usuario),     i("TIPO", Tipo)};
}

QList<SoapHeaderField> T_KEY_DocuWare::headerFields() const
{
    return {i("EMPRESA", Empresa), s("USUARIO", Usuario), f("DOCUMENTO", Documento), s("GUID", GUID),
            i("FLUJO", Flujo),     s("NOMBRE", Nombre),   i("TIPO", Tipo)};
}

QList<SoapHeaderField> T_KEY_ORFEO::headerFields() const
{
    // Two name fields go out: NOMBRE carries FileName and ENOMBRE carries Nombre; DOCUMENTO
    // carries Identificacion.
    return {i("EMPRESA", Empresa),
            s("USUARIO", Usuario),
            f("DOCUMENTO", Identificacion),
            s("GUID", GUID),
            i("FLUJO", Flujo),
            s("NOMBRE", FileName),
            i("TIPO", Tipo),
            i("DEPENDENCIA", Dependencia),
            i("SERIE", Serie),
            i("SUBSERIE", SubSerie),
            i("CONTINENTE", Continente),
            i("PAIS", Pais),
            i("DEPARTAMENTO", Departamento),
            i("MUNICIPIO", Municipio),
            s("DIRECCION", Direccion),
            s("TELEFONO", Telefono),
            s("MAIL", Mail),
            s("APELLIDO", Apellido),
            i("TIPORADICADO", TipoRadicado),
            s("ENOMBRE", Nombre),
            s("ASUNTO", Asunto),
            f("RESPONSABLE", Responsable),
            f("RADICADO", Radicado),
            s("CUENTA", Cuenta)};
}

QList<SoapHeaderField> T_KEY_SEARCH_ORFEO::headerFields() const
{
    return {f("RADICADO", Radicado), s("EXPEDIENTE", Expediente), s("IDENTIFICADOR", Identificador)};
}

QList<SoapHeaderField> T_ORFEO_SERIAL::headerFields() const
{
    // Unlike the key header, IDENTIFICACION is the double and RADICADO is sent as a string.
    return {s("RADICADO", Radicado), s("EXPEDIENTE", Expediente), f("IDENTIFICACION", Identificacion),
            s("USUARIO", Usuario),   i("EMPRESA", Empresa),       i("TIPO", Tipo),
            i("FLUJO", Flujo),       s("GUID", Guid),             s("NOMBRE", FileName),
            s("ASUNTO", Asunto)};
}

QList<SoapHeaderField> T_SEARCH_SERIAL_ORFEO::headerFields() const
{
    // The Fin member goes out under the name FINAL.
    return {i("TIPORADICADO", TipoRadicado), i("TIPO", Tipo),         s("INICIO", Inicio), s("FINAL", Fin),
            i("DEPENDENCIA", Dependencia),   i("SUBSERIE", SubSerie), i("SERIE", Serie)};
}

QList<SoapHeaderField> T_KEY_VELKO::headerFields() const
{
    // Vencimiento goes as plain text, so its format is whatever the member holds.
    return {i("EMPRESA", Empresa),           s("USUARIO", Usuario), f("DOCUMENTO", Identificacion),
            s("GUID", GUID),                 i("FLUJO", Flujo),     s("NOMBRE", FileName),
            i("TIPO", Tipo),                 i("DEPARTAMENTO", Departamento),
            i("SERIE", Serie),               i("SUBSERIE", SubSerie),
            s("APELLIDO", Apellido),         s("ENOMBRE", Nombre),  s("VENCIMIENTO", Vencimiento)};
}

QList<SoapHeaderField> T_KEY_SEARCH_VELKO::headerFields() const
{
    return {f("DOCUMENTO", Documento), s("NOMBRE", FileName), i("DEPARTAMENTO", Departamento), i("SERIE", Serie),
            i("SUBSERIE", SubSerie)};
}

QList<SoapHeaderField> T_KEY_MIRAVELTON::headerFields() const
{
    // TIPO is a string here, while the integer IdTipo goes under IDTIPO.
    return {i("EMPRESA", Empresa),         f("DOCUMENTO", Identificacion), s("USUARIO", Usuario),
            i("FLUJO", Flujo),             i("IDTIPO", IdTipo),            s("TIPO", Tipo),
            s("NOMBRE", FileName),         s("CODIGO", Codigo),            s("GUID", GUID),
            s("TRANSACTION", Transaction), s("CONTAINER", Container),      s("NEGOCIO", Negocio),
            s("EVENTO", Evento),           s("DOCNAME", DocName),          i("DOCTYPE", DocType),
            s("COLABORADOR", Colaborador)};
}

QList<SoapHeaderField> T_KEY_TOLM::headerFields() const
{
    // Modulo goes under MODULE and FileName under DOCNAME.
    return {i("EMPRESA", Empresa),    f("DOCUMENTO", Identificacion), s("GUID", GUID), s("PERSONA", Persona),
            s("MODULE", Modulo),      s("DOCTYPE", DocType),          s("DOCNAME", FileName)};
}

// ---------------------------------------------------------------------------------------------

TIntegrationClientCustomObject::TIntegrationClientCustomObject(QObject *parent)
    : QObject(parent)
{
}

TIntegrationClientCustomObject::~TIntegrationClientCustomObject() = default;

// Delegates to the channel's whole-file writer; subclasses forward here unchanged.
void TIntegrationClientCustomObject::ByteArrayToFile(const QByteArray &bytes, const QString &fileName)
{
    brisel::docsvc::writeWholeFile(bytes, fileName);
}

// Reads the whole file through the channel helper.
QByteArray TIntegrationClientCustomObject::FileToByteArray(const QString &fileName)
{
    return brisel::docsvc::readWholeFile(fileName);
}

// Runs one call on a fresh service proxy and always returns a T_SALIDA2: the copied answer, or a
// failure carrying guardedCall's error text.
T_SALIDA2 TIntegrationClientCustomObject::callResult(const QString &url, const TSOAPHeader *header,
                                                     const std::function<std::unique_ptr<Result>(Service &)> &call)
{
    T_SALIDA2 result;
    QString error;
    const bool ok = brisel::docsvc::guardedCall(error, [&] {
        // A new proxy is requested for each call, so nothing is kept between calls.
        const auto service = SHTTPRIOServiceManager::GetIHTTPRIOServiceManager(false, url, nullptr);
        // The header is optional: IsServiceOnline and GetURLDocumentViewerOnServer pass none.
        if (header)
            service->Send(*header);
        const std::unique_ptr<T_SALIDA2> answer = call(*service);
        // An answer without CODIGO_SALIDA counts as no result; throwing here sends it down the
        // same failure path as a transport error.
        if (!answer || !answer->CODIGO_SALIDA_Specified())
            throw brisel::Exception(brisel::docsvc::noResultText());
        // Copied into the local result because the answer is freed when the lambda ends.
        result.assignFrom(*answer);
    });
    // Example: a missing answer yields noResultText() as the failure of the returned result.
    if (!ok)
        result.setFailure(error);
    return result;
}

// Like callResult but for calls returning raw bytes; the error text is written only when `error`
// is given.
QByteArray TIntegrationClientCustomObject::callBytes(const QString &url, const TSOAPHeader *header,
                                                     const std::function<QByteArray(Service &)> &call, QString *error)
{
    QByteArray bytes;
    QString text;
    const bool ok = brisel::docsvc::guardedCall(text, [&] {
        const auto service = SHTTPRIOServiceManager::GetIHTTPRIOServiceManager(false, url, nullptr);
        if (header)
            service->Send(*header);
        bytes = call(*service);
    });
    if (!ok) {
        // Cleared so a failed call always returns an empty array, whatever was assigned before the
        // failure.
        bytes.clear();
        if (error)
            *error = text;
    }
    return bytes;
}

// ---------------------------------------------------------------------------------------------

THTTPrioClientObject::THTTPrioClientObject(QObject *parent)
    : TIntegrationClientCustomObject(parent)
    , FKEY(std::make_unique<T_KEY_HEADER>())
    , FSALIDA(std::make_unique<SHTTPRIOServiceManager::T_SALIDA>())
{
}

THTTPrioClientObject::~THTTPrioClientObject() = default;

void THTTPrioClientObject::ByteArrayToFile(const QByteArray &bytes, const QString &fileName)
{
    TIntegrationClientCustomObject::ByteArrayToFile(bytes, fileName);
}

QByteArray THTTPrioClientObject::FileToByteArray(const QString &fileName)
{
    return TIntegrationClientCustomObject::FileToByteArray(fileName);
}

void THTTPrioClientObject::RegisterInterfaceService()
{
    // Only this service's own classes: registering the storage results under this namespace would
    // change how the storage client objects write and read theirs.
    SHTTPRIOServiceManager::RegisterIHTTPRIOServiceManager();
}

T_SALIDA2 THTTPrioClientObject::DeleteFileByKey(const QString &url)
{
    return callResult(url, FKEY.get(), [](Service &s) { return s.DeleteFileByKey(); });
}

// An empty name stands for both failure and no name: a nonzero CODIGO_SALIDA or a null
// DESCRIPCION_SALIDA gives "". With CODIGO_SALIDA 0 and DESCRIPCION_SALIDA "a.pdf" the result is
// "a.pdf".
QString THTTPrioClientObject::GetFileNameByKey(const QString &url)
{
    const T_SALIDA2 r = callResult(url, FKEY.get(), [](Service &s) { return s.GetFileNameByKey(); });
    if (r.CODIGO_SALIDA() != 0)
        return QLatin1String("");
    return r.DESCRIPCION_SALIDA().isNull() ? QLatin1String("") : r.DESCRIPCION_SALIDA();
}

QByteArray THTTPrioClientObject::GetFileUploadByKey(const QString &url)
{
    // Passes no error holder, so a failure is seen only as an empty array.
    return callBytes(url, FKEY.get(), [](Service &s) { return s.GetFileUploadByKey(); }, nullptr);
}

// Returns an int, so it calls guardedCall directly; any failure gives -1 and the error text is
// dropped. The key header is always sent.
int THTTPrioClientObject::GetInterfaceInstalledOnServer(const QString &url)
{
    int value = -1;
    QString ignored;
    const bool ok = brisel::docsvc::guardedCall(ignored, [&] {
        const auto service = SHTTPRIOServiceManager::GetIHTTPRIOServiceManager(false, url, nullptr);
        service->Send(*FKEY);
        value = service->GetInterfaceInstalledOnServer();
    });
    return ok ? value : -1;
}

T_SALIDA2 THTTPrioClientObject::GetURLDocumentViewerOnServer(const QString &url)
{
    const T_SALIDA2 r = callResult(url, nullptr, [](Service &s) { return s.GetURLDocumentViewerOnServer(); });
    // The result is also kept in FSALIDA for later reading.
    FSALIDA->assignFrom(r);
    return r;
}

T_SALIDA2 THTTPrioClientObject::IsServiceOnline(const QString &url)
{
    // Sends no key header.
    return callResult(url, nullptr, [](Service &s) { return s.IsServiceOnline(); });
}

T_SALIDA2 THTTPrioClientObject::LoadInIntegrationServer(const QByteArray &bytes, const QString &url)
{
    return callResult(url, FKEY.get(), [&](Service &s) { return s.LoadInIntegrationServer(bytes); });
}

// The object is created without a parent, so the caller owns it.
THTTPrioClientObject *GetHTTPrioClientObject()
{
    return new THTTPrioClientObject();
}

// ---------------------------------------------------------------------------------------------

THTTPrioCustomObject::THTTPrioCustomObject(QObject *parent)
    : TIntegrationClientCustomObject(parent)
    , FSALIDA(std::make_unique<SHTTPRIOServiceManager::T_SALIDA>())
{
}

THTTPrioCustomObject::~THTTPrioCustomObject() = default;

void THTTPrioCustomObject::ByteArrayToFile(const QByteArray &bytes, const QString &fileName)
{
    TIntegrationClientCustomObject::ByteArrayToFile(bytes, fileName);
}

QByteArray THTTPrioCustomObject::FileToByteArray(const QString &fileName)
{
    return TIntegrationClientCustomObject::FileToByteArray(fileName);
}

void THTTPrioCustomObject::RegisterInterfaceService()
{
    SHTTPRIOServiceManager::RegisterIHTTPRIOServiceManager();
}

// Every call of the derived clients goes through here, so FSALIDA always holds the latest result,
// failed or not.
T_SALIDA2 THTTPrioCustomObject::keep(const QString &url, const TSOAPHeader *header,
                                     const std::function<std::unique_ptr<Result>(Service &)> &call)
{
    const T_SALIDA2 r = callResult(url, header, call);
    FSALIDA->assignFrom(r);
    return r;
}

TMTOMQrnClientObject::TMTOMQrnClientObject(QObject *parent)
    : THTTPrioCustomObject(parent)
    , FKEY(std::make_unique<T_KEY_Quarnelle>())
{
}

TMTOMQrnClientObject::~TMTOMQrnClientObject() = default;

T_SALIDA2 TMTOMQrnClientObject::LoadInIntegrationServer(const QByteArray &bytes, const QString &url)
{
    // Sends the T_KEY_Quarnelle header with the file bytes.
    return keep(url, FKEY.get(), [&](Service &s) { return s.LoadInIntegrationServer(bytes); });
}

THTTPrioDocuWareClientObject::THTTPrioDocuWareClientObject(QObject *parent)
    : THTTPrioCustomObject(parent)
    , FKEY(std::make_unique<T_KEY_DocuWare>())
{
}

THTTPrioDocuWareClientObject::~THTTPrioDocuWareClientObject() = default;

T_SALIDA2 THTTPrioDocuWareClientObject::LoadInIntegrationServer(const QByteArray &bytes, const QString &url)
{
    // Sends the T_KEY_DocuWare header with the file bytes.
    return keep(url, FKEY.get(), [&](Service &s) { return s.LoadInIntegrationServer(bytes); });
}

THTTPrioOrfeoClientObject::THTTPrioOrfeoClientObject(QObject *parent)
    : THTTPrioCustomObject(parent)
    , FKEY(std::make_unique<T_KEY_ORFEO>())
    , FSKEY(std::make_unique<T_KEY_SEARCH_ORFEO>())
    , FSERIAL(std::make_unique<T_ORFEO_SERIAL>())
{
}

THTTPrioOrfeoClientObject::~THTTPrioOrfeoClientObject() = default;

// The return carries only bytes, so a failure's text is set on SALIDA()'s result instead, and the
// bytes are empty.
QByteArray THTTPrioOrfeoClientObject::GetFileUploadByKey()
{
    QString error;
    // Uses the search key FSKEY, not FKEY.
    const QByteArray bytes = callBytes(URL(), FSKEY.get(), [](Service &s) { return s.GetFileUploadByKey(); }, &error);
    if (!error.isEmpty())
        SALIDA()->setFailure(error);
    return bytes;
}

T_SALIDA2 THTTPrioOrfeoClientObject::GetInfoSerialToUploadFile()
{
    // Sends FKEY and keeps the answer in FSALIDA.
    return keep(URL(), FKEY.get(), [](Service &s) { return s.GetInfoSerialToUploadFile(); });
}

T_SALIDA2 THTTPrioOrfeoClientObject::LoadInIntegrationServer(const QByteArray &bytes)
{
    return keep(URL(), FKEY.get(), [&](Service &s) { return s.LoadInIntegrationServer(bytes); });
}

T_SALIDA2 THTTPrioOrfeoClientObject::LoadInSGDServerWithSerial(const QByteArray &bytes)
{
    // Sends the FSERIAL header instead of FKEY; the other upload sends FKEY.
    return keep(URL(), FSERIAL.get(), [&](Service &s) { return s.LoadInSGDServerWithSerial(bytes); });
}

THTTPrioOrfeoBrowseObject::THTTPrioOrfeoBrowseObject(QObject *parent)
    : THTTPrioCustomObject(parent)
    , FKEY(std::make_unique<T_SEARCH_SERIAL_ORFEO>())
    , FSKEY(std::make_unique<T_KEY_SEARCH_ORFEO>())
{
}

THTTPrioOrfeoBrowseObject::~THTTPrioOrfeoBrowseObject() = default;

T_SALIDA2 THTTPrioOrfeoBrowseObject::GetInfoDocumentBySerie()
{
    // The two lookups by serie send the FSKEY search key.
    return keep(URL(), FSKEY.get(), [](Service &s) { return s.GetInfoDocumentBySerie(); });
}

T_SALIDA2 THTTPrioOrfeoBrowseObject::GetInfoExpedienteBySerie()
{
    return keep(URL(), FSKEY.get(), [](Service &s) { return s.GetInfoExpedienteBySerie(); });
}

T_SALIDA2 THTTPrioOrfeoBrowseObject::ViewListSerialsByDependency()
{
    // The two serial listings send the FKEY search header, T_SEARCH_SERIAL_ORFEO.
    return keep(URL(), FKEY.get(), [](Service &s) { return s.ViewListSerialsByDependency(); });
}

T_SALIDA2 THTTPrioOrfeoBrowseObject::ViewListSerialsBySerie()
{
    return keep(URL(), FKEY.get(), [](Service &s) { return s.ViewListSerialsBySerie(); });
}
