/*
 * Maps each reconcile action to its platform name. It also builds the DatabaseError that carries a
 * refused row change: its error code, kind, fields, and the fetched and sent values.
 */
#include "platform/data/ReconcileError.h"

namespace brisel {

QString reconcileActionName(ReconcileAction a)
{
    switch (a) {
    case ReconcileAction::Skip: return QStringLiteral("Skip");
    case ReconcileAction::Abort: return QStringLiteral("Abort");
    case ReconcileAction::Merge: return QStringLiteral("Merge");
    case ReconcileAction::Correct: return QStringLiteral("Correct");
    case ReconcileAction::Cancel: return QStringLiteral("Cancel");
    case ReconcileAction::Refresh: return QStringLiteral("Refresh");
    }
    // A value outside the enumerators gives an empty name.
    return {};
}

ReconcileError::ReconcileError(const QString &message, int errorCode, UpdateKind kind, const QList<FieldMeta> &fields,
                               const QVariantList &originalValues, const QVariantList &newValues)
    : DatabaseError(message), m_errorCode(errorCode), m_kind(kind), m_fields(fields), m_original(originalValues),
      m_new(newValues)
{
}

} // namespace brisel
