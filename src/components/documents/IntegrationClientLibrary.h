#pragma once
// Client objects of the integration service and the SOAP headers that carry each outside document
// system's keys. Every header writes its fields as elements directly under the envelope's Header, in
// the storage service's namespace, in the order its system expects (not the declared order); extended
// floats as brisel::docsvc::floatText. Client methods build a fresh proxy per call and never raise:
// failures show as code -1 with the error's text, no bytes, an empty text or -1.
#include "components/documents/SHTTPRIOServiceManager.h"
#include "components/documents/SOAPHeaders.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

/// The general header of THTTPrioClientObject. PASSWORD travels as the service requires and never
/// reaches a log or a message.
class T_KEY_HEADER : public TSOAPHeader {
public:
    int EMPRESA = 0;
    int EMPLEADO = 0;
    int REGISTRO = 0;
    QString PROGRAMA;
    int TIPOLOGIA = 0;
    int PID = 0;
    QString USUARIO;
    QString PASSWORD;
    QList<brisel::docsvc::SoapHeaderField> headerFields() const override;
};

class T_KEY_Quarnelle : public TSOAPHeader {
public:
    int Empresa = 0;
    int Plantilla = 0;
    int Secuencia = 0;
    int Documento = 0;
    double Usuario = 0;
    int Serie = 0;
    int SubSerie = 0;
    int Tipo = 0;
    QList<brisel::docsvc::SoapHeaderField> headerFields() const override;
};

class T_KEY_DocuWare : public TSOAPHeader {
public:
    int Empresa = 0;
    double Documento = 0;
    QString Usuario;
    int Flujo = 0;
    QString GUID;
    QString Nombre;
    int Tipo = 0;
    QList<brisel::docsvc::SoapHeaderField> headerFields() const override;
};

/// Filing a document. `Medio` is kept on the object and not sent.
class T_KEY_ORFEO : public TSOAPHeader {
public:
    int Empresa = 0;
    double Identificacion = 0;
    QString Usuario;
    int Flujo = 0;
    QString GUID;
    QString FileName;
    int Tipo = 0;
    int Serie = 0;
    int SubSerie = 0;
    int Dependencia = 0;
    int Continente = 0;
    int Pais = 0;
    int Departamento = 0;
    int Municipio = 0;
    int Medio = 0;
    int TipoRadicado = 0;
    QString Nombre;
    QString Direccion;
    QString Telefono;
    QString Mail;
    QString Apellido;
    QString Asunto;
    double Responsable = 0;
    double Radicado = 0;
    QString Cuenta;
    QList<brisel::docsvc::SoapHeaderField> headerFields() const override;
};

/// Finding a filed document.
class T_KEY_SEARCH_ORFEO : public TSOAPHeader {
public:
    double Radicado = 0;
    QString Expediente;
    QString Identificador;
    QList<brisel::docsvc::SoapHeaderField> headerFields() const override;
};

/// Filing with a serial obtained before.
class T_ORFEO_SERIAL : public TSOAPHeader {
public:
    int Empresa = 0;
    QString Usuario;
    double Identificacion = 0;
    int Tipo = 0;
    QString FileName;
    QString Guid;
    int Flujo = 0;
    QString Radicado;
    QString Expediente;
    QString Asunto;
    QList<brisel::docsvc::SoapHeaderField> headerFields() const override;
};

/// Browsing serials.
class T_SEARCH_SERIAL_ORFEO : public TSOAPHeader {
public:
    QString Inicio;
    QString Fin;
    int Dependencia = 0;
    int Tipo = 0;
    int TipoRadicado = 0;
    int Serie = 0;
    int SubSerie = 0;
    QList<brisel::docsvc::SoapHeaderField> headerFields() const override;
};

class T_KEY_VELKO : public TSOAPHeader {
public:
    int Empresa = 0;
    double Identificacion = 0;
    QString Usuario;
    int Flujo = 0;
    QString GUID;
    QString FileName;
    int Tipo = 0;
    int Serie = 0;
    int SubSerie = 0;
    int Departamento = 0;
    QString Nombre;
    QString Apellido;
    QString Vencimiento;
    QList<brisel::docsvc::SoapHeaderField> headerFields() const override;
};

class T_KEY_SEARCH_VELKO : public TSOAPHeader {
public:
    double Documento = 0;
    QString FileName;
    int Serie = 0;
    int SubSerie = 0;
    int Departamento = 0;
    QList<brisel::docsvc::SoapHeaderField> headerFields() const override;
};

class T_KEY_MIRAVELTON : public TSOAPHeader {
public:
    int Empresa = 0;
    double Identificacion = 0;
    QString Usuario;
    int Flujo = 0;
    QString GUID;
    QString FileName;
    QString Tipo;
    QString Codigo;
    QString Container;
    QString Transaction;
    int IdTipo = 0;
    int DocType = 0;
    QString DocName;
    QString Negocio;
    QString Evento;
    QString Colaborador;
    QList<brisel::docsvc::SoapHeaderField> headerFields() const override;
};

class T_KEY_TOLM : public TSOAPHeader {
public:
    int Empresa = 0;
    double Identificacion = 0;
    QString GUID;
    QString FileName;
    QString Persona;
    QString DocType;
    QString Modulo;
    QList<brisel::docsvc::SoapHeaderField> headerFields() const override;
};

// ---------------------------------------------------------------------------------------------

class TIntegrationClientCustomObject : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString URL READ URL WRITE setURL)
    Q_DISABLE_COPY(TIntegrationClientCustomObject)

public:
    explicit TIntegrationClientCustomObject(QObject *parent = nullptr);
    ~TIntegrationClientCustomObject() override;

    QString URL() const { return FURL; }
    void setURL(const QString &url) { FURL = url; }

    /// Creates (or replaces) the file with the bytes. Raises brisel::IOError on failure.
    virtual void ByteArrayToFile(const QByteArray &bytes, const QString &fileName);
    /// The file's bytes. Raises brisel::IOError on failure.
    virtual QByteArray FileToByteArray(const QString &fileName);
    /// Registers the integration interface with the invocation registry.
    virtual void RegisterInterfaceService() = 0;

protected:
    using Service = SHTTPRIOServiceManager::IHTTPRIOServiceManager;
    using Result = SHTTPRIOServiceManager::T_SALIDA2;
    /// One call to `url` with `header` (when any): the result, or -1 with the error's text.
    static Result callResult(const QString &url, const TSOAPHeader *header,
                             const std::function<std::unique_ptr<Result>(Service &)> &call);
    /// One byte-array call: the bytes, or none with `error` set.
    static QByteArray callBytes(const QString &url, const TSOAPHeader *header,
                                const std::function<QByteArray(Service &)> &call, QString *error);

private:
    QString FURL;
};

/// General client with the header T_KEY_HEADER. Each method takes the service's address.
class THTTPrioClientObject : public TIntegrationClientCustomObject {
    Q_OBJECT
public:
    explicit THTTPrioClientObject(QObject *parent = nullptr);
    ~THTTPrioClientObject() override;

    T_KEY_HEADER *KEY() const { return FKEY.get(); }
    SHTTPRIOServiceManager::T_SALIDA *SALIDA() const { return FSALIDA.get(); }

    void ByteArrayToFile(const QByteArray &bytes, const QString &fileName) override;
    QByteArray FileToByteArray(const QString &fileName) override;
    void RegisterInterfaceService() override;

    /// The result, not kept.
    SHTTPRIOServiceManager::T_SALIDA2 DeleteFileByKey(const QString &url);
    /// The file name when the code is 0, else an empty text.
    QString GetFileNameByKey(const QString &url);
    /// The stored bytes; none after a failure.
    QByteArray GetFileUploadByKey(const QString &url);
    /// The integer; -1 after any failure.
    int GetInterfaceInstalledOnServer(const QString &url);
    /// The result, kept.
    SHTTPRIOServiceManager::T_SALIDA2 GetURLDocumentViewerOnServer(const QString &url);
    /// The result, not kept.
    SHTTPRIOServiceManager::T_SALIDA2 IsServiceOnline(const QString &url);
    /// The result, not kept.
    SHTTPRIOServiceManager::T_SALIDA2 LoadInIntegrationServer(const QByteArray &bytes, const QString &url);

private:
    std::unique_ptr<T_KEY_HEADER> FKEY;
    std::unique_ptr<SHTTPRIOServiceManager::T_SALIDA> FSALIDA;
};

/// Base of the clients of one outside system: a result holder, the file helpers of the base.
class THTTPrioCustomObject : public TIntegrationClientCustomObject {
    Q_OBJECT
public:
    explicit THTTPrioCustomObject(QObject *parent = nullptr);
    ~THTTPrioCustomObject() override;

    SHTTPRIOServiceManager::T_SALIDA *SALIDA() const { return FSALIDA.get(); }

    void ByteArrayToFile(const QByteArray &bytes, const QString &fileName) override;
    QByteArray FileToByteArray(const QString &fileName) override;
    void RegisterInterfaceService() override;

protected:
    /// callResult, with the result kept in SALIDA.
    Result keep(const QString &url, const TSOAPHeader *header, const std::function<std::unique_ptr<Result>(Service &)> &call);

private:
    std::unique_ptr<SHTTPRIOServiceManager::T_SALIDA> FSALIDA;
};

class TMTOMQrnClientObject : public THTTPrioCustomObject {
    Q_OBJECT
public:
    explicit TMTOMQrnClientObject(QObject *parent = nullptr);
    ~TMTOMQrnClientObject() override;
    T_KEY_Quarnelle *KEY() const { return FKEY.get(); }
    /// The result, kept.
    SHTTPRIOServiceManager::T_SALIDA2 LoadInIntegrationServer(const QByteArray &bytes, const QString &url);

private:
    std::unique_ptr<T_KEY_Quarnelle> FKEY;
};

class THTTPrioDocuWareClientObject : public THTTPrioCustomObject {
    Q_OBJECT
public:
    explicit THTTPrioDocuWareClientObject(QObject *parent = nullptr);
    ~THTTPrioDocuWareClientObject() override;
    T_KEY_DocuWare *KEY() const { return FKEY.get(); }
    /// The result, kept.
    SHTTPRIOServiceManager::T_SALIDA2 LoadInIntegrationServer(const QByteArray &bytes, const QString &url);

private:
    std::unique_ptr<T_KEY_DocuWare> FKEY;
};

/// Filing and fetching; the address is the object's URL.
class THTTPrioOrfeoClientObject : public THTTPrioCustomObject {
    Q_OBJECT
public:
    explicit THTTPrioOrfeoClientObject(QObject *parent = nullptr);
    ~THTTPrioOrfeoClientObject() override;
    T_KEY_ORFEO *KEY() const { return FKEY.get(); }
    T_KEY_SEARCH_ORFEO *SKEY() const { return FSKEY.get(); }
    T_ORFEO_SERIAL *SERIAL() const { return FSERIAL.get(); }

    /// The bytes (none after a failure, which is kept in SALIDA as -1 and its text).
    QByteArray GetFileUploadByKey();
    SHTTPRIOServiceManager::T_SALIDA2 GetInfoSerialToUploadFile();
    SHTTPRIOServiceManager::T_SALIDA2 LoadInIntegrationServer(const QByteArray &bytes);
    SHTTPRIOServiceManager::T_SALIDA2 LoadInSGDServerWithSerial(const QByteArray &bytes);

private:
    std::unique_ptr<T_KEY_ORFEO> FKEY;
    std::unique_ptr<T_KEY_SEARCH_ORFEO> FSKEY;
    std::unique_ptr<T_ORFEO_SERIAL> FSERIAL;
};

/// Browsing serials and case files; the address is the object's URL; every result is kept.
class THTTPrioOrfeoBrowseObject : public THTTPrioCustomObject {
    Q_OBJECT
public:
    explicit THTTPrioOrfeoBrowseObject(QObject *parent = nullptr);
    ~THTTPrioOrfeoBrowseObject() override;
    T_SEARCH_SERIAL_ORFEO *KEY() const { return FKEY.get(); }
    T_KEY_SEARCH_ORFEO *SKEY() const { return FSKEY.get(); }

    SHTTPRIOServiceManager::T_SALIDA2 GetInfoDocumentBySerie();
    SHTTPRIOServiceManager::T_SALIDA2 GetInfoExpedienteBySerie();
    SHTTPRIOServiceManager::T_SALIDA2 ViewListSerialsByDependency();
    SHTTPRIOServiceManager::T_SALIDA2 ViewListSerialsBySerie();

private:
    std::unique_ptr<T_SEARCH_SERIAL_ORFEO> FKEY;
    std::unique_ptr<T_KEY_SEARCH_ORFEO> FSKEY;
};

/// A new general client object (the caller owns it).
THTTPrioClientObject *GetHTTPrioClientObject();
