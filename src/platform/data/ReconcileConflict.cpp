#include "platform/data/ReconcileConflict.h"

namespace brisel {

// Keeps the server's current record next to a refused change. It builds the values a correction
// saves by laying each field the user changed over that record. serverValuesOf reads that record
// from any ReconcileError and gives an empty list for an error that is not a conflict.
ReconcileConflict::ReconcileConflict(const QString &message, int errorCode, UpdateKind kind, const QList<FieldMeta> &fields,
                                     const QVariantList &originalValues, const QVariantList &newValues,
                                     const QVariantList &serverValues)
    : ReconcileError(message, errorCode, kind, fields, originalValues, newValues), m_server(serverValues)
{
}

QVariantList ReconcileConflict::newValuesOverServer() const
{
    const QVariantList &typed = newValues();
    const QVariantList &read = originalValues();
    const qsizetype n = typed.size();
    // When any of the three lists has another length (a deleted record, an insert), the typed
    // values are returned as they are.
    if (m_server.size() != n || read.size() != n)
        return typed;
    const auto isNull = [](const QVariant &v) { return !v.isValid() || v.isNull(); };
    QVariantList out = m_server;
    for (qsizetype i = 0; i < n; ++i) {
        // Invalid and null count as the same. Read 5 and typed 5 is unchanged; read null and typed
        // 0 is changed; read 5 and typed null is changed, so null overrides the server's value.
        const bool changed = isNull(typed.at(i)) != isNull(read.at(i)) || (!isNull(typed.at(i)) && typed.at(i) != read.at(i));
        if (changed)
            out[i] = typed.at(i);
    }
    return out;
}

QVariantList ReconcileConflict::serverValuesOf(const ReconcileError &error)
{
    const auto *conflict = dynamic_cast<const ReconcileConflict *>(&error);
    return conflict ? conflict->serverValues() : QVariantList();
}

} // namespace brisel
