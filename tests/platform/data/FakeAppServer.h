#pragma once
// A small in-memory application server for the dataset tests: one packet per provider, every call
// recorded, and scripted answers for apply (a thrown failure, refused rows, assigned values).
#include "platform/appserver/AppServer.h"
#include "platform/core/Exceptions.h"

#include <QStringList>
#include <functional>

namespace brisel::test {

class FakeAppServer : public AppServer {
public:
    QHash<QString, Packet> packets;        ///< by provider name
    QStringList calls;                     ///< "fetch:<provider>", "apply:<provider>", "execute:<provider>", "call:<method>"
    QList<Delta> applied;                  ///< every delta received
    QStringList identities;                ///< every apply's identity, answered or failed
    Params lastParams;
    QString lastCommandText;
    int lastMaxErrors = 0;
    QString failApplyWith;                 ///< non-empty: apply throws DatabaseError with this text
    QHash<int, QString> refuse;            ///< change index -> message
    QList<QPair<int, QVariantMap>> assign; ///< values handed back on apply
    qint64 rowsAffected = 1;
    std::function<QVariant(const QString &, QVariantList &)> onCall;
    std::function<void()> onApply;         ///< runs when apply is called (to log the moment)

    Packet fetch(const QString &provider, const QString &commandText, const Params &params) override
    {
        calls << QStringLiteral("fetch:") + provider;
        lastCommandText = commandText;
        lastParams = params;
        return packets.value(provider);
    }
    ApplyResult apply(const QString &provider, const QString &commandText, const Delta &delta, int maxErrors) override
    {
        calls << QStringLiteral("apply:") + provider;
        lastCommandText = commandText;
        lastMaxErrors = maxErrors;
        identities << delta.identity;
        if (onApply)
            onApply();
        if (!failApplyWith.isEmpty())
            throw DatabaseError(failApplyWith);
        applied << delta;
        ApplyResult r;
        for (auto it = refuse.cbegin(); it != refuse.cend(); ++it)
            if (it.key() < delta.changes.size())
                r.errors << ApplyError{it.key(), it.value(), 0};
        r.assigned = assign;
        return r;
    }
    qint64 execute(const QString &provider, const QString &commandText, const Params &params) override
    {
        calls << QStringLiteral("execute:") + provider;
        lastCommandText = commandText;
        lastParams = params;
        return rowsAffected;
    }
    QVariant call(const QString &method, QVariantList &args) override
    {
        calls << QStringLiteral("call:") + method;
        return onCall ? onCall(method, args) : QVariant();
    }

    int count(const QString &prefix) const
    {
        int n = 0;
        for (const QString &c : calls)
            if (c.startsWith(prefix))
                ++n;
        return n;
    }
};

/// Metadata of one field.
inline FieldMeta meta(const QString &name, FieldType type, int size = 0, bool key = false, bool required = false)
{
    FieldMeta m;
    m.name = name;
    m.type = type;
    m.size = size;
    m.key = key;
    m.required = required;
    return m;
}

/// Employees: COD_EMPL (key), NOM_EMPL, FEC_INGR, SAL_BASI.
inline Packet employees()
{
    Packet p;
    p.fields = {meta("COD_EMPL", FieldType::Integer, 0, true, true), meta("NOM_EMPL", FieldType::String, 30),
                meta("FEC_INGR", FieldType::Date), meta("SAL_BASI", FieldType::Float)};
    p.rows = {{qint32(1), QString("ANA"), QDate(2020, 1, 31), 1000.5},
              {qint32(2), QString("LUIS"), QDate(2021, 6, 1), 2000.0},
              {qint32(3), QString("MARTA"), QVariant(), QVariant()}};
    return p;
}

} // namespace brisel::test
