#pragma once
// The attachment group of one record, without any widget: the company's storage-service address, the
// document types offered to a program, the group row (GN_RADJU) and its lines (GN_ADJUN). The
// attachments dialog works on these datasets; the attachments button uses the same four requests to
// learn whether the current record has attachments, without building a dialog at every scroll.
#include "components/documents/AdjuntosLista.h"
#include "platform/data/RemoteConnection.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <memory>

class SClientDataSet;

namespace brisel::documents {

class AdjuntosGrupo {
public:
    /// The datasets use `remote` (not owned; watched).
    explicit AdjuntosGrupo(RemoteConnection *remote);
    ~AdjuntosGrupo();
    Q_DISABLE_COPY(AdjuntosGrupo)

    SClientDataSet &webServices() const;   ///< SClntDtStGnWebse
    SClientDataSet &documentTypes() const; ///< SClntDtStBiDocum
    SClientDataSet &group() const;         ///< QryGnRadju
    SClientDataSet &lines() const;         ///< QryGnAdjun

    /// Reads the company's storage-service row ("M") and the document types of the program. Sets
    /// useService() and serviceUrl().
    void readWebServices(int company, const QString &program);
    bool useService() const { return m_useService; }
    QString serviceUrl() const { return m_serviceUrl; }

    /// The statements of the other three requests (web-service settings, document types, lines).
    static QString webServicesSql();
    static QString documentTypesSql();
    static QString linesSql();
    /// The group query's lines: ADJ_GUID selected when `withGuid`, the group found by it when
    /// `withGuid` and the company has a storage service, else by RAD_LLAV.
    static QStringList groupSql(bool withGuid, bool byGuid);
    /// Closes the group and writes its SQL (see groupSql, with useService()).
    void prepareGroup(bool withGuid);
    /// Whether the group query finds groups by ADJ_GUID.
    bool findsByGuid() const { return m_byGuid; }
    /// Opens the group: company, program, table (trimmed, upper case) and the key text or the group
    /// identifier (trimmed), as prepareGroup chose; then its lines.
    void openGroup(int company, const QString &program, const QString &table, const QString &keyOrGuid);
    /// Opens the lines of the current group (RAD_CONT 0 when there is none).
    void openLines(int company);
    /// Whether the open group has lines.
    bool hasLines() const;

    /// Asks the storage service whether a group holds attachments (code 0 and a description).
    bool serviceHasAttachments(int company, const QString &guid) const;

    /// For a group that only looks up (the button asks at every scroll): each dataset keeps the fields
    /// of its first open while its statement stays the same, and, with no control on them, the datasets
    /// send no notices.
    void setKeepFields(bool on);

private:
    void opened(SClientDataSet &ds);

    QPointer<RemoteConnection> m_remote;
    std::unique_ptr<SClientDataSet> m_webse, m_docum, m_radju, m_adjun;
    bool m_useService = false;
    bool m_byGuid = false;
    bool m_keepFields = false;
    QString m_serviceUrl;
};

} // namespace brisel::documents
