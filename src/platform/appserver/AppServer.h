#pragma once
// The application server as the client sees it: named providers (fetch, apply, execute) and late-bound
// methods. Transports (in-process, TCP) implement this class; client datasets talk only to it.
#include "platform/core/FieldType.h"

#include <QBitArray>
#include <QList>
#include <QString>
#include <QUuid>
#include <QVariant>
#include <functional>
#include <memory>

namespace brisel {

/// Metadata of one field of a packet, from the server's catalogue.
struct FieldMeta {
    QString name;
    FieldType type = FieldType::Unknown;
    int size = 0;          ///< characters for strings, bytes for blobs
    int precision = 0;     ///< BCD digits
    int scale = 0;         ///< BCD decimals
    bool key = false;      ///< part of the table's primary key
    bool required = false; ///< NOT NULL
    bool readOnly = false; ///< computed by the statement (not a column of the provider's table)
    QString origin;        ///< "TABLE.COLUMN" where known
    bool operator==(const FieldMeta &) const = default;
};

/// A result set: field metadata and rows of values (null QVariant for SQL NULL). Values keep their
/// types: qint16 for SMALLINT, qint32 for INTEGER, qint64 for BIGINT, double, QString, QDate for
/// DATE, QDateTime for TIMESTAMP, QTime for TIME, bool, QByteArray for blobs.
struct Packet {
    QList<FieldMeta> fields;
    QList<QVariantList> rows;
    /// Unique keys beyond the primary key: each a list of field names.
    QList<QStringList> uniqueKeys;
    int indexOf(const QString &fieldName) const; ///< case-insensitive; -1 when absent
};

/// A named, typed parameter. A name may repeat in the command text; it binds one value.
struct Param {
    QString name;
    FieldType type = FieldType::Unknown;
    QVariant value;
};
using Params = QList<Param>;

/// Kind of a row change, numbered as the platform's update kinds.
enum class UpdateKind { Modify = 0, Insert = 1, Delete = 2 };

/// One row change. `original` holds every field's value as fetched (empty list for an insert);
/// `current` holds every field's value after the change (empty list for a delete); `changed` marks the
/// fields a modify or insert set.
struct RowChange {
    UpdateKind kind = UpdateKind::Modify;
    QVariantList original;
    QVariantList current;
    QBitArray changed;
    bool operator==(const RowChange &) const = default;
};

/// Rows of another provider's table that go with one change of a delta (the audit rows that describe
/// it): the server writes them in that change's own step, so that they are kept exactly when the change
/// is, and a row of them refused refuses the change.
struct CarriedRows {
    int changeIndex = -1; ///< the change of Delta::changes they go with
    QString provider;
    QString commandText;
    QList<FieldMeta> fields;
    QList<RowChange> changes;
    bool operator==(const CarriedRows &) const = default;
};

/// A change log sent to a provider: the field layout and the row changes in the order they were made.
struct Delta {
    QList<FieldMeta> fields;
    QList<RowChange> changes;
    /// Rows of other tables written with the change they name, in its step.
    QList<CarriedRows> carried;
    /// Names this apply for its session (empty: unnamed). The server keeps the answer of a named apply
    /// it committed; the same apply sent again under the same name (its first answer was lost on the
    /// way) gets that answer back, and nothing is written twice.
    QString identity;
};

/// The rows of `carried` as a change log of their own table.
inline Delta deltaOf(const CarriedRows &carried)
{
    Delta rows;
    rows.fields = carried.fields;
    rows.changes = carried.changes;
    return rows;
}

/// A refused row change.
struct ApplyError {
    int changeIndex = -1; ///< index in Delta::changes
    QString message;      ///< the server's message
    int errorCode = 0;
};

/// What an apply did: the refused changes and the values the server assigned (keys from counters,
/// defaults), by change index and field name.
struct ApplyResult {
    QList<ApplyError> errors;
    QList<QPair<int, QVariantMap>> assigned;
    /// More rows failed than `maxErrors` allowed: nothing of this apply was kept.
    bool rolledBack = false;
};

/// Takes the rows of a fetch one at a time, in order.
using RowSink = std::function<void(QVariantList &&row)>;

/// The server interface. Failures of the call itself (no connection, no session, SQL refused by
/// the engine on fetch/execute) throw brisel::Exception (DatabaseError for engine errors).
class AppServer {
public:
    virtual ~AppServer() = default;
    /// Runs one statement that returns rows through a provider. The command text may be empty for
    /// providers bound to one table (then the provider's own statement runs).
    virtual Packet fetch(const QString &provider, const QString &commandText, const Params &params) = 0;
    /// The same fetch with the rows handed to `sink` as they are read, not kept in the packet (which
    /// comes back with its fields and unique keys only): a caller that keeps the rows in a form of its
    /// own then never holds the whole packet as well. An empty sink leaves the rows in the packet. The
    /// default fetches the packet and hands its rows over one by one.
    virtual Packet fetchRows(const QString &provider, const QString &commandText, const Params &params, const RowSink &sink);
    /// Applies a change log in one transaction. Row errors come back in ApplyResult; when more than
    /// `maxErrors` rows fail (maxErrors >= 0) the whole apply is rolled back. -1 means no limit.
    virtual ApplyResult apply(const QString &provider, const QString &commandText, const Delta &delta, int maxErrors) = 0;
    /// Runs one statement that returns no rows; returns the rows affected.
    virtual qint64 execute(const QString &provider, const QString &commandText, const Params &params) = 0;
    /// A late-bound method. Arguments are passed by reference: the method may replace any item
    /// (output arrays are QVariantList items).
    virtual QVariant call(const QString &method, QVariantList &args) = 0;
    /// The largest request the server takes once logged in, in bytes as encoded on the way there; 0
    /// when there is none (in-process). A caller sending large values (a file's bytes) checks its
    /// size against this before sending.
    virtual qint64 maxRequestBytes() const { return 0; }
};

using AppServerPtr = std::shared_ptr<AppServer>;

/// Maps program ids to class ids and class ids to server factories, and connects to a server.
class AppServerRegistry {
public:
    using Factory = std::function<AppServerPtr()>;
    /// Registers an in-process server class.
    static void registerServer(const QUuid &classId, const QString &progId, Factory factory);
    static void unregisterServer(const QUuid &classId);
    /// Class id for a program id (case-insensitive); null when unknown.
    static QUuid classIdFromProgId(const QString &progId);
    /// Program id of a class id; empty when unknown.
    static QString progIdFromClassId(const QUuid &classId);
    /// Connects to the server class `classId` on `computerName`: an empty (or blank) computer name or
    /// "(embedded)" means in-process; otherwise "host[:port]" over TCP. Throws brisel::Exception.
    static AppServerPtr connect(const QString &computerName, const QUuid &classId);
    /// The in-process factory of a class; empty when the class is not registered here.
    static Factory factory(const QUuid &classId);
};

} // namespace brisel
