#pragma once
// The translation web service of the suite: its SOAP interface `IBWsLingv`, the message classes of its
// four operations and `GetIBWsLingv`, which gives a proxy bound to an address. Requests and responses
// are document/literal wrapper elements in the service's target namespace; only the members whose
// specified flag is set are written, in declared order.
#include <QString>
#include <QVariantList>
#include <memory>

namespace brisel::soap {
class HttpSoapClient;
}

namespace brisel::lingv {

/// The service's target namespace (a setting; "http://tempuri.org/" unless changed). It ends with "/".
QString targetNamespace();
/// Sets the target namespace and registers the interface again under it; blank restores the default.
void setTargetNamespace(const QString &ns);
/// Host of the local default endpoint (a setting; "localhost" unless changed).
QString defaultHost();
void setDefaultHost(const QString &host);
/// Port of the local default endpoint.
inline constexpr int kDefaultPort = 54310;
/// Namespace of the array type "ArrayOfanyType".
QString arraysNamespace();
/// Namespace of the complex type "TServiceResponse".
QString dataContractNamespace();
/// The address used when none is given: the default host, port 54310, and "/SBWsLingv.svc?wsdl" with
/// the service description or "/SBWsLingv.svc/soap" without.
QString defaultEndpoint(bool useWSDL);

} // namespace brisel::lingv

/// Items of any simple type, each written as an element "anyType" with its xsi:type.
using ArrayOfanyType = QVariantList;

/// Registers `IBWsLingv` and its message types with the process-wide invocation registry. Done when
/// the library loads and again by every client object; registering again changes nothing.
void RegisterIBWsLingv();

class TServiceResponse2 {
public:
    TServiceResponse2() = default;
    virtual ~TServiceResponse2();
    TServiceResponse2(const TServiceResponse2 &) = default;
    TServiceResponse2 &operator=(const TServiceResponse2 &) = default;

    QString Especification() const { return FEspecification; }
    void setEspecification(const QString &v) { FEspecification = v; FEspecification_Specified = true; }
    bool Especification_Specified() const { return FEspecification_Specified; }
    int ExitCode() const { return FExitCode; }
    void setExitCode(int v) { FExitCode = v; FExitCode_Specified = true; }
    bool ExitCode_Specified() const { return FExitCode_Specified; }

private:
    QString FEspecification;
    bool FEspecification_Specified = false;
    int FExitCode = 0;
    bool FExitCode_Specified = false;
};

/// The element form of the type, registered under the same XML name.
class TServiceResponse : public TServiceResponse2 {
};

class Translate {
public:
    ArrayOfanyType pDataIN() const { return FpDataIN; }
    void setpDataIN(const ArrayOfanyType &v) { FpDataIN = v; FpDataIN_Specified = true; }
    bool pDataIN_Specified() const { return FpDataIN_Specified; }

private:
    ArrayOfanyType FpDataIN;
    bool FpDataIN_Specified = false;
};

class TranslateResponse {
public:
    int TranslateResult() const { return FTranslateResult; }
    void setTranslateResult(int v) { FTranslateResult = v; FTranslateResult_Specified = true; }
    bool TranslateResult_Specified() const { return FTranslateResult_Specified; }
    ArrayOfanyType pDataOUT() const { return FpDataOUT; }
    void setpDataOUT(const ArrayOfanyType &v) { FpDataOUT = v; FpDataOUT_Specified = true; }
    bool pDataOUT_Specified() const { return FpDataOUT_Specified; }
    QString pStError() const { return FpStError; }
    void setpStError(const QString &v) { FpStError = v; FpStError_Specified = true; }
    bool pStError_Specified() const { return FpStError_Specified; }

private:
    int FTranslateResult = 0;
    bool FTranslateResult_Specified = false;
    ArrayOfanyType FpDataOUT;
    bool FpDataOUT_Specified = false;
    QString FpStError;
    bool FpStError_Specified = false;
};

class Diccionario {
public:
    ArrayOfanyType pDataIN() const { return FpDataIN; }
    void setpDataIN(const ArrayOfanyType &v) { FpDataIN = v; FpDataIN_Specified = true; }
    bool pDataIN_Specified() const { return FpDataIN_Specified; }

private:
    ArrayOfanyType FpDataIN;
    bool FpDataIN_Specified = false;
};

class DiccionarioResponse {
public:
    int DiccionarioResult() const { return FDiccionarioResult; }
    void setDiccionarioResult(int v) { FDiccionarioResult = v; FDiccionarioResult_Specified = true; }
    bool DiccionarioResult_Specified() const { return FDiccionarioResult_Specified; }
    ArrayOfanyType pDataOUT() const { return FpDataOUT; }
    void setpDataOUT(const ArrayOfanyType &v) { FpDataOUT = v; FpDataOUT_Specified = true; }
    bool pDataOUT_Specified() const { return FpDataOUT_Specified; }
    QString pStError() const { return FpStError; }
    void setpStError(const QString &v) { FpStError = v; FpStError_Specified = true; }
    bool pStError_Specified() const { return FpStError_Specified; }

private:
    int FDiccionarioResult = 0;
    bool FDiccionarioResult_Specified = false;
    ArrayOfanyType FpDataOUT;
    bool FpDataOUT_Specified = false;
    QString FpStError;
    bool FpStError_Specified = false;
};

class GetEspecificactionByLenguage {
public:
    QString LangId() const { return FLangId; }
    void setLangId(const QString &v) { FLangId = v; FLangId_Specified = true; }
    bool LangId_Specified() const { return FLangId_Specified; }
    QString ProgramId() const { return FProgramId; }
    void setProgramId(const QString &v) { FProgramId = v; FProgramId_Specified = true; }
    bool ProgramId_Specified() const { return FProgramId_Specified; }

private:
    QString FLangId;
    bool FLangId_Specified = false;
    QString FProgramId;
    bool FProgramId_Specified = false;
};

class GetEspecificactionByLenguageResponse {
public:
    /// Owned by the response; null when the answer carried none.
    TServiceResponse2 *GetEspecificactionByLenguageResult() const { return FGetEspecificactionByLenguageResult.get(); }
    void setGetEspecificactionByLenguageResult(std::unique_ptr<TServiceResponse2> v)
    {
        FGetEspecificactionByLenguageResult = std::move(v);
        FGetEspecificactionByLenguageResult_Specified = true;
    }
    bool GetEspecificactionByLenguageResult_Specified() const { return FGetEspecificactionByLenguageResult_Specified; }

private:
    std::unique_ptr<TServiceResponse2> FGetEspecificactionByLenguageResult;
    bool FGetEspecificactionByLenguageResult_Specified = false;
};

class TranslateByAPI {
public:
    QString Text() const { return FText; }
    void setText(const QString &v) { FText = v; FText_Specified = true; }
    bool Text_Specified() const { return FText_Specified; }
    QString Source() const { return FSource; }
    void setSource(const QString &v) { FSource = v; FSource_Specified = true; }
    bool Source_Specified() const { return FSource_Specified; }
    QString Target() const { return FTarget; }
    void setTarget(const QString &v) { FTarget = v; FTarget_Specified = true; }
    bool Target_Specified() const { return FTarget_Specified; }

private:
    QString FText;
    bool FText_Specified = false;
    QString FSource;
    bool FSource_Specified = false;
    QString FTarget;
    bool FTarget_Specified = false;
};

class TranslateByAPIResponse {
public:
    /// Owned by the response; null when the answer carried none.
    TServiceResponse2 *TranslateByAPIResult() const { return FTranslateByAPIResult.get(); }
    void setTranslateByAPIResult(std::unique_ptr<TServiceResponse2> v)
    {
        FTranslateByAPIResult = std::move(v);
        FTranslateByAPIResult_Specified = true;
    }
    bool TranslateByAPIResult_Specified() const { return FTranslateByAPIResult_Specified; }

private:
    std::unique_ptr<TServiceResponse2> FTranslateByAPIResult;
    bool FTranslateByAPIResult_Specified = false;
};

/// The service's operations. Each sends its request wrapper and returns the response wrapper; a
/// transport error, an HTTP error, a SOAP fault or an integer member that is nil, empty, not a number
/// or out of the 32-bit range raises brisel::Exception with its text. A nil result reads as none.
class IBWsLingv {
public:
    virtual ~IBWsLingv() = default;
    virtual std::unique_ptr<TranslateResponse> Translate(const ::Translate &parameters) = 0;
    virtual std::unique_ptr<DiccionarioResponse> Diccionario(const ::Diccionario &parameters) = 0;
    virtual std::unique_ptr<GetEspecificactionByLenguageResponse>
    GetEspecificactionByLenguage(const ::GetEspecificactionByLenguage &parameters) = 0;
    virtual std::unique_ptr<TranslateByAPIResponse> TranslateByAPI(const ::TranslateByAPI &parameters) = 0;
};

/// A proxy of the service. With an empty `Addr` the local default endpoint is used. With `UseWSDL` the
/// address is a service description whose service "SBWsLingv", port "BasicHttpBinding_IBWsLingv" gives
/// the endpoint. Without `HTTPRIO` the proxy makes its own client and frees it with itself; a given
/// client stays the caller's and must outlive the proxy.
std::shared_ptr<IBWsLingv> GetIBWsLingv(bool UseWSDL = false, const QString &Addr = {},
                                        brisel::soap::HttpSoapClient *HTTPRIO = nullptr);
