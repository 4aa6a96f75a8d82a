/*
 * Implements the three calls of TLingvClientObject. Each call first resets pDataOUT and pStError.
 * It then runs inside `guarded`, which turns any brisel or standard exception into result 1 with
 * its text. Inside, the call builds the request wrapper from the caller's variant array and gets a
 * new proxy for FURL. It sends one request and maps the response wrapper back to the caller's
 * result code, output and error text. The constructor registers the service interface so that the
 * proxies can be built.
 */
#include "ancestors/framework/translation/LingvClientLibrary.h"

#include "ancestors/framework/translation/IBWsLingv.h"
#include "platform/core/Exceptions.h"

namespace {

// The items of a variant array; raises when the value is not one.
QVariantList variantArray(const QVariant &v)
{
    // Only a QVariantList or a QStringList counts as an array. An invalid QVariant or a single
    // string raises. For example, QStringList{"es", "PROG"} becomes two string items.
    const int type = v.metaType().id();
    if (type == QMetaType::QVariantList)
        return v.toList();
    if (type == QMetaType::QStringList)
        return v.toList();
    throw brisel::Exception(QStringLiteral("pDataIN no es un arreglo de variantes"));
}

// Text of a value as the platform converts variants to strings: null reads as empty text.
QString variantText(const QVariant &v)
{
    // Both an invalid and a null variant give empty text, so a missing language or program is sent
    // as an empty string instead of raising.
    if (!v.isValid() || v.isNull())
        return QLatin1String("");
    return v.toString();
}

// Runs one call and turns any failure into result 1 with its text.
template <typename F>
int guarded(QString &pStError, F &&call)
{
    // On success the lambda's own return value passes straight through, so service result codes
    // other than 0 and 1 reach the caller unchanged. Exception types other than the two caught
    // here are not caught and propagate.
    try {
        return call();
    } catch (const brisel::Exception &e) {
        // This overwrites any text the call had already put in pStError, such as the service's own
        // error text.
        pStError = e.message();
    } catch (const std::exception &e) {
        pStError = QString::fromLocal8Bit(e.what());
    }
    return 1;
}

// An answer without its result code is a failure, whatever else it carries: the service's own text,
// if any, follows ours.
int missingResult(const QString &member, QString &pStError)
{
    // For example, with member "TranslateResult" and service text "timeout" this gives "La
    // respuesta del servicio no trae TranslateResult: timeout". Blank or whitespace-only service
    // text gives only the first part.
    const QString own = QStringLiteral("La respuesta del servicio no trae %1").arg(member);
    pStError = pStError.trimmed().isEmpty() ? own : own + QStringLiteral(": ") + pStError;
    return 1;
}

} // namespace

TLingvClientObject::TLingvClientObject(QObject *parent)
    : QObject(parent)
{
    RegisterIBWsLingv();
}

TLingvClientObject::~TLingvClientObject() = default;

int TLingvClientObject::Especificacion(const QVariant &pDataIN, QVariant &pDataOUT, QString &pStError)
{
    // On every failure path the caller still gets a one-item array, whose item is a null variant.
    pDataOUT = QVariantList{QVariant()};
    pStError = QLatin1String("");
    return guarded(pStError, [&] {
        const QVariantList in = variantArray(pDataIN);
        // Fewer than two items raise. Items after the second are ignored.
        if (in.size() < 2)
            throw brisel::Exception(QStringLiteral("pDataIN debe traer el idioma y el programa"));
        GetEspecificactionByLenguage request;
        request.setLangId(variantText(in.at(0)));
        request.setProgramId(variantText(in.at(1)));
        // No client is passed, so the proxy makes and frees its own. Nothing is kept between
        // calls, and a change of URL takes effect on the next call.
        const std::shared_ptr<IBWsLingv> service = GetIBWsLingv(false, FURL, nullptr);
        const std::unique_ptr<GetEspecificactionByLenguageResponse> response =
            service->GetEspecificactionByLenguage(request);
        const TServiceResponse2 *result = response->GetEspecificactionByLenguageResult();
        if (!result)
            throw brisel::Exception(QStringLiteral("La respuesta del servicio no trae GetEspecificactionByLenguageResult"));
        if (!result->ExitCode_Specified())
            throw brisel::Exception(QStringLiteral("La respuesta del servicio no trae ExitCode"));
        // With a nonzero ExitCode, pDataOUT stays the one null item, and the answer's text goes
        // only into pStError.
        if (result->ExitCode() != 0) {
            // The caller keeps its current texts: no document is handed back.
            pStError = QStringLiteral("ExitCode %1: ").arg(result->ExitCode()) + result->Especification();
            return 1;
        }
        pDataOUT = QVariantList{variantText(result->Especification())};
        return 0;
    });
}

int TLingvClientObject::Traducir(const QVariant &pDataIN, QVariant &pDataOUT, QString &pStError)
{
    // Reset to an invalid variant, so any failure hands back no output.
    pDataOUT = QVariant();
    pStError = QLatin1String("");
    return guarded(pStError, [&] {
        ::Translate request;
        request.setpDataIN(variantArray(pDataIN));
        const std::shared_ptr<IBWsLingv> service = GetIBWsLingv(false, FURL, nullptr);
        const std::unique_ptr<TranslateResponse> response = service->Translate(request);
        // The service's error text is copied before the result check, so missingResult can append
        // it to its own message.
        pStError = response->pStError();
        if (!response->TranslateResult_Specified())
            return missingResult(QStringLiteral("TranslateResult"), pStError);
        pDataOUT = response->pDataOUT();
        return response->TranslateResult();
    });
}

int TLingvClientObject::Diccionario(const QVariant &pDataIN, QVariant &pDataOUT, QString &pStError)
{
    pDataOUT = QVariant();
    pStError = QLatin1String("");
    return guarded(pStError, [&] {
        ::Diccionario request;
        request.setpDataIN(variantArray(pDataIN));
        const std::shared_ptr<IBWsLingv> service = GetIBWsLingv(false, FURL, nullptr);
        const std::unique_ptr<DiccionarioResponse> response = service->Diccionario(request);
        // Same order as in Traducir: the service text is kept first, then the result code decides
        // between missingResult and the service's own code and output.
        pStError = response->pStError();
        if (!response->DiccionarioResult_Specified())
            return missingResult(QStringLiteral("DiccionarioResult"), pStError);
        pDataOUT = response->pDataOUT();
        return response->DiccionarioResult();
    });
}
