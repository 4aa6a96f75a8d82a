#pragma once
// The integration web service of the suite, which relays documents to outside document-management
// systems: its SOAP interface `IHTTPRIOServiceManager`, its result classes, their registration and
// `GetIHTTPRIOServiceManager`. Keys travel in SOAP headers (IntegrationClientLibrary.h). The result
// classes live in this service's own data-contract namespace, apart from the storage service's.
#include "components/documents/SOAPHeaders.h"
#include "components/documents/SoapRemotable.h"

#include <QByteArray>
#include <QString>
#include <memory>

namespace brisel::soap {
class HttpSoapClient;
}

namespace SHTTPRIOServiceManager {

QString interfaceNamespace();
QString dataContractNamespace();
/// Host of the local default endpoint (a setting; "localhost" unless changed).
QString defaultHost();
void setDefaultHost(const QString &host);
inline constexpr int kDefaultPort = 52057;
/// The address used when none is given: the default host, port 52057, "/SHTTPRIOServiceManager.svc"
/// and "?wsdl" with the service description.
QString defaultEndpoint(bool useWSDL);

/// Registers the interface and its result classes (once when the library loads; the client objects'
/// RegisterInterfaceService again).
void RegisterIHTTPRIOServiceManager();

class T_SALIDA2 : public brisel::docsvc::ServiceResult {
};
class T_SALIDA : public T_SALIDA2 {
};

/// The service's operations. Failures raise brisel::Exception as the storage interface's do; a result
/// that is missing or nil comes back null; a missing byte-array or integer result raises.
class IHTTPRIOServiceManager : public ISOAPHeaders {
public:
    virtual std::unique_ptr<T_SALIDA2> DeleteFileByKey() = 0;
    virtual std::unique_ptr<T_SALIDA2> GetFileNameByKey() = 0;
    virtual QByteArray GetFileUploadByKey() = 0;
    virtual std::unique_ptr<T_SALIDA2> LoadInSGDServerWithSerial(const QByteArray &P_ObjectFileSOAP) = 0;
    virtual std::unique_ptr<T_SALIDA2> LoadInIntegrationServer(const QByteArray &P_ObjectFileSOAP) = 0;
    virtual std::unique_ptr<T_SALIDA2> GetInfoSerialToUploadFile() = 0;
    virtual int GetInterfaceInstalledOnServer() = 0;
    virtual std::unique_ptr<T_SALIDA2> GetURLDocumentViewerOnServer() = 0;
    virtual std::unique_ptr<T_SALIDA2> IsServiceOnline() = 0;
    virtual std::unique_ptr<T_SALIDA2> ViewListSerialsBySerie() = 0;
    virtual std::unique_ptr<T_SALIDA2> ViewListSerialsByDependency() = 0;
    virtual std::unique_ptr<T_SALIDA2> GetInfoDocumentBySerie() = 0;
    virtual std::unique_ptr<T_SALIDA2> GetInfoExpedienteBySerie() = 0;
};

/// A proxy of the service; as GetIMTOMServiceManager, with the service "SHTTPRIOServiceManager" and the
/// port "BasicHttpBinding_IHTTPRIOServiceManager".
std::shared_ptr<IHTTPRIOServiceManager> GetIHTTPRIOServiceManager(bool UseWSDL = false, const QString &Addr = {},
                                                                  brisel::soap::HttpSoapClient *HTTPRIO = nullptr);

} // namespace SHTTPRIOServiceManager
