/*
 * A dataset whose rows come either from a packet held in memory or from an application server
 * reached by provider name. Local edits are not written; they go to a ChangeLog and leave as one
 * Delta in applyUpdates. Each refused change is passed to the reconcile handler, whose action
 * decides whether the change is kept, dropped or rebased on the server's record. Rows of other
 * tables that should travel with a change are staged by carryWithChange after changeEventsBegin
 * has cleared the stage. internalPost or internalDelete then attaches them to the pending entry,
 * or sends them at once when changes are not logged.
 */
#include "platform/data/ClientDataSet.h"

#include "platform/data/ChangeLog.h"
#include "platform/data/DataSetProvider.h"
#include "platform/data/DataValues.h"
#include "platform/data/Field.h"
#include "platform/data/ReconcileConflict.h"

#include <QSet>
#include <QUuid>

namespace brisel {

namespace {

// The record a refused change meant, as the server holds it now: the server tells it among the
// per-change values of the apply, under the refused change's index, for a record someone changed
// meanwhile. The fields it does not name (not columns of the table) keep the values as read; each
// value is kept as its field keeps it. Empty when the server told nothing.
QVariantList serverRecordOf(const DataSet &ds, const QList<FieldMeta> &fields, const QVariantList &original,
                            const ApplyResult &result, int changeIndex)
{
    // An insert's empty original, or any other width mismatch, yields no server record.
    if (original.size() != fields.size())
        return {};
    // Only the first assigned entry for that change index is used.
    for (const auto &a : result.assigned) {
        if (a.first != changeIndex)
            continue;
        QVariantList values = original;
        for (qsizetype i = 0; i < fields.size(); ++i) {
            const auto told = a.second.constFind(fields.at(i).name);
            if (told == a.second.constEnd())
                continue;
            const Field *f = ds.findField(fields.at(i).name);
            // The value is put in the field's canonical form so it compares like stored values. A
            // name with no field keeps the value as the server sent it.
            values[i] = f ? f->canonicalValue(*told) : *told;
        }
        return values;
    }
    return {};
}

} // namespace

// The dataset owns its change log for its whole life.
ClientDataSet::ClientDataSet(QObject *parent) : DataSet(parent), m_log(std::make_unique<ChangeLog>()) {}

ClientDataSet::~ClientDataSet() = default;

void ClientDataSet::setProviderName(const QString &name)
{
    // Setting the same name leaves an open dataset untouched. A new name closes it, so the open
    // rows never belong to another provider.
    if (name == m_providerName)
        return;
    close();
    m_providerName = name;
}

void ClientDataSet::setCommandText(const QString &text)
{
    // This does not close the dataset; the text is used by the next open or execute.
    m_commandText = text;
}

void ClientDataSet::setRemoteServer(RemoteConnection *connection)
{
    if (connection == m_remote)
        return;
    close();
    m_remote = connection;
}

void ClientDataSet::setRemoteServerFrom(const ClientDataSet &other)
{
    // Unlike setRemoteServer, this copies both servers without closing.
    m_remote = other.m_remote;
    m_directServer = other.m_directServer;
}

AppServerPtr ClientDataSet::appServer() const
{
    // Order of precedence: the remote connection, then the direct server, then a direct child
    // provider of the parent whose name matches ignoring case. If none is found, the call ends in
    // databaseError.
    if (m_remote)
        return m_remote->appServer();
    if (m_directServer)
        return m_directServer;
    if (!m_providerName.isEmpty() && parent()) {
        const auto providers = parent()->findChildren<DataSetProvider *>(QString(), Qt::FindDirectChildrenOnly);
        for (DataSetProvider *p : providers)
            if (p->objectName().compare(m_providerName, Qt::CaseInsensitive) == 0)
                return p->asAppServer();
    }
    databaseError(QStringLiteral("Missing data provider or data packet"));
}

// ---------------------------------------------------------------- open and close

void ClientDataSet::internalOpen()
{
    Packet packet;
    if (m_hasPacket) {
        packet = std::move(m_packet);
        // The packet is used only once. A later open goes to the provider.
        m_packet = Packet{};
        m_hasPacket = false;
        makeFields(packet.fields);
        makeIndexDefs(packet.fields, packet.uniqueKeys);
        setRecords(std::move(packet.rows));
    } else {
        if (m_providerName.isEmpty())
            databaseError(QStringLiteral("Missing data provider or data packet"));
        // Each row is packed as it arrives, so a large fetch is never held twice.
        QList<Record> records;
        // Rows may arrive through the callback or inside packet.rows. Both are kept, callback rows
        // first.
        packet = appServer()->fetchRows(m_providerName, m_commandText, m_params.items(),
                                        [&records](QVariantList &&row) { records.append(Record(row, 0)); });
        for (const QVariantList &row : std::as_const(packet.rows))
            records.append(Record(row, 0));
        makeFields(packet.fields);
        makeIndexDefs(packet.fields, packet.uniqueKeys);
        setRecords(std::move(records));
    }
    // Freshly loaded rows have no pending changes.
    m_log->clear();
}

void ClientDataSet::internalClose()
{
    m_log->clear();
}

void ClientDataSet::checkRefresh() const
{
    // A refresh would throw away pending changes, so it is refused while the log holds any.
    if (changeCount() > 0)
        databaseError(QStringLiteral("Must apply updates before refreshing data"));
}

void ClientDataSet::internalRefresh()
{
    if (m_providerName.isEmpty() && !m_remote && !m_directServer)
        return; // an in-memory table has nothing to reload
    internalClose();
    internalOpen();
}

void ClientDataSet::setData(const Packet &packet)
{
    close();
    // open() then loads this copy through internalOpen.
    m_packet = packet;
    m_hasPacket = true;
    open();
}

Packet ClientDataSet::data() const
{
    Packet p;
    if (!active())
        return p;
    // Holds stored values only; pending original values are not part of it.
    p.fields = columns();
    p.rows.reserve(storageCount());
    for (int i = 0; i < storageCount(); ++i)
        p.rows.append(storedRecord(i).values());
    return p;
}

void ClientDataSet::createDataSet()
{
    if (active())
        databaseError(QStringLiteral("Cannot perform this operation on an open dataset"));
    // Declared field definitions win. Otherwise metadata is taken from the data-kind fields; other
    // kinds are skipped.
    QList<FieldMeta> metas = fieldDefs().items();
    if (metas.isEmpty()) {
        for (const Field *f : fields()) {
            if (f->fieldKind() != FieldKind::Data)
                continue;
            FieldMeta m;
            m.name = f->fieldName();
            m.type = f->dataType();
            m.size = f->size();
            m.precision = f->precision();
            m.scale = f->scale();
            m.key = f->inKey();
            m.required = f->required();
            metas.append(m);
        }
    }
    if (metas.isEmpty())
        databaseError(QStringLiteral("No fields defined. Cannot create dataset"));
    Packet p;
    p.fields = metas;
    m_packet = p;
    m_hasPacket = true;
    open();
}

void ClientDataSet::emptyDataSet()
{
    checkActive();
    checkBrowseMode();
    // Removing from the end keeps the remaining row indexes valid. The log is then cleared, so the
    // removed rows never go to the server as deletes.
    while (storageCount() > 0)
        removeStoredRecord(storageCount() - 1);
    m_log->clear();
    resync();
}

qint64 ClientDataSet::execute()
{
    return appServer()->execute(m_providerName, m_commandText, m_params.items());
}

// ---------------------------------------------------------------- change log

void ClientDataSet::internalPost(bool inserting, int row)
{
    if (!m_logChanges) {
        // Without logging, the record change itself is not kept, and only its staged rows are
        // written.
        sendStagedAlone();
        return;
    }
    if (inserting) {
        m_log->recordInsert(editingRecordId());
        adoptStaged(editingRecordId());
        return;
    }
    const Record &stored = storedRecord(row);
    // A post that changed no value records nothing.
    if (stored.values() == editBuffer()) {
        // nothing changed: what was to go with the change goes with one still pending, or alone
        if (m_log->find(stored.id))
            adoptStaged(stored.id);
        else
            sendStagedAlone();
        return;
    }
    // If the record is already pending, its first original is kept.
    m_log->recordModify(stored.id, stored.values());
    adoptStaged(stored.id);
}

void ClientDataSet::internalDelete()
{
    const int row = currentStorageRow();
    if (m_logChanges && row >= 0) {
        const quint32 id = storedRecord(row).id;
        // The id of the next record lets an undo put the row back where it stood; 0 means it was
        // the last row.
        const quint32 next = row + 1 < storageCount() ? storedRecord(row + 1).id : 0;
        m_log->recordDelete(id, storedRecord(row).values(), next, row);
        adoptStaged(id);
    } else if (!m_logChanges) {
        sendStagedAlone(); // no change log to go with: written at once, as a post's are
    }
    // Adopted or sent, nothing staged outlives the delete, including rows staged for another
    // record.
    m_staged.clear();
    DataSet::internalDelete();
}

void ClientDataSet::changeEventsBegin()
{
    m_staged.clear(); // what an earlier attempt staged went nowhere
}

void ClientDataSet::carryWithChange(const QString &provider, const QString &commandText, const Delta &rows)
{
    if (rows.changes.isEmpty())
        return;
    quint32 id = 0;
    // With no current row, the rows are staged under id 0.
    if (state() == DataSetState::Insert)
        id = editingRecordId();
    else if (const int row = currentStorageRow(); row >= 0)
        id = storedRecord(row).id;
    CarriedRows carried;
    carried.provider = provider;
    carried.commandText = commandText;
    carried.fields = rows.fields;
    carried.changes = rows.changes;
    m_staged.append({id, carried});
}

void ClientDataSet::adoptStaged(quint32 recordId)
{
    QList<CarriedRows> rows;
    // Rows staged for other records are discarded by the clear below.
    for (const auto &[id, carried] : std::as_const(m_staged))
        if (id == recordId)
            rows.append(carried);
    m_staged.clear();
    if (m_log->find(recordId))
        m_log->carry(recordId, rows);
    // (an inserted record deleted before it was sent never reached the server: nothing to describe)
}

void ClientDataSet::sendStagedAlone()
{
    // The stage is emptied before sending, so a failure never sends these rows again. Groups after
    // a failing one are not sent.
    const QList<std::pair<quint32, CarriedRows>> staged = std::exchange(m_staged, {});
    for (const auto &[id, carried] : staged) {
        const ApplyResult result = appServer()->apply(carried.provider, carried.commandText, deltaOf(carried), 0);
        if (!result.errors.isEmpty())
            databaseError(result.errors.constFirst().message);
    }
}

QVariant ClientDataSet::originalValue(const Field &field) const
{
    const int row = currentStorageRow();
    if (state() != DataSetState::Insert && row >= 0) {
        // A pending entry answers from its saved original: null for an insert, and otherwise the
        // value at the field's column in fieldDefs.
        if (const ChangeLog::Entry *e = m_log->find(storedRecord(row).id)) {
            if (e->kind == UpdateKind::Insert)
                return {};
            // With no columns, or a name not found, the result is null.
            const int col = columns().isEmpty() ? -1 : fieldDefs().indexOf(field.fieldName());
            return col < 0 ? QVariant() : e->original.value(col);
        }
    }
    return DataSet::originalValue(field);
}

qint64 ClientDataSet::changeCount() const
{
    return m_log->count();
}

UpdateStatus ClientDataSet::updateStatus() const
{
    if (state() == DataSetState::Insert)
        return UpdateStatus::Inserted;
    const int row = currentStorageRow();
    if (row < 0)
        return UpdateStatus::Unmodified;
    const ChangeLog::Entry *e = m_log->find(storedRecord(row).id);
    if (!e)
        return UpdateStatus::Unmodified;
    // Any pending entry other than an insert reports Modified.
    return e->kind == UpdateKind::Insert ? UpdateStatus::Inserted : UpdateStatus::Modified;
}

Delta ClientDataSet::buildDelta(QList<quint32> *recordIds) const
{
    Delta delta;
    delta.fields = columns();
    const int n = int(delta.fields.size());
    for (const ChangeLog::Entry &e : m_log->ordered()) {
        RowChange c;
        c.kind = e.kind;
        // Changes follow first-change order. Index i in delta.changes matches ids[i] when
        // recordIds is given.
        if (e.kind != UpdateKind::Insert)
            c.original = e.original;
        if (e.kind != UpdateKind::Delete) {
            const int row = storageRowOf(e.recordId);
            // A record no longer stored is skipped entirely, with no change and no id, so changes
            // and ids stay aligned.
            if (row < 0)
                continue;
            c.current = storedRecord(row).values();
            c.changed = QBitArray(n);
            for (int i = 0; i < n; ++i) {
                const QVariant cur = c.current.value(i);
                // An insert marks every non-null column. A modify marks a column whose nullness
                // differs, or whose values differ when both are non-null. Example: original {1,
                // null, "a"} and current {1, "b", "a"} give bits 0,1,0.
                if (e.kind == UpdateKind::Insert)
                    c.changed.setBit(i, !isNullValue(cur));
                else {
                    const QVariant org = c.original.value(i);
                    c.changed.setBit(i, isNullValue(cur) != isNullValue(org) || (!isNullValue(cur) && cur != org));
                }
            }
        }
        delta.changes.append(c);
        for (CarriedRows carried : e.carried) {
            // Each carried group points back at the change it goes with.
            carried.changeIndex = int(delta.changes.size()) - 1;
            delta.carried.append(carried);
        }
        if (recordIds)
            recordIds->append(e.recordId);
    }
    return delta;
}

Delta ClientDataSet::delta() const
{
    return buildDelta(nullptr);
}

int ClientDataSet::applyUpdates(int maxErrors)
{
    checkActive();
    if (inEditMode() && !leaveRecord())
        return 0; // the save was refused and reconciled already: nothing more goes out now
    if (m_log->isEmpty())
        return 0;
    QList<quint32> ids;
    Delta delta = buildDelta(&ids);
    // m_unanswered survives only when the apply below threw. A resend of exactly that delta
    // therefore keeps its identity, and any other delta gets a new UUID.
    delta.identity = delta.fields == m_unanswered.fields && delta.changes == m_unanswered.changes && delta.carried == m_unanswered.carried
                             && !m_unanswered.identity.isEmpty()
        ? m_unanswered.identity
        : QUuid::createUuid().toString(QUuid::WithoutBraces);
    m_unanswered = delta;
    const ApplyResult result = appServer()->apply(m_providerName, m_commandText, delta, maxErrors);
    m_unanswered = Delta();

    QSet<int> failed;
    for (const ApplyError &e : result.errors)
        failed.insert(e.changeIndex);
    // Only the server knows whether it kept what it wrote; a rolled-back apply leaves every change
    // pending, so that the next apply sends each of them exactly once.
    if (!result.rolledBack) {
        // accepted rows first, so that a handler that throws cannot send them twice
        for (const auto &a : result.assigned) {
            // Assigned values are skipped when their index is out of range or their change failed.
            if (a.first < 0 || a.first >= ids.size() || failed.contains(a.first))
                continue;
            const int row = storageRowOf(ids[a.first]);
            if (row < 0)
                continue;
            QVariantList values = storedRecord(row).values();
            for (auto it = a.second.cbegin(); it != a.second.cend(); ++it) {
                // Values the server assigned are written into the stored row by column name, in
                // canonical form.
                const int col = fieldDefs().indexOf(it.key());
                if (col >= 0 && col < values.size()) {
                    const Field *f = findField(it.key());
                    values[col] = f ? f->canonicalValue(it.value()) : it.value();
                }
            }
            replaceStoredValues(row, values);
        }
        // Every change that did not fail leaves the log, with or without assigned values.
        for (int i = 0; i < ids.size(); ++i)
            if (!failed.contains(i))
                m_log->remove(ids[i]);
        // The notification goes out whenever any values were assigned, even if all of them were
        // skipped above.
        if (!result.assigned.isEmpty())
            notifyDataSetChanged();
    }

    bool changed = false;
    for (const ApplyError &err : result.errors) {
        if (err.changeIndex < 0 || err.changeIndex >= ids.size())
            continue;
        const RowChange &change = delta.changes[err.changeIndex];
        const quint32 id = ids[err.changeIndex];
        ReconcileConflict e(err.message, err.errorCode, change.kind, delta.fields, change.original, change.current,
                            serverRecordOf(*this, delta.fields, change.original, result, err.changeIndex));
        // A handler that leaves the action unset means Skip: the change stays pending.
        ReconcileAction action = ReconcileAction::Skip;
        // Marks the record under reconciliation while the handler runs. It is reset on both the
        // normal and the throwing path.
        m_reconcilingId = id;
        try {
            m_onReconcileError.call(*this, e, change.kind, action);
        } catch (...) {
            m_reconcilingId = 0;
            if (changed)
                resync();
            throw;
        }
        m_reconcilingId = 0;
        // Abort leaves this change and all later ones pending.
        if (action == ReconcileAction::Abort)
            break;
        // (a handler that took the change back into an edit has left nothing here to act on)
        if (action == ReconcileAction::Cancel || action == ReconcileAction::Refresh) {
            // Dropping the change shows what the server holds: its current record when it told one,
            // and no record at all when it has none (an export or a report then holds only what the
            // server has).
            if (const ChangeLog::Entry *entry = m_log->find(id)) {
                // A copy is taken because the entry lives in the log's hash, which remove()
                // alters.
                const ChangeLog::Entry copy = *entry;
                undoPendingChange(copy);
                m_log->remove(id);
                const int row = storageRowOf(id);
                // A vanished record that was not an insert loses its row. Otherwise, a full-width
                // server record replaces the row.
                if (row >= 0 && e.recordGone() && change.kind != UpdateKind::Insert)
                    removeStoredRecord(row);
                else if (row >= 0 && e.serverValues().size() == columnCount())
                    replaceStoredValues(row, e.serverValues());
                changed = true;
            }
        } else if ((action == ReconcileAction::Correct || action == ReconcileAction::Merge) && change.kind == UpdateKind::Modify
                   && !e.serverValues().isEmpty() && m_log->find(id)) {
            // The change now rests on what the server holds: the next apply succeeds, or meets only
            // a change made after this one.
            const int row = storageRowOf(id);
            if (row >= 0 && e.serverValues().size() == columnCount()) {
                // The change is rebased. The row first takes the server values, which become the
                // new original of a fresh modify entry with the same carried rows. The row then
                // takes the handler's values laid over the server's.
                const QList<CarriedRows> carried = m_log->find(id)->carried;
                m_log->remove(id);
                replaceStoredValues(row, e.serverValues());
                m_log->recordModify(id, e.serverValues());
                m_log->carry(id, carried);
                replaceStoredValues(row, e.newValuesOverServer());
                changed = true;
            }
        } else if (action == ReconcileAction::Correct && change.kind != UpdateKind::Delete && m_log->find(id)) {
            const int row = storageRowOf(id);
            // For an insert, or a modify without a server record, only the stored values change,
            // and the entry stays pending.
            if (row >= 0 && e.newValues().size() == columnCount()) {
                replaceStoredValues(row, e.newValues());
                changed = true;
            }
        }
    }
    if (changed)
        resync();
    // The count covers all errors, including those with a bad index and those after an Abort.
    return int(result.errors.size());
}

void ClientDataSet::cancelUpdates()
{
    if (!active())
        return;
    if (inEditMode())
        cancel();
    // latest first, so that each deleted record finds the one that followed it
    const QList<ChangeLog::Entry> entries = m_log->ordered();
    for (auto it = entries.crbegin(); it != entries.crend(); ++it)
        undoPendingChange(*it);
    m_log->clear();
    resync();
}

void ClientDataSet::mergeChangeLog()
{
    // The current stored values become the new base; nothing is sent and nothing is undone.
    m_log->clear();
}

void ClientDataSet::revertRecord()
{
    checkActive();
    if (inEditMode())
        cancel();
    const int row = currentStorageRow();
    if (row < 0)
        return;
    // Has no effect when the record has no pending change.
    revertPendingChange(storedRecord(row).id);
}

bool ClientDataSet::hasPendingChange(quint32 recordId) const
{
    return m_log->find(recordId) != nullptr;
}

void ClientDataSet::revertPendingChange(quint32 recordId)
{
    const ChangeLog::Entry *e = m_log->find(recordId);
    if (!e)
        return;
    // A copy is taken before the undo and the removal, since both work on the log's own entry.
    const ChangeLog::Entry copy = *e;
    undoPendingChange(copy);
    m_log->remove(recordId);
    resync();
}

} // namespace brisel
