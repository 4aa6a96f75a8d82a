#pragma once
// What the message classes of the document services share: optional properties whose setter marks
// them specified (only specified properties are written), and the result both services answer with.
#include <QString>

/// One optional property: getter `Name()`, setter `setName()` that marks it specified, and
/// `Name_Specified()`.
#define BRISEL_SOAP_PROPERTY(Type, Name)                                                      \
public:                                                                                       \
    const Type &Name() const { return F##Name; }                                              \
    void set##Name(const Type &v)                                                             \
    {                                                                                         \
        F##Name = v;                                                                          \
        F##Name##_Specified = true;                                                           \
    }                                                                                         \
    bool Name##_Specified() const { return F##Name##_Specified; }                             \
                                                                                              \
private:                                                                                      \
    Type F##Name{};                                                                           \
    bool F##Name##_Specified = false;

namespace brisel::docsvc {

/// The result of the document services: an exit code (0 success; -1 put by the clients when the call
/// itself failed) and a message or payload. Each service has its own class over this one, in its own
/// data-contract namespace.
class ServiceResult {
    BRISEL_SOAP_PROPERTY(int, CODIGO_SALIDA)
    BRISEL_SOAP_PROPERTY(QString, DESCRIPCION_SALIDA)
public:
    virtual ~ServiceResult() = default;
    /// Code and text of a failed call (both specified).
    void setFailure(const QString &text)
    {
        setCODIGO_SALIDA(-1);
        setDESCRIPCION_SALIDA(text);
    }
    /// Copies code and description, with their specified flags.
    void assignFrom(const ServiceResult &other)
    {
        FCODIGO_SALIDA = other.FCODIGO_SALIDA;
        FCODIGO_SALIDA_Specified = other.FCODIGO_SALIDA_Specified;
        FDESCRIPCION_SALIDA = other.FDESCRIPCION_SALIDA;
        FDESCRIPCION_SALIDA_Specified = other.FDESCRIPCION_SALIDA_Specified;
    }
};

/// The text a client reports when an answer holds no result, or one without its code: reading it as
/// code 0 would show a failure as a success.
inline QString noResultText()
{
    return QStringLiteral("El servicio no devolvió un resultado.");
}

} // namespace brisel::docsvc
