#pragma once
// A row change the server refused during ApplyUpdates, as handed to OnReconcileError.
#include "platform/appserver/AppServer.h"
#include "platform/core/Exceptions.h"
#include "platform/data/DataSetEvent.h"

namespace brisel {

/// What to do with a refused change (numbered as the platform's actions).
enum class ReconcileAction { Skip = 0, Abort = 1, Merge = 2, Correct = 3, Cancel = 4, Refresh = 5 };

/// The platform's name of an action ("Skip", "Cancel"...).
QString reconcileActionName(ReconcileAction a);

class ReconcileError : public DatabaseError {
public:
    ReconcileError(const QString &message, int errorCode, UpdateKind kind, const QList<FieldMeta> &fields,
                   const QVariantList &originalValues, const QVariantList &newValues);
    const char *className() const noexcept override { return "EReconcileError"; }
    [[noreturn]] void raise() const override { throw *this; }

    int errorCode() const { return m_errorCode; }
    UpdateKind updateKind() const { return m_kind; }
    const QList<FieldMeta> &fields() const { return m_fields; }
    /// Values as fetched (empty for an insert).
    const QVariantList &originalValues() const { return m_original; }
    /// Values the change sent (empty for a delete). A handler that answers Correct may change them.
    const QVariantList &newValues() const { return m_new; }
    QVariantList &newValuesRef() { return m_new; }

private:
    int m_errorCode;
    UpdateKind m_kind;
    QList<FieldMeta> m_fields;
    QVariantList m_original;
    QVariantList m_new;
};

/// OnReconcileError(DataSet, E, UpdateKind, Action). The dataset is the client dataset (its cursor is
/// not moved). Action starts as Skip.
using ReconcileErrorEvent = EventSlot<DataSet &, ReconcileError &, UpdateKind, ReconcileAction &>;

} // namespace brisel
