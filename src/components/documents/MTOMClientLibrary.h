#pragma once
// Client objects of the storage and signature service: each method makes one call through a fresh
// proxy with the header its table names, and never raises; a failure shows as code -1 with the error's
// text, as no bytes or as an empty text. `TMTOMDBStoreNativeObject` serves the service's own storage
// (list, store, fetch, drop attachments); `TMTOMDBStorageObject` the files it keeps in its database.
// Objects hold no user interface: a dialog creates one, sets URL and the header values, calls, reads
// and frees it. Each owns its headers and results.
#include "components/documents/SMTOMServiceManager.h"
#include "components/documents/SOAPHeaders.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace brisel::documents {
/// Room left in a fetch reply for everything but the file's base64 text.
inline constexpr qint64 kServiceReplyAllowance = 64 * 1024;
/// The largest file the storage client objects store: one whose fetch reply, in base64 with its
/// envelope, still fits the web-service reply limit, so whatever is stored can be fetched back.
qint64 maxServiceFileSize();
/// "El archivo de N bytes excede el tamaño máximo ..." for a file the storage service cannot carry.
QString serviceFileTooLargeText(qint64 size);
} // namespace brisel::documents

/// An attachment group: company and group identifier.
class T_KEY_HEADER_ATACHMENT : public TSOAPHeader {
public:
    int EMPRESA = 0;
    QString GUID;
    QList<brisel::docsvc::SoapHeaderField> headerFields() const override;
};

/// One attachment: company, group number (RAD_CONT) and attachment number (ADJ_CONT).
class T_KEY_DETAIL_ATACHMENT : public TSOAPHeader {
public:
    int EMPRESA = 0;
    int KEY = 0;
    int CURRENT = 0; ///< written as an unsigned decimal
    QList<brisel::docsvc::SoapHeaderField> headerFields() const override;
};

/// A file being stored: company, table, program, key text, file name (element FILE), document type and
/// group identifier (empty for a new group).
class T_KEY_ATACHINFO : public TSOAPHeader {
public:
    int EMPRESA = 0;
    QString PROGRAMA;
    QString TABLA;
    QString LLAVE;
    QString ARCHIVO;
    QString GUID;
    int TIPO = 0;
    QList<brisel::docsvc::SoapHeaderField> headerFields() const override;
};

/// A file kept in the service's database.
class T_KEY_ATACHED : public TSOAPHeader {
public:
    int EMPRESA = 0;
    int ADJUNTO = 0;
    int REGISTRO = 0;
    QList<brisel::docsvc::SoapHeaderField> headerFields() const override;
};

/// A plain description of one attachment.
class TInfoFile {
public:
    double CodEmpl = 0;
    QString RadTabl;
    int CodEmpr = 0;
    int RadCont = 0;
    int AdjCont = 0;
    int TipDocu = 0;
    QString AdjNomb;
    QString AdjGUID;
    QString CodUsua;
    bool LBoGUID = false;
};

class TMTOMCustomObject : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString URL READ URL WRITE setURL)
    Q_DISABLE_COPY(TMTOMCustomObject)

public:
    /// Registers the service interface again with this unit's header classes (every construction).
    explicit TMTOMCustomObject(QObject *parent = nullptr);
    ~TMTOMCustomObject() override;

    /// The outcome of the last byte-array call (code 0, or -1 and the error's text): a failed download
    /// and an empty file look alike otherwise.
    SMTOMServiceManager::T_SALIDA2 *RESULT() const { return FRESULT.get(); }
    /// The last result kept.
    SMTOMServiceManager::T_SALIDA *SALIDA() const { return FSALIDA.get(); }
    /// Address of the service; blank means the local default endpoint.
    QString URL() const { return FURL; }
    void setURL(const QString &url) { FURL = url; }

    /// The file's bytes. Raises brisel::IOError when it cannot be read.
    QByteArray FileToByteArray(const QString &fileName) const;
    /// Creates (or replaces) the file with the bytes. Raises brisel::IOError when it cannot be written.
    void ByteArrayToFile(const QByteArray &bytes, const QString &fileName) const;

protected:
    using ResultCall = std::function<std::unique_ptr<SMTOMServiceManager::T_SALIDA2>(SMTOMServiceManager::IMTOMServiceManager &)>;
    using BytesCall = std::function<QByteArray(SMTOMServiceManager::IMTOMServiceManager &)>;
    /// One call with `header` (when any); the result, or -1 with the error's text. `keep` copies it into SALIDA.
    SMTOMServiceManager::T_SALIDA2 callResult(const TSOAPHeader *header, const ResultCall &call, bool keep);
    /// -1 and the size message, kept like a result, when `bytes` could not be fetched back once stored.
    std::optional<SMTOMServiceManager::T_SALIDA2> refuseUnfetchable(const QByteArray &bytes, bool keep);
    /// One byte-array call; no bytes after a failure, the outcome in RESULT, SALIDA untouched.
    QByteArray callBytes(const TSOAPHeader *header, const BytesCall &call);

private:
    std::unique_ptr<SMTOMServiceManager::T_SALIDA2> FRESULT;
    std::unique_ptr<SMTOMServiceManager::T_SALIDA> FSALIDA;
    QString FURL;
};

/// The service's own storage, as the attachments dialog uses it.
class TMTOMDBStoreNativeObject : public TMTOMCustomObject {
    Q_OBJECT
public:
    explicit TMTOMDBStoreNativeObject(QObject *parent = nullptr);
    ~TMTOMDBStoreNativeObject() override;

    /// The group header (ViewListOfAttachments).
    T_KEY_HEADER_ATACHMENT *KEY() const { return FKEY.get(); }
    /// The attachment header (fetch and drop).
    T_KEY_DETAIL_ATACHMENT *INFO() const { return FINFO.get(); }
    /// The file header (store and signature calls).
    T_KEY_ATACHINFO *DATA() const { return FDATA.get(); }

    SMTOMServiceManager::T_SALIDA2 IsServiceOnline();
    /// Code 0: the description is the list document of the group.
    SMTOMServiceManager::T_SALIDA2 ViewListOfAttachments();
    /// Code 0: the description is the group identifier (new or the same).
    SMTOMServiceManager::T_SALIDA2 LoadFileOnNativeStorage(const QByteArray &bytes);
    SMTOMServiceManager::T_SALIDA2 MigrateFileOnNativeStorage(const QByteArray &bytes);
    /// The file's bytes; none after a failure (RESULT says why); SALIDA unchanged.
    QByteArray GetFileFromNativeStorage();
    SMTOMServiceManager::T_SALIDA2 DropFileOnNativeStorage();
    SMTOMServiceManager::T_SALIDA2 DropAllFilesOnNativeStorage();
    SMTOMServiceManager::T_SALIDA2 GetSecureDocumentSelvane(const QByteArray &bytes);
    SMTOMServiceManager::T_SALIDA2 CreateTemplateOnProvider();
    SMTOMServiceManager::T_SALIDA2 TaskAfterSignOnProvider();
    SMTOMServiceManager::T_SALIDA2 GetSignerFromWebServer();

private:
    std::unique_ptr<T_KEY_HEADER_ATACHMENT> FKEY;
    std::unique_ptr<T_KEY_DETAIL_ATACHMENT> FINFO;
    std::unique_ptr<T_KEY_ATACHINFO> FDATA;
};

/// Files the service keeps in its database.
class TMTOMDBStorageObject : public TMTOMCustomObject {
    Q_OBJECT
public:
    explicit TMTOMDBStorageObject(QObject *parent = nullptr);
    ~TMTOMDBStorageObject() override;

    T_KEY_ATACHED *KEY() const { return FKEY.get(); }
    T_KEY_ATACHINFO *INFO() const { return FINFO.get(); }

    /// The result, kept in SALIDA.
    SMTOMServiceManager::T_SALIDA2 LoadFileInDataBaseServer(const QByteArray &bytes);
    /// The description when the code is 0, else an empty text.
    QString GetFileNameFromDataBase();
    /// The file's bytes; none after a failure (RESULT says why).
    QByteArray GetFileUploadFromDataBase();
    /// The result, kept in SALIDA.
    SMTOMServiceManager::T_SALIDA2 DeleteFileOnDataBase();
    /// The result, not kept.
    SMTOMServiceManager::T_SALIDA2 DeleteAllFileOnDataBase();

private:
    std::unique_ptr<T_KEY_ATACHED> FKEY;
    std::unique_ptr<T_KEY_ATACHINFO> FINFO;
};
