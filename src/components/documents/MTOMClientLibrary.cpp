/*
 * Implements the storage and signature client objects. Each header class lists its elements, and
 * each client method sends exactly one of them through one of three base helpers. callResult
 * builds a proxy for FURL, sends the header when one is given and runs the call. It turns any
 * exception or a reply without a code into a -1 failure, and can copy the outcome into FSALIDA.
 * callBytes reports through FRESULT instead. Methods that store a file first pass it through
 * refuseUnfetchable, so nothing is stored that could not be fetched back.
 */
#include "components/documents/MTOMClientLibrary.h"

#include "components/documents/DocumentServiceChannel_p.h"
#include "platform/soap/SoapSettings.h"

using brisel::docsvc::SoapHeaderField;
using SMTOMServiceManager::IMTOMServiceManager;
using SMTOMServiceManager::T_SALIDA2;

namespace {

// Every int field is written through this one helper, widened to qint64, so all come out as signed
// decimals.
QString num(qint64 v)
{
    return QString::number(v);
}

} // namespace

QList<SoapHeaderField> T_KEY_HEADER_ATACHMENT::headerFields() const
{
    return {{QStringLiteral("EMPRESA"), num(EMPRESA)}, {QStringLiteral("GUID"), GUID}};
}

QList<SoapHeaderField> T_KEY_DETAIL_ATACHMENT::headerFields() const
{
    // CURRENT goes through quint32, so a negative value such as -1 is written as 4294967295 rather
    // than "-1".
    return {{QStringLiteral("EMPRESA"), num(EMPRESA)},
            {QStringLiteral("KEY"), num(KEY)},
            {QStringLiteral("CURRENT"), QString::number(quint32(CURRENT))}};
}

QList<SoapHeaderField> T_KEY_ATACHINFO::headerFields() const
{
    // TABLA comes before PROGRAMA here, unlike the declaration order, and ARCHIVO goes out under
    // the element name FILE.
    return {{QStringLiteral("EMPRESA"), num(EMPRESA)}, {QStringLiteral("TABLA"), TABLA},
            {QStringLiteral("PROGRAMA"), PROGRAMA},    {QStringLiteral("LLAVE"), LLAVE},
            {QStringLiteral("FILE"), ARCHIVO},         {QStringLiteral("TIPO"), num(TIPO)},
            {QStringLiteral("GUID"), GUID}};
}

QList<SoapHeaderField> T_KEY_ATACHED::headerFields() const
{
    return {{QStringLiteral("EMPRESA"), num(EMPRESA)},
            {QStringLiteral("ADJUNTO"), num(ADJUNTO)},
            {QStringLiteral("REGISTRO"), num(REGISTRO)}};
}

namespace brisel::documents {

qint64 maxServiceFileSize()
{
    // The allowance is taken from the reply limit first, leaving room for the envelope and
    // everything else in the reply.
    const qint64 room = soap::maxReplySize() - kServiceReplyAllowance;
    // Base64 turns 3 bytes into 4 characters, hence /4*3. Dividing first rounds down to whole
    // groups, e.g. a room of 1,048,576 gives 786,432 bytes. A limit at or below the allowance
    // yields 0.
    return room > 0 ? room / 4 * 3 : 0;
}

QString serviceFileTooLargeText(qint64 size)
{
    return QStringLiteral("El archivo de %1 bytes excede el tamaño máximo permitido por el servicio de documentos (%2 bytes).")
        .arg(size)
        .arg(maxServiceFileSize());
}

} // namespace brisel::documents

// ---------------------------------------------------------------------------------------------

TMTOMCustomObject::TMTOMCustomObject(QObject *parent)
    : QObject(parent)
    , FRESULT(std::make_unique<T_SALIDA2>())
    , FSALIDA(std::make_unique<SMTOMServiceManager::T_SALIDA>())
{
    // Runs on every construction, not once per process.
    SMTOMServiceManager::RegisterIMTOMServiceManager(true);
}

TMTOMCustomObject::~TMTOMCustomObject() = default;

QByteArray TMTOMCustomObject::FileToByteArray(const QString &fileName) const
{
    return brisel::docsvc::readWholeFile(fileName);
}

void TMTOMCustomObject::ByteArrayToFile(const QByteArray &bytes, const QString &fileName) const
{
    brisel::docsvc::writeWholeFile(bytes, fileName);
}

T_SALIDA2 TMTOMCustomObject::callResult(const TSOAPHeader *header, const ResultCall &call, bool keep)
{
    T_SALIDA2 result;
    QString error;
    const bool ok = brisel::docsvc::guardedCall(error, [&] {
        // A new proxy is built for each call, so a URL change takes effect on the next call.
        const std::shared_ptr<IMTOMServiceManager> service = SMTOMServiceManager::GetIMTOMServiceManager(false, FURL, nullptr);
        if (header)
            service->Send(*header);
        const std::unique_ptr<T_SALIDA2> answer = call(*service);
        // A null answer or one without CODIGO_SALIDA is thrown here so that guardedCall records it
        // as a failure like any other error.
        if (!answer || !answer->CODIGO_SALIDA_Specified())
            throw brisel::Exception(brisel::docsvc::noResultText());
        result.assignFrom(*answer);
    });
    // Failures become code -1 with the caught text. When keep is set, SALIDA is overwritten even
    // on failure, so it always reflects the latest kept call.
    if (!ok)
        result.setFailure(error);
    if (keep)
        FSALIDA->assignFrom(result);
    return result;
}

std::optional<T_SALIDA2> TMTOMCustomObject::refuseUnfetchable(const QByteArray &bytes, bool keep)
{
    // The comparison is <=, so a file of exactly the maximum passes, and an empty file passes even
    // when the maximum is 0.
    if (bytes.size() <= brisel::documents::maxServiceFileSize())
        return std::nullopt;
    T_SALIDA2 result;
    // The refusal is built and kept exactly like a service result, but no proxy is created and
    // nothing is sent.
    result.setFailure(brisel::documents::serviceFileTooLargeText(bytes.size()));
    if (keep)
        FSALIDA->assignFrom(result);
    return result;
}

QByteArray TMTOMCustomObject::callBytes(const TSOAPHeader *header, const BytesCall &call)
{
    QByteArray bytes;
    QString error;
    const bool ok = brisel::docsvc::guardedCall(error, [&] {
        const std::shared_ptr<IMTOMServiceManager> service = SMTOMServiceManager::GetIMTOMServiceManager(false, FURL, nullptr);
        if (header)
            service->Send(*header);
        bytes = call(*service);
    });
    // On success RESULT gets code 0 and an empty description, which is what tells an empty file
    // apart from a failed download.
    T_SALIDA2 outcome;
    if (ok) {
        outcome.setCODIGO_SALIDA(0);
        outcome.setDESCRIPCION_SALIDA(QLatin1String(""));
    } else {
        // Cleared so that a failure never returns bytes, whatever the call left behind.
        bytes.clear();
        outcome.setFailure(error);
    }
    // Only RESULT is updated here. SALIDA keeps the last callResult outcome.
    FRESULT->assignFrom(outcome);
    return bytes;
}

// ---------------------------------------------------------------------------------------------

TMTOMDBStoreNativeObject::TMTOMDBStoreNativeObject(QObject *parent)
    : TMTOMCustomObject(parent)
    , FKEY(std::make_unique<T_KEY_HEADER_ATACHMENT>())
    , FINFO(std::make_unique<T_KEY_DETAIL_ATACHMENT>())
    , FDATA(std::make_unique<T_KEY_ATACHINFO>())
{
}

TMTOMDBStoreNativeObject::~TMTOMDBStoreNativeObject() = default;

T_SALIDA2 TMTOMDBStoreNativeObject::IsServiceOnline()
{
    return callResult(nullptr, [](IMTOMServiceManager &s) { return s.IsServiceOnline(); }, true);
}

T_SALIDA2 TMTOMDBStoreNativeObject::ViewListOfAttachments()
{
    return callResult(FKEY.get(), [](IMTOMServiceManager &s) { return s.ViewListOfAttachments(); }, true);
}

T_SALIDA2 TMTOMDBStoreNativeObject::LoadFileOnNativeStorage(const QByteArray &bytes)
{
    if (auto refused = refuseUnfetchable(bytes, true))
        return *refused;
    return callResult(FDATA.get(), [&](IMTOMServiceManager &s) { return s.LoadFileOnNativeStorageSelvane(bytes); }, true);
}

T_SALIDA2 TMTOMDBStoreNativeObject::MigrateFileOnNativeStorage(const QByteArray &bytes)
{
    if (auto refused = refuseUnfetchable(bytes, true))
        return *refused;
    return callResult(FDATA.get(), [&](IMTOMServiceManager &s) { return s.MigrateFileOnNativeStorage(bytes); }, true);
}

QByteArray TMTOMDBStoreNativeObject::GetFileFromNativeStorage()
{
    return callBytes(FINFO.get(), [](IMTOMServiceManager &s) { return s.GetFileFromNativeStorage(); });
}

T_SALIDA2 TMTOMDBStoreNativeObject::DropFileOnNativeStorage()
{
    return callResult(FINFO.get(), [](IMTOMServiceManager &s) { return s.DropFileOnNativeStorage(); }, true);
}

T_SALIDA2 TMTOMDBStoreNativeObject::DropAllFilesOnNativeStorage()
{
    return callResult(FINFO.get(), [](IMTOMServiceManager &s) { return s.DropAllFilesOnNativeStorage(); }, true);
}

T_SALIDA2 TMTOMDBStoreNativeObject::GetSecureDocumentSelvane(const QByteArray &bytes)
{
    // This call sends the bytes without the size check that the store methods apply.
    return callResult(FDATA.get(), [&](IMTOMServiceManager &s) { return s.GetSecureDocumentSelvane(bytes); }, true);
}

T_SALIDA2 TMTOMDBStoreNativeObject::CreateTemplateOnProvider()
{
    return callResult(FDATA.get(), [](IMTOMServiceManager &s) { return s.CreateSecureTemplateSelvane(); }, true);
}

T_SALIDA2 TMTOMDBStoreNativeObject::TaskAfterSignOnProvider()
{
    return callResult(FDATA.get(), [](IMTOMServiceManager &s) { return s.TaskAfterSignOnProvider(); }, true);
}

T_SALIDA2 TMTOMDBStoreNativeObject::GetSignerFromWebServer()
{
    return callResult(nullptr, [](IMTOMServiceManager &s) { return s.GetSignerFromWebServer(); }, true);
}

// ---------------------------------------------------------------------------------------------

TMTOMDBStorageObject::TMTOMDBStorageObject(QObject *parent)
    : TMTOMCustomObject(parent)
    , FKEY(std::make_unique<T_KEY_ATACHED>())
    , FINFO(std::make_unique<T_KEY_ATACHINFO>())
{
}

TMTOMDBStorageObject::~TMTOMDBStorageObject() = default;

T_SALIDA2 TMTOMDBStorageObject::LoadFileInDataBaseServer(const QByteArray &bytes)
{
    if (auto refused = refuseUnfetchable(bytes, true))
        return *refused;
    // This uses the same service method as the native store, but with this object's INFO header.
    return callResult(FINFO.get(), [&](IMTOMServiceManager &s) { return s.LoadFileOnNativeStorageSelvane(bytes); }, true);
}

QString TMTOMDBStorageObject::GetFileNameFromDataBase()
{
    // keep is false, so reading a name leaves SALIDA untouched.
    const T_SALIDA2 r = callResult(FKEY.get(), [](IMTOMServiceManager &s) { return s.GetFileNameFromDataBase(); }, false);
    if (r.CODIGO_SALIDA() != 0)
        return QLatin1String("");
    // A null description is mapped to an empty text, so callers get an empty text, never a null
    // QString, both on failure and on success.
    return r.DESCRIPCION_SALIDA().isNull() ? QLatin1String("") : r.DESCRIPCION_SALIDA();
}

QByteArray TMTOMDBStorageObject::GetFileUploadFromDataBase()
{
    return callBytes(FKEY.get(), [](IMTOMServiceManager &s) { return s.GetFileUploadFromDataBase(); });
}

T_SALIDA2 TMTOMDBStorageObject::DeleteFileOnDataBase()
{
    return callResult(FKEY.get(), [](IMTOMServiceManager &s) { return s.DeleteFileOnDataBase(); }, true);
}

T_SALIDA2 TMTOMDBStorageObject::DeleteAllFileOnDataBase()
{
    // keep is false here, unlike the single delete, so SALIDA still holds the previous kept
    // result.
    return callResult(FINFO.get(), [](IMTOMServiceManager &s) { return s.DeleteAllFileOnDataBase(); }, false);
}
