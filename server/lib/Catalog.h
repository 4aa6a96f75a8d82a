#pragma once
// Column metadata from the server's own catalogue (PRAGMA table_info, pg_attribute), and the
// conversion of stored values to the types the client expects.
#include "lib/Schema.h"
#include "platform/core/FieldType.h"

#include <QDateTime>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QVariant>

namespace brisel::server {

struct ColumnInfo {
    QString name;          ///< upper case
    FieldType type = FieldType::Unknown;
    int size = 0;
    int precision = 0;
    int scale = 0;
    bool notNull = false;
    int keyPosition = 0;   ///< 1-based position in the primary key; 0 when not part of it
};

struct TableInfo {
    QString name;          ///< upper case
    QList<ColumnInfo> columns;
    bool exists() const { return !columns.isEmpty(); }
    const ColumnInfo *column(const QString &name) const;
    /// Primary-key columns in key order.
    QStringList keyColumns() const;
};

/// The columns of `table` (case-insensitive); empty when there is no such table. Throws DatabaseError.
TableInfo readTableInfo(QSqlDatabase &db, Engine engine, const QString &table);
/// Each engine's reading of the same (the dialect's readTable).
TableInfo readSqliteTableInfo(QSqlDatabase &db, const QString &table);
TableInfo readPostgresTableInfo(QSqlDatabase &db, const QString &table);
/// PostgreSQL: the columns of the relation with this oid.
TableInfo readTableInfoByOid(QSqlDatabase &db, quint32 oid);

/// The field type, size, precision and scale of a declared column type ("VARCHAR(80)", "numeric(15,2)",
/// "character varying(30)", "timestamp without time zone", ...).
void typeFromDeclared(const QString &declared, ColumnInfo &column);

/// A time stamp or date in the ISO layouts the engines write ("yyyy-MM-dd", "yyyy-MM-dd HH:mm:ss" with
/// 0 to 6 fraction digits, and a zone "+HH", "+HH:MM", "+HH:MM:SS" or "Z" on a value that has one),
/// read by position from `n` bytes at `p`; invalid for any other text. Milliseconds are kept, further
/// digits dropped; a value with a zone keeps its offset.
QDateTime isoTimeStampAt(const char *p, int n);
/// A clock "HH:mm:ss" with 0 to 6 fraction digits, the same way.
QTime isoClockAt(const char *p, int n);

/// A stored value as the client expects it for a field of `type` (qint16 for SMALLINT, QDate for
/// DATE...). Null stays an invalid QVariant.
QVariant fromStored(const QVariant &raw, FieldType type);
/// A client value made ready to bind to a column or parameter of `type` on `engine`.
QVariant toStored(const QVariant &value, FieldType type, Engine engine);

} // namespace brisel::server
