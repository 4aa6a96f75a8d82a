#pragma once
// The storage and signature web service of the suite: its SOAP interface `IMTOMServiceManager`, the
// message classes, their registration with the invocation registry and `GetIMTOMServiceManager`, which
// gives a proxy bound to an address. Keys of the operations without parameters travel in SOAP headers
// (see MTOMClientLibrary.h). Every property is optional: only the properties set are written, in the
// order the service's data contracts give (it drops members out of order). Byte arrays travel as
// base64 in the body, unless a wrapper message is given an MTOM attachment for its ObjectFile.
#include "components/documents/SOAPAttachmentMTOM.h"
#include "components/documents/SOAPHeaders.h"
#include "components/documents/SoapRemotable.h"

#include <QByteArray>
#include <QString>
#include <memory>

namespace brisel::soap {
class HttpSoapClient;
}

namespace SMTOMServiceManager {

/// Namespace of the interface and of its wrapper messages.
QString interfaceNamespace();
/// Namespace of the data-contract types.
QString dataContractNamespace();
/// Host (and port, "host:port") of the local default endpoint (a setting; "localhost" unless changed).
QString defaultHost();
void setDefaultHost(const QString &host);
/// The address used when none is given: the default host, "/MTOMServiceManager/SMTOMServiceManager.svc"
/// and "?singleWsdl" with the service description.
QString defaultEndpoint(bool useWSDL);

/// Registers the interface and its classes with the invocation registry (done once when the library
/// loads; the storage client objects do it again with their header classes).
void RegisterIMTOMServiceManager(bool withClientHeaders = false);

/// Result of most operations.
class T_SALIDA2 : public brisel::docsvc::ServiceResult {
};
/// The element form, registered under the same XML name.
class T_SALIDA : public T_SALIDA2 {
};

/// A file kept in the database. `FILE_` is written as the element "FILE".
class T_FILE_DATABASE2 {
    BRISEL_SOAP_PROPERTY(int, EMPRESA)
    BRISEL_SOAP_PROPERTY(QString, FILE_)
    BRISEL_SOAP_PROPERTY(QString, GUID)
    BRISEL_SOAP_PROPERTY(QString, LLAVE)
    BRISEL_SOAP_PROPERTY(QString, PROGRAMA)
    BRISEL_SOAP_PROPERTY(QString, TABLA)
    BRISEL_SOAP_PROPERTY(int, Tipo)
public:
    virtual ~T_FILE_DATABASE2() = default;
};
class T_FILE_DATABASE : public T_FILE_DATABASE2 {
};

/// A document's description.
class T_INFO_FILE2 {
    BRISEL_SOAP_PROPERTY(int, CODIGO_EMPRESA)
    BRISEL_SOAP_PROPERTY(QString, CODIGO_MODULO)
    BRISEL_SOAP_PROPERTY(QString, CODIGO_PROGRAMA)
    BRISEL_SOAP_PROPERTY(QString, EXTENSION)
    BRISEL_SOAP_PROPERTY(QString, FECHA_DIGITALIZACION)
    BRISEL_SOAP_PROPERTY(QString, FECHA_PRODUCCION)
    BRISEL_SOAP_PROPERTY(qint64, IDENTIFICACION_EMPLEADO)
    BRISEL_SOAP_PROPERTY(QString, IP)
    BRISEL_SOAP_PROPERTY(QString, MAQUINA)
    BRISEL_SOAP_PROPERTY(QString, NOMBRE_ARCHIVO)
    BRISEL_SOAP_PROPERTY(QString, NOMBRE_PRESENTACION)
    BRISEL_SOAP_PROPERTY(int, NUMERO_FOLIOS)
    BRISEL_SOAP_PROPERTY(int, REGISTRO)
    BRISEL_SOAP_PROPERTY(int, TIPO_DOCUMENTO)
    BRISEL_SOAP_PROPERTY(QString, USUARIO)
public:
    virtual ~T_INFO_FILE2() = default;
};
class T_INFO_FILE : public T_INFO_FILE2 {
};

/// The person who signs.
class T_INFO_SIGNER2 {
    BRISEL_SOAP_PROPERTY(QString, apellidos)
    BRISEL_SOAP_PROPERTY(QString, celular)
    BRISEL_SOAP_PROPERTY(QString, correo)
    BRISEL_SOAP_PROPERTY(QString, nombredocumento)
    BRISEL_SOAP_PROPERTY(QString, nombres)
    BRISEL_SOAP_PROPERTY(QString, numeroDocumento)
    BRISEL_SOAP_PROPERTY(QString, otp)
    BRISEL_SOAP_PROPERTY(QString, tipoDocumento)
public:
    virtual ~T_INFO_SIGNER2() = default;
};
class T_INFO_SIGNER : public T_INFO_SIGNER2 {
};

class T_KEY_FILE2 {
    BRISEL_SOAP_PROPERTY(int, CODIGO_EMPLEADO)
    BRISEL_SOAP_PROPERTY(int, CODIGO_EMPRESA)
    BRISEL_SOAP_PROPERTY(QString, CODIGO_PROGRAMA)
    BRISEL_SOAP_PROPERTY(int, IDFLUJO)
    BRISEL_SOAP_PROPERTY(int, REGISTRO)
public:
    virtual ~T_KEY_FILE2() = default;
};
class T_KEY_FILE : public T_KEY_FILE2 {
};

class T_KEY_COPY_ATACHMENT2 {
    BRISEL_SOAP_PROPERTY(QString, ANEXO)
    BRISEL_SOAP_PROPERTY(int, EMPRESA)
    BRISEL_SOAP_PROPERTY(QString, PARENT)
public:
    virtual ~T_KEY_COPY_ATACHMENT2() = default;
};
class T_KEY_COPY_ATACHMENT : public T_KEY_COPY_ATACHMENT2 {
};

/// An attachment group.
class T_KEY_HEADER_ATACHMENT2 {
    BRISEL_SOAP_PROPERTY(int, EMPRESA)
    BRISEL_SOAP_PROPERTY(QString, GUID)
public:
    virtual ~T_KEY_HEADER_ATACHMENT2() = default;
};
class T_KEY_HEADER_ATACHMENT : public T_KEY_HEADER_ATACHMENT2 {
};

/// One attachment.
class T_KEY_DETAIL_ATACHMENT2 {
    BRISEL_SOAP_PROPERTY(int, DETAIL)
    BRISEL_SOAP_PROPERTY(int, EMPRESA)
    BRISEL_SOAP_PROPERTY(int, HEADER)
public:
    virtual ~T_KEY_DETAIL_ATACHMENT2() = default;
};
class T_KEY_DETAIL_ATACHMENT : public T_KEY_DETAIL_ATACHMENT2 {
};

/// Where a stored file goes; written by name.
enum class T_OPTIONS { SaveAll, SaveToData, SaveToDataFile, SaveToDataService, SaveToFile, SaveToFileService, SaveToService };
QString T_OPTIONSName(T_OPTIONS value);

/// The binary member of the wrapper messages: inline base64, or an MTOM attachment when one is set
/// (setting either marks the member specified). The wrapper owns its attachment.
class WrapperObjectFile {
public:
    QByteArray ObjectFile() const { return FObjectFile; }
    void setObjectFile(const QByteArray &v);
    bool ObjectFile_Specified() const { return FObjectFile_Specified; }
    /// The MTOM form of ObjectFile; null when the member travels inline.
    TSOAPAttachmentMTOM *ObjectFileAttachment() const { return FAttachment.get(); }
    void setObjectFileAttachment(std::unique_ptr<TSOAPAttachmentMTOM> attachment);

private:
    QByteArray FObjectFile;
    bool FObjectFile_Specified = false;
    std::unique_ptr<TSOAPAttachmentMTOM> FAttachment;
};

#define BRISEL_SOAP_OWNED(Type, Name)                                                         \
public:                                                                                       \
    Type *Name() const { return F##Name.get(); }                                              \
    void set##Name(std::unique_ptr<Type> v)                                                   \
    {                                                                                         \
        F##Name = std::move(v);                                                               \
        F##Name##_Specified = true;                                                           \
    }                                                                                         \
    bool Name##_Specified() const { return F##Name##_Specified; }                             \
                                                                                              \
private:                                                                                      \
    std::unique_ptr<Type> F##Name;                                                            \
    bool F##Name##_Specified = false;

/// Wrapper message of the electronic signature (request and response).
class SignFileMTOM : public WrapperObjectFile {
    BRISEL_SOAP_OWNED(T_FILE_DATABASE2, InfoFile)
    BRISEL_SOAP_OWNED(T_SALIDA2, InfoMessage)
    BRISEL_SOAP_OWNED(T_INFO_SIGNER2, InfoSigner)
};

/// Wrapper message of the document-style storage and signature operations (request and response).
class ObjectFileMTOM : public WrapperObjectFile {
    BRISEL_SOAP_OWNED(T_FILE_DATABASE2, InfoFile)
    BRISEL_SOAP_OWNED(T_SALIDA2, InfoMessage)
};

/// Wrapper message of LoadFileInServer (request and response).
class ObjectFileSOAP : public WrapperObjectFile {
    BRISEL_SOAP_OWNED(T_INFO_FILE2, InfoFile)
    BRISEL_SOAP_OWNED(T_SALIDA2, InfoMessage)
    BRISEL_SOAP_PROPERTY(T_OPTIONS, OptionsFile)
};

#undef BRISEL_SOAP_OWNED

/// The service's operations, in the service's order. A transport error, an HTTP error, a SOAP fault or
/// an answer that does not read raises brisel::Exception with its text. A result that is missing or nil
/// comes back null; a byte-array result that is missing raises ("El servicio no devolvió un resultado."),
/// a nil one reads as no bytes. The document-style operations send their wrapper and read the answer
/// back into it. Object parameters may be null (sent as nil).
class IMTOMServiceManager : public ISOAPHeaders {
public:
    virtual std::unique_ptr<T_SALIDA2> CreateTemplateOnProvider(const T_FILE_DATABASE2 *_infoFile) = 0;
    virtual std::unique_ptr<T_SALIDA2> CreateSecureTemplateSelvane() = 0;
    virtual std::unique_ptr<T_SALIDA2> TaskAfterSignOnProvider() = 0;
    virtual std::unique_ptr<T_SALIDA2> IsSignatureActive() = 0;
    virtual std::unique_ptr<T_SALIDA2> GetSignerFromWebServer() = 0;
    virtual std::unique_ptr<T_SALIDA2> GetSecureDocumentSelvane(const QByteArray &P_ObjectFileSOAP) = 0;
    virtual void GetSecureDocumentFromProvider(ObjectFileMTOM &parameters) = 0;
    virtual std::unique_ptr<T_SALIDA2> GetTokenSignFromProvider(const T_INFO_SIGNER2 *P_INFO_SIGNER) = 0;
    virtual void ElectronicSignBinaryOnProvider(SignFileMTOM &parameters) = 0;
    virtual void StampBinaryOnProvider(ObjectFileMTOM &parameters) = 0;
    virtual void SignDigitalBinaryOnProvider(ObjectFileMTOM &parameters) = 0;
    virtual void LoadFileOnNativeStorage(ObjectFileMTOM &parameters) = 0;
    virtual std::unique_ptr<T_SALIDA2> LoadFileOnNativeStorageSelvane(const QByteArray &P_ObjectFileSOAP) = 0;
    virtual std::unique_ptr<T_SALIDA2> MigrateFileOnNativeStorage(const QByteArray &P_ObjectFileSOAP) = 0;
    virtual std::unique_ptr<T_SALIDA2> CopyFileOnNativeStorage(const T_KEY_COPY_ATACHMENT2 *P_KEY_COPY) = 0;
    virtual std::unique_ptr<T_SALIDA2> ViewListOfAttachments() = 0;
    virtual QByteArray GetFileFromNativeStorage() = 0;
    virtual std::unique_ptr<T_SALIDA2> DropFileOnNativeStorage() = 0;
    virtual std::unique_ptr<T_SALIDA2> DropAllFilesOnNativeStorage() = 0;
    virtual std::unique_ptr<T_SALIDA2> CreateItemsAppSettings() = 0;
    /// The arguments travel as the service requires; they never reach a log or a message.
    virtual std::unique_ptr<T_SALIDA2> SetDBConnectionAppSettings(const QString &CONN, const QString &PROVIDER) = 0;
    /// The arguments travel as the service requires; they never reach a log or a message.
    virtual std::unique_ptr<T_SALIDA2> SetImpersonationAppSettings(const QString &USER, const QString &PASSWORD,
                                                                   const QString &DOMAIN) = 0;
    virtual std::unique_ptr<T_SALIDA2> IsServiceOnline() = 0;
    virtual std::unique_ptr<T_SALIDA2> VerifyConfigurationSettings() = 0;
    virtual void LoadFileInServer(ObjectFileSOAP &parameters) = 0;
    virtual QByteArray GetFileUploadFromDataBase() = 0;
    virtual std::unique_ptr<T_SALIDA2> DeleteFileOnDataBase() = 0;
    virtual std::unique_ptr<T_SALIDA2> DeleteAllFileOnDataBase() = 0;
    virtual std::unique_ptr<T_SALIDA2> GetFileNameFromDataBase() = 0;
    virtual std::unique_ptr<T_SALIDA2> GetFileNameFromGuidW(const T_KEY_HEADER_ATACHMENT2 *P_KEY_FILE) = 0;
    virtual std::unique_ptr<T_SALIDA2> GetFileNameFromDataBaseW(const T_KEY_FILE2 *P_KEY_FILE) = 0;
    virtual QByteArray GetFileUploadFromDataBaseW(const T_KEY_FILE2 *P_KEY_FILE) = 0;
    virtual std::unique_ptr<T_SALIDA2> DeleteFileOnDataBaseW(const T_KEY_FILE2 *P_KEY_FILE) = 0;
    virtual std::unique_ptr<T_SALIDA2> DropFileFromStorageGUID(const T_KEY_HEADER_ATACHMENT2 *P_KEY_FILE) = 0;
    virtual std::unique_ptr<T_SALIDA2> DropFileOnNativeStorageW(const T_KEY_DETAIL_ATACHMENT2 *P_KEY_FILE) = 0;
    virtual std::unique_ptr<T_SALIDA2> DropAllFilesOnNativeStorageW(const T_KEY_DETAIL_ATACHMENT2 *P_KEY_FILE) = 0;
    virtual QByteArray GetFileFromNativeStorageW(const T_KEY_DETAIL_ATACHMENT2 *P_KEY_FILE) = 0;
    virtual QByteArray GetFileFromStorageGUID(const T_KEY_HEADER_ATACHMENT2 *P_KEY_FILE) = 0;
    virtual std::unique_ptr<T_SALIDA2> ViewListOfAttachmentsW(const T_KEY_HEADER_ATACHMENT2 *P_KEY_FILE) = 0;
    virtual std::unique_ptr<T_SALIDA2> Version() = 0;
};

/// A proxy of the service. An empty `Addr` takes the local default endpoint. With `UseWSDL` the address
/// is the service description, read for the service "SMTOMServiceManager" and the port
/// "BasicHttpBinding_IMTOMServiceManager"; without it, the endpoint itself. Without `HTTPRIO` the proxy
/// makes its own client and frees it with itself; a given client stays the caller's and must outlive it.
std::shared_ptr<IMTOMServiceManager> GetIMTOMServiceManager(bool UseWSDL = false, const QString &Addr = {},
                                                            brisel::soap::HttpSoapClient *HTTPRIO = nullptr);

} // namespace SMTOMServiceManager
