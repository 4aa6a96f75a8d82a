#include "components/data/SClientDataSet.h"

#include "platform/core/Dialogs.h"
#include "platform/data/ReconcileConflict.h"
#include "platform/data/ReconcileErrorDialog.h"

using namespace brisel;

SClientDataSet::SClientDataSet(QObject *owner) : ClientDataSet(owner), m_sql(new StringList(this))
{
    onReconcileError().set(
        [this](DataSet &ds, ReconcileError &e, UpdateKind kind, ReconcileAction &action) {
            OrlanReconcileError(ds, e, kind, action);
        },
        this);
    connect(m_sql, &StringList::changed, this, &SClientDataSet::QueryChanged);
}

SClientDataSet::~SClientDataSet() = default;

void SClientDataSet::QueryChanged()
{
    setCommandText(m_sql->text());
}

void SClientDataSet::setCommandText(const QString &text)
{
    ClientDataSet::setCommandText(text);
    close();
    // the list's change notice calls back with equal texts, which ends the exchange
    if (m_sql->text() != commandText())
        m_sql->setText(commandText());
}

void SClientDataSet::SetSQLQuery(const QStringList &lines)
{
    QString text;
    for (const QString &l : lines)
        text += l + StringList::lineBreak();
    if (text == m_sql->text())
        return;
    close();
    m_sql->beginUpdate();
    m_sql->setLines(lines);
    if (commandText() != m_sql->text())
        setCommandText(m_sql->text());
    m_sql->endUpdate();
}

void SClientDataSet::Loaded()
{
    m_loading = false;
    if (!commandText().isEmpty() && commandText() != m_sql->text())
        m_sql->setText(commandText());
}

void SClientDataSet::post()
{
    ClientDataSet::post();
    ExecuteApplyUpdates();
    // A refused record is back in edit (the reconcile rules) or still waits in the change log.
    if (state() == brisel::DataSetState::Browse && (!m_autoApply || changeCount() <= 0))
        emit saved();
}

void SClientDataSet::internalDelete()
{
    const quint32 id = bookmark().id;
    ClientDataSet::internalDelete();
    ExecuteApplyUpdates();
    if (m_autoApply && id && (hasPendingChange(id) || storageRowOf(id) >= 0)) {
        // The server refused the deletion (a Cancel answer has already put the record back): the
        // server still holds the record, so it comes back where it was, current again, and the
        // delete stops here.
        revertPendingChange(id);
        resyncOn(id);
        brisel::abort();
    }
}

void SClientDataSet::ExecuteApplyUpdates()
{
    if (!m_autoApply)
        return;
    if (changeCount() <= 0)
        return;
    try {
        applyUpdates(-1);
    } catch (const Abort &) {
        throw;
    } catch (const Exception &e) {
        throw Exception(objectName() + QStringLiteral(": ") + e.message());
    }
}

void SClientDataSet::OrlanReconcileError(DataSet &, ReconcileError &e, UpdateKind updateKind, ReconcileAction &action)
{
    // the clerk reads the fields by the names the screen gives them
    QStringList labels;
    for (const FieldMeta &m : e.fields()) {
        const Field *f = findField(m.name);
        labels.append(f ? f->displayLabel() : m.name);
    }
    action = ReconcileErrorDialog::handleReconcileError(e, updateKind, labels);
    // Cancel and Refresh drop the typing for what the server holds (the apply shows its record, or
    // takes the record off the screen when it is gone): nothing to go back to. Where the server could
    // not tell its record, the clerk is told that the screen keeps the copy read before.
    if (action == ReconcileAction::Cancel || action == ReconcileAction::Refresh) {
        if (updateKind != UpdateKind::Insert && e.errorCode() == ApplyErrorRecordChanged && !ReconcileConflict::isRecordGone(e)
            && ReconcileConflict::serverValuesOf(e).isEmpty())
            dialogs().showMessage(QStringLiteral("El servidor no informó el registro actual; la pantalla conserva los valores leídos antes."));
        return;
    }
    // A refused deletion has no edit to go back to (internalDelete brings the record back).
    if (updateKind == UpdateKind::Delete)
        return;
    const quint32 refused = reconcilingRecordId();
    if (!refused) {
        edit(); // called by hand, outside an apply
        return;
    }
    // Only the refused record goes back to editing: editing whatever record is current would hand
    // the typed values to another record at the next save.
    if (state() != DataSetState::Browse || bookmark().id != refused)
        return;
    const int row = currentStorageRow();
    const bool correcting = action == ReconcileAction::Correct || action == ReconcileAction::Merge;
    // Correct and Merge put what was typed over the server's current record, which the edit then
    // starts from: the next save relies on those values and meets no conflict but a newer one.
    const auto *conflict = dynamic_cast<const ReconcileConflict *>(&e);
    const bool overServer = correcting && updateKind == UpdateKind::Modify && conflict && conflict->serverValues().size() == columnCount();
    QVariantList typed = storedRecord(row).values();
    if (overServer)
        typed = conflict->newValuesOverServer();
    else if (action == ReconcileAction::Correct && e.newValues().size() == columnCount())
        typed = e.newValues();
    // The record shows what the server holds again and the typing goes back into the edit buffer:
    // the edit starts from the server's values (its handlers and the audit snapshot see those),
    // leaving the record saves it again, and cancelling gives the server's record.
    const bool wasLast = recNo() == recordCount();
    revertPendingChange(refused);
    if (const int at = storageRowOf(refused); overServer && at >= 0)
        replaceStoredValues(at, conflict->serverValues());
    if (updateKind == UpdateKind::Insert)
        wasLast ? append() : insert();
    else
        edit();
    if (!inEditMode())
        return;
    editBuffer() = typed;
    setModified(true);
    notifyDataSetChanged();
    // A correction is only on screen yet: the clerk saves it (or cancels it) as any other edit.
    if (correcting)
        dialogs().showMessage(action == ReconcileAction::Merge
                                  ? QStringLiteral("El registro combinado está en edición y espera ser guardado.")
                                  : QStringLiteral("El registro corregido está en edición y espera ser guardado."));
}

void SClientDataSet::BriselReconcileError(DataSet &, ReconcileError &e, UpdateKind, ReconcileAction &)
{
    throw DatabaseError(e.message());
}
