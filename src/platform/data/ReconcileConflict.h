#pragma once
// A change the server refused because someone else changed or removed the record meanwhile, with the
// record as the server holds it now. The client dataset hands it to OnReconcileError as the
// ReconcileError of that row; the reconcile dialog shows the server's values beside the read and the
// typed ones, and a correction starts from them. The server tells the current record among the
// apply's per-change values (ApplyResult::assigned, under the refused change's index).
#include "platform/appserver/ApplyErrors.h"
#include "platform/data/ReconcileError.h"

namespace brisel {

class ReconcileConflict : public ReconcileError {
public:
    ReconcileConflict(const QString &message, int errorCode, UpdateKind kind, const QList<FieldMeta> &fields,
                      const QVariantList &originalValues, const QVariantList &newValues, const QVariantList &serverValues);
    [[noreturn]] void raise() const override { throw *this; }

    /// The record as the server holds it now, in the fields' order; empty when the server told none
    /// (the record is gone, or the table has no key to find it by).
    const QVariantList &serverValues() const { return m_server; }
    /// The values a correction saves: every field the change set (newValues differing from the
    /// original) over the server's current record; newValues when the server told none.
    QVariantList newValuesOverServer() const;

    /// The server's current record an error carries; empty for any error but a conflict that has one.
    static QVariantList serverValuesOf(const ReconcileError &error);
    /// The server no longer holds the record (another user deleted it): there is nothing to show of
    /// it on the server's side, and dropping the change leaves nothing to keep on screen.
    bool recordGone() const { return errorCode() == ApplyErrorRecordGone; }
    static bool isRecordGone(const ReconcileError &error) { return error.errorCode() == ApplyErrorRecordGone; }

private:
    QVariantList m_server;
};

} // namespace brisel
