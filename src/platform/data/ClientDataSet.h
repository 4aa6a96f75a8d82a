#pragma once
// A client dataset: records in memory with a change log, fed by a named provider of the application
// server. Posts and deletes go into the change log; ApplyUpdates sends it as a delta and reconciles
// the refused rows through OnReconcileError. Without a provider it is an in-memory table
// (createDataSet from field definitions).
#include "platform/appserver/AppServer.h"
#include "platform/data/DataSet.h"
#include "platform/data/Params.h"
#include "platform/data/ReconcileError.h"
#include "platform/data/RemoteConnection.h"

#include <QPointer>

namespace brisel {

class ChangeLog;

/// The change status of the current record.
enum class UpdateStatus { Unmodified, Modified, Inserted, Deleted };

class ClientDataSet : public DataSet {
    Q_OBJECT
    Q_PROPERTY(QString ProviderName READ providerName WRITE setProviderName)
    Q_PROPERTY(QString CommandText READ commandText WRITE setCommandText)
    Q_PROPERTY(brisel::RemoteConnection *RemoteServer READ remoteServer WRITE setRemoteServer)
    Q_PROPERTY(int PacketRecords READ packetRecords WRITE setPacketRecords)
public:
    explicit ClientDataSet(QObject *parent = nullptr);
    ~ClientDataSet() override;

    QString providerName() const { return m_providerName; }
    /// Changing the provider closes the dataset.
    void setProviderName(const QString &name);
    QString commandText() const { return m_commandText; }
    /// Stores the text (no other effect here; subclasses add theirs).
    virtual void setCommandText(const QString &text);
    ParamList &params() { return m_params; }
    const ParamList &params() const { return m_params; }
    /// Records per packet as the screens set it (-1: all at once). Kept for the screens that read it;
    /// every fetch still brings the whole result.
    int packetRecords() const { return m_packetRecords; }
    void setPacketRecords(int records) { m_packetRecords = records; }

    /// The connection that yields the server (not owned; watched).
    RemoteConnection *remoteServer() const { return m_remote; }
    void setRemoteServer(RemoteConnection *connection);
    /// A server given directly (used when no connection is set).
    void setAppServer(AppServerPtr server) { m_directServer = std::move(server); }
    /// The server: the connection's (connecting it when needed), else the direct one, else a
    /// DataSetProvider named ProviderName among the owner's children. Throws DatabaseError
    /// "<name>: Missing data provider or data packet" when there is none.
    AppServerPtr appServer() const;
    /// Same remote server as `other` (its connection and its direct server).
    void setRemoteServerFrom(const ClientDataSet &other);

    // ---- change log
    /// Number of pending changes (one per changed record).
    qint64 changeCount() const;
    /// The pending changes as the server receives them.
    Delta delta() const;
    /// Sends the change log (after saving a pending edit; when that save is refused and the record
    /// stays in edit, nothing is sent and 0 is returned). Returns the number of refused rows; each
    /// goes to OnReconcileError (this dataset is passed, its cursor not moved) and its action is
    /// carried out: Skip, Merge and Abort keep the change pending (Abort stops the reconcile),
    /// Cancel and Refresh undo it (a deleted record comes back where it was), Correct takes the
    /// handler's newValues and keeps it pending. Unless the server says it rolled the apply back,
    /// accepted rows leave the log before any handler runs and take the values the server
    /// assigned; after a roll-back every change stays pending. Throws what the call throws (the log
    /// is then untouched) and what a handler throws.
    int applyUpdates(int maxErrors);
    /// Rows of another provider's table (an audit row) that go to the server with the change that the
    /// post or delete under way makes to the current record: called from its before-post or
    /// before-delete event. The server writes them in that change's own step, so that they are kept
    /// exactly when the change is; they are dropped with the change (cancelled, or an inserted record
    /// deleted before it was sent). A post that changes nothing sends them alone at once, and a
    /// refusal fails the post. The provider must be one of this dataset's server.
    void carryWithChange(const QString &provider, const QString &commandText, const Delta &rows);
    /// Drops every pending change, restoring the records as fetched.
    void cancelUpdates();
    /// Makes the current values the original ones and empties the log.
    void mergeChangeLog();
    /// Undoes the pending change of the current record.
    void revertRecord();
    UpdateStatus updateStatus() const;
    bool logChanges() const { return m_logChanges; }
    void setLogChanges(bool on) { m_logChanges = on; }

    ReconcileErrorEvent &onReconcileError() { return m_onReconcileError; }
    /// While OnReconcileError runs: the id of the refused record (Bookmark::id); 0 otherwise.
    quint32 reconcilingRecordId() const { return m_reconcilingId; }
    /// Whether a record (by Bookmark::id) has a change in the log.
    bool hasPendingChange(quint32 recordId) const;
    /// Undoes the pending change of a record (by Bookmark::id), as revertRecord does.
    void revertPendingChange(quint32 recordId);

    // ---- other work
    /// Runs the command text (a statement returning no rows) through the provider with the params.
    /// Returns the rows affected.
    qint64 execute();
    /// Makes an empty, open, in-memory dataset from fieldDefs (or from the persistent fields when
    /// there are no definitions). DatabaseError when there are neither.
    void createDataSet();
    /// Removes every record and every pending change; the server is not told.
    void emptyDataSet();
    /// The records as a packet (current values) and a dataset opened on a given packet.
    Packet data() const;
    void setData(const Packet &packet);

protected:
    void internalOpen() override;
    void internalClose() override;
    void internalPost(bool inserting, int row) override;
    void internalDelete() override;
    void internalRefresh() override;
    void checkRefresh() const override;
    QVariant originalValue(const Field &field) const override;
    void changeEventsBegin() override;

private:
    Delta buildDelta(QList<quint32> *recordIds) const;
    /// Gives the rows staged for `recordId` to its pending change; drops every staged row.
    void adoptStaged(quint32 recordId);
    /// Applies the staged rows on their own (the post left no change for them to go with).
    void sendStagedAlone();

    QString m_providerName;
    QString m_commandText;
    ParamList m_params;
    QPointer<RemoteConnection> m_remote;
    AppServerPtr m_directServer;
    std::unique_ptr<ChangeLog> m_log;
    bool m_logChanges = true;
    int m_packetRecords = -1;
    bool m_hasPacket = false;
    Packet m_packet; ///< given by setData, used by the next open
    ReconcileErrorEvent m_onReconcileError;
    quint32 m_reconcilingId = 0;
    /// The last apply that got no answer: sent again unchanged, it goes under the same identity, so
    /// that a server that did keep it answers as it did the first time instead of writing it twice.
    Delta m_unanswered;
    /// Rows given by carryWithChange during the change events under way, by the record they describe.
    QList<std::pair<quint32, CarriedRows>> m_staged;
};

} // namespace brisel
