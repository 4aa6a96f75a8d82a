/*
 * Runs a SQL statement through Qt Sql, holds its rows as dataset records and writes edits back to
 * one update table. Opening reads the catalogue (SQLite declared types, the primary index), then
 * the rows, resolving each column's field type and normalizing every value to it. Posting and
 * deleting either issue INSERT, UPDATE or DELETE at once or, with cached updates, note the change
 * in m_log for applyUpdates to replay inside a transaction. m_insertedBefore keeps each applied
 * insert's values from before the write, so a rolled-back apply can clear the numbers the database
 * filled. Refreshing is refused while changes are pending.
 */
#include "platform/data/SqlDataSet.h"

#include "platform/data/ChangeLog.h"
#include "platform/data/DataValues.h"

#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlIndex>
#include <QSqlQuery>
#include <QSqlRecord>

namespace brisel {

namespace {

// A declared column type ("VARCHAR(20)", "SMALLINT", "NUMERIC(12,2)") as a field type and size.
FieldType typeFromDeclared(const QString &declared, int *size)
{
    // Captures a base name of letters and spaces and up to two numbers: "VARCHAR(20)" gives base
    // VARCHAR and n 20, "NUMERIC(12,2)" gives NUMERIC. Text the pattern rejects, such as "INT8"
    // with its digit, is compared whole.
    static const QRegularExpression re(QStringLiteral("^\\s*([A-Za-z ]+?)\\s*(?:\\((\\d+)(?:\\s*,\\s*(\\d+))?\\))?\\s*$"));
    const auto m = re.match(declared);
    const QString base = (m.hasMatch() ? m.captured(1) : declared).trimmed().toUpper();
    const int n = m.hasMatch() && !m.captured(2).isEmpty() ? m.captured(2).toInt() : 0;
    if (base == QLatin1String("SMALLINT") || base == QLatin1String("INT2"))
        return FieldType::SmallInt;
    if (base == QLatin1String("INTEGER") || base == QLatin1String("INT") || base == QLatin1String("INT4"))
        return FieldType::Integer;
    if (base == QLatin1String("BIGINT") || base == QLatin1String("INT8"))
        return FieldType::LargeInt;
    // Any name containing CHAR is a string type and gets the length; names starting with CHAR, and
    // BPCHAR and NCHAR, are fixed, others such as VARCHAR are variable. `size` is written only
    // here.
    if (base.contains(QLatin1String("CHAR"))) {
        *size = n;
        return base.startsWith(QLatin1String("CHAR")) || base == QLatin1String("BPCHAR") || base == QLatin1String("NCHAR")
                   ? FieldType::FixedChar
                   : FieldType::String;
    }
    if (base == QLatin1String("DATE"))
        return FieldType::Date;
    if (base == QLatin1String("TIME"))
        return FieldType::Time;
    if (base.startsWith(QLatin1String("TIMESTAMP")) || base == QLatin1String("DATETIME"))
        return FieldType::DateTime;
    if (base == QLatin1String("NUMERIC") || base == QLatin1String("DECIMAL"))
        return FieldType::FMTBcd;
    if (base == QLatin1String("DOUBLE") || base == QLatin1String("DOUBLE PRECISION") || base == QLatin1String("FLOAT")
        || base == QLatin1String("REAL") || base == QLatin1String("FLOAT8"))
        return FieldType::Float;
    if (base == QLatin1String("BOOLEAN") || base == QLatin1String("BOOL"))
        return FieldType::Boolean;
    if (base == QLatin1String("TEXT") || base == QLatin1String("CLOB"))
        return FieldType::Memo;
    if (base == QLatin1String("BLOB") || base == QLatin1String("BYTEA"))
        return FieldType::Blob;
    // Unknown sends the caller on to the driver's metatype.
    return FieldType::Unknown;
}

// PostgreSQL type OIDs the driver reports in QSqlField::typeID().
FieldType typeFromPgOid(int oid)
{
    // Each listed OID maps to a field type; any other gives Unknown, so the caller falls back to
    // declared types and then the metatype.
    switch (oid) {
    case 21: return FieldType::SmallInt;
    case 23: return FieldType::Integer;
    case 20: return FieldType::LargeInt;
    case 1042: return FieldType::FixedChar;
    case 1043: return FieldType::String;
    case 25: return FieldType::Memo;
    case 1082: return FieldType::Date;
    case 1083: return FieldType::Time;
    case 1114: case 1184: return FieldType::DateTime;
    case 16: return FieldType::Boolean;
    case 700: return FieldType::Single;
    case 701: return FieldType::Float;
    case 1700: return FieldType::FMTBcd;
    case 17: return FieldType::Blob;
    default: return FieldType::Unknown;
    }
}

FieldType typeFromMeta(QMetaType t)
{
    // The last fallback: anything unlisted, QString included, becomes String, so this never yields
    // Unknown.
    switch (t.id()) {
    case QMetaType::Short: return FieldType::SmallInt;
    case QMetaType::Int: return FieldType::Integer;
    case QMetaType::UInt: return FieldType::LongWord;
    case QMetaType::LongLong: case QMetaType::ULongLong: return FieldType::LargeInt;
    case QMetaType::Double: case QMetaType::Float: return FieldType::Float;
    case QMetaType::Bool: return FieldType::Boolean;
    case QMetaType::QDate: return FieldType::Date;
    case QMetaType::QTime: return FieldType::Time;
    case QMetaType::QDateTime: return FieldType::DateTime;
    case QMetaType::QByteArray: return FieldType::Blob;
    default: return FieldType::String;
    }
}

// A driver value in the field's storage type (SQLite hands integers as 64-bit and dates as text).
QVariant normalized(FieldType t, const QVariant &v)
{
    // A null of any kind comes back as an invalid variant.
    if (isNullValue(v))
        return {};
    switch (t) {
    // A value already in the storage type is kept; else it is converted, so SQLite's 64-bit 42
    // becomes qint32 42 for an Integer field.
    case FieldType::SmallInt: return v.metaType().id() == QMetaType::Short ? v : QVariant::fromValue(qint16(v.toInt()));
    case FieldType::Integer: case FieldType::AutoInc: return v.metaType().id() == QMetaType::Int ? v : QVariant::fromValue(qint32(v.toLongLong()));
    case FieldType::LargeInt: return v.metaType().id() == QMetaType::LongLong ? v : QVariant::fromValue(qint64(v.toLongLong()));
    case FieldType::Float: case FieldType::Single: case FieldType::FMTBcd: case FieldType::BCD: case FieldType::Currency:
        return v.metaType().id() == QMetaType::Double ? v : QVariant(v.toDouble());
    case FieldType::Boolean: return v.toBool();
    case FieldType::Date:
        if (v.metaType().id() == QMetaType::QString) {
            const QString s = v.toString();
            // Only the first ten characters are parsed, so a date text with a time after it still
            // gives the date; unparseable text is kept as it came.
            const QDate d = QDate::fromString(s.left(10), Qt::ISODate);
            return d.isValid() ? QVariant(d) : v;
        }
        // A date-time reported for a Date field keeps only its date.
        return v.metaType().id() == QMetaType::QDateTime ? QVariant(v.toDateTime().date()) : v;
    case FieldType::DateTime:
        // DateTime and Time parse text as ISO 8601 with milliseconds and keep it as text when that
        // fails.
        if (v.metaType().id() == QMetaType::QString) {
            const QDateTime dt = QDateTime::fromString(v.toString(), Qt::ISODateWithMs);
            return dt.isValid() ? QVariant(dt) : v;
        }
        return v;
    case FieldType::Time:
        if (v.metaType().id() == QMetaType::QString) {
            const QTime tm = QTime::fromString(v.toString(), Qt::ISODateWithMs);
            return tm.isValid() ? QVariant(tm) : v;
        }
        return v;
    default:
        return v;
    }
}

// The first table named after FROM in a statement: an identifier, possibly schema-qualified.
QString firstTableOf(const QString &sql)
{
    // Matches the first FROM anywhere, in any case: "select * from app.items i" gives "app.items";
    // a quoted name does not match and gives empty.
    static const QRegularExpression re(QStringLiteral("\\bFROM\\s+([A-Za-z_][A-Za-z0-9_$]*(?:\\.[A-Za-z_][A-Za-z0-9_$]*)?)"),
                                       QRegularExpression::CaseInsensitiveOption);
    const auto m = re.match(sql);
    return m.hasMatch() ? m.captured(1) : QString();
}

// The name under which the catalogue knows an unquoted table (PostgreSQL folds it to lower case).
QString catalogName(const QSqlDatabase &db, const QString &table)
{
    // Other drivers get the name as written.
    return db.driverName() == QLatin1String("QPSQL") ? table.toLower() : table;
}

bool isIdentifier(const QString &s)
{
    // One optional schema part; anything quoted or with spaces fails, and updateTable then yields
    // empty.
    static const QRegularExpression re(QStringLiteral("^[A-Za-z_][A-Za-z0-9_$]*(\\.[A-Za-z_][A-Za-z0-9_$]*)?$"));
    return re.match(s).hasMatch();
}

} // namespace

SqlDataSet::SqlDataSet(QObject *parent)
    : DataSet(parent), m_sql(new StringList(this)), m_log(std::make_unique<ChangeLog>())
{
    // Any edit to the statement text closes the dataset and reparses its parameters.
    connect(m_sql, &StringList::changed, this, &SqlDataSet::onSqlChanged);
}

SqlDataSet::~SqlDataSet() = default;

void SqlDataSet::onSqlChanged()
{
    // Closing first keeps an open result from outliving the text it was read with.
    close();
    m_params.parseSql(m_sql->text(), true);
}

void SqlDataSet::setConnection(SqlConnection *connection)
{
    if (connection == m_connection)
        return;
    // Closed before switching, so rows read from one database do not stay open against another.
    close();
    m_connection = connection;
}

void SqlDataSet::setConnectionName(const QString &name)
{
    if (name == m_connectionName)
        return;
    close();
    m_connectionName = name;
}

QSqlDatabase SqlDataSet::database() const
{
    // An explicit connection object wins and is connected on demand; else the named Qt connection,
    // or Qt's default one when the name is empty.
    if (m_connection)
        return m_connection->database();
    QSqlDatabase db = QSqlDatabase::database(m_connectionName.isEmpty() ? QString::fromLatin1(QSqlDatabase::defaultConnection)
                                                                        : m_connectionName);
    // An unregistered name gives an invalid handle, reported here as no connection.
    if (!db.isValid())
        databaseError(QStringLiteral("No connection"));
    return db;
}

QString SqlDataSet::statementText() const
{
    return m_sql->text();
}

bool SqlDataSet::canModify() const
{
    // Writable only when the base allows it, ReadOnly is off and RequestLive is on.
    return DataSet::canModify() && !m_updateOptions.readOnly && m_updateOptions.requestLive;
}

qint64 SqlDataSet::run(const QString &sql, const QVariantList &binds, QVariant *lastId)
{
    QSqlQuery q(database());
    if (binds.isEmpty()) {
        // run as it stands: some engines cannot prepare every statement (DDL, session settings)
        if (!q.exec(sql))
            throw DatabaseError(q.lastError().text());
    } else {
        if (!q.prepare(sql))
            throw DatabaseError(q.lastError().text());
        // With binds, each value fills the next "?" in order.
        for (const QVariant &v : binds)
            q.addBindValue(v);
        if (!q.exec())
            throw DatabaseError(q.lastError().text());
    }
    // The insert id is read only when asked for, which writeInsert does just for a counter left
    // empty.
    if (lastId)
        *lastId = q.lastInsertId();
    return q.numRowsAffected();
}

void SqlDataSet::execSQL()
{
    QStringList names;
    const QString text = ParamList::toPositional(statementText(), &names);
    QVariantList binds;
    for (const QString &n : std::as_const(names))
        binds.append(m_params.paramByName(n).value);
    // Values are bound in the order toPositional lists the names; the count lands in
    // m_rowsAffected.
    m_rowsAffected = run(text, binds);
}

void SqlDataSet::internalOpen()
{
    QSqlDatabase db = database();
    // the catalogue first: a forward-only result must not be interrupted by another statement
    QHash<QString, QPair<FieldType, int>> declared; // SQLite reports most columns as text
    const QString table = updateTable();
    if (!table.isEmpty() && db.driverName() == QLatin1String("QSQLITE")) {
        QSqlQuery info(db);
        if (info.exec(QStringLiteral("PRAGMA table_info(%1)").arg(quoted(table))))
            while (info.next()) {
                int size = 0;
                const FieldType t = typeFromDeclared(info.value(2).toString(), &size);
                declared.insert(info.value(1).toString().toUpper(), {t, size});
            }
    }
    QStringList primary;
    if (!table.isEmpty()) {
        // Primary-index names, upper-cased, mark key fields below; PostgreSQL needs the folded
        // name.
        const QSqlIndex idx = db.primaryIndex(catalogName(db, table));
        for (int i = 0; i < idx.count(); ++i)
            primary.append(idx.fieldName(i).toUpper());
    }

    QSqlQuery q(db);
    q.setForwardOnly(true);
    QStringList names;
    const QString text = ParamList::toPositional(statementText(), &names);
    if (!q.prepare(text))
        throw DatabaseError(q.lastError().text());
    for (const QString &n : std::as_const(names))
        q.addBindValue(m_params.paramByName(n).value);
    if (!q.exec())
        throw DatabaseError(q.lastError().text());
    // A statement that runs but returns no rows, such as an UPDATE, is refused here.
    if (!q.isSelect())
        databaseError(QStringLiteral("Command text does not return a result set"));

    const QSqlRecord rec = q.record();
    QList<FieldMeta> metas;
    for (int i = 0; i < rec.count(); ++i) {
        const QSqlField f = rec.field(i);
        FieldMeta m;
        m.name = f.name();
        FieldType t = FieldType::Unknown;
        int size = f.length() > 0 ? f.length() : 0;
        // Type order: the PostgreSQL OID, then the SQLite declared type (which also supplies its
        // length), then the driver's metatype; a driver-marked auto value overrides all of them as
        // AutoInc.
        if (db.driverName() == QLatin1String("QPSQL"))
            t = typeFromPgOid(f.typeID());
        if (t == FieldType::Unknown) {
            const auto it = declared.constFind(f.name().toUpper());
            if (it != declared.cend() && it->first != FieldType::Unknown) {
                t = it->first;
                if (it->second > 0)
                    size = it->second;
            }
        }
        if (t == FieldType::Unknown)
            t = typeFromMeta(f.metaType());
        if (f.isAutoValue())
            t = FieldType::AutoInc;
        m.type = t;
        // Only string types keep a size; AutoInc fields are read-only.
        m.size = isStringType(t) ? size : 0;
        m.precision = f.precision() > 0 ? f.precision() : 0;
        m.required = f.requiredStatus() == QSqlField::Required;
        m.key = primary.contains(f.name().toUpper());
        m.readOnly = t == FieldType::AutoInc;
        // Origin is TABLE.FIELD upper-cased: table app.items with field qty gives "APP.ITEMS.QTY".
        if (!table.isEmpty())
            m.origin = table.toUpper() + u'.' + f.name().toUpper();
        metas.append(m);
    }
    // a single integer key is the table's counter: the database fills it when it is left empty
    if (primary.size() == 1)
        for (FieldMeta &m : metas)
            if (m.key && isIntegerType(m.type))
                m.required = false;
    QList<QVariantList> rows;
    const int n = int(metas.size());
    // Rows are read in one forward pass, each value normalized to its column's resolved type.
    while (q.next()) {
        QVariantList row;
        row.reserve(n);
        for (int i = 0; i < n; ++i)
            row.append(normalized(metas[i].type, q.value(i)));
        rows.append(std::move(row));
    }
    // Fields and index definitions come from the metadata before the rows are stored; the log is
    // cleared as the new rows have no pending changes.
    makeFields(metas);
    makeIndexDefs(metas);
    setRecords(std::move(rows));
    m_log->clear();
}

void SqlDataSet::internalClose()
{
    // Closing discards cached changes that were not applied.
    m_log->clear();
    m_insertedBefore.clear();
}

QString SqlDataSet::updateTable() const
{
    // UpdateTableName wins when set; else the first table after FROM.
    const QString t = m_updateOptions.updateTableName.trimmed().isEmpty() ? firstTableOf(statementText())
                                                                           : m_updateOptions.updateTableName.trimmed();
    return isIdentifier(t) ? t : QString();
}

QString SqlDataSet::quoted(const QString &identifier) const
{
    // plain names go as they are, so that the engine folds their case as it does in the statement;
    // anything else is quoted by the driver
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    QSqlDatabase db = database();
    QStringList parts;
    // Each dotted part is handled alone: "app.Order Lines" keeps app and has the driver escape
    // "Order Lines". This pattern omits $, so "a$b" is escaped too.
    for (const QString &p : identifier.split(u'.'))
        parts.append(plain.match(p).hasMatch() ? p : db.driver()->escapeIdentifier(p, QSqlDriver::TableName));
    return parts.join(u'.');
}


QStringList SqlDataSet::tableColumns() const
{
    const QString table = updateTable();
    if (table.isEmpty())
        databaseError(QStringLiteral("Unable to find table name for update"));
    const QSqlDatabase db = database();
    // Column names are upper-cased so the membership tests in the writers ignore case.
    const QSqlRecord rec = db.record(catalogName(db, table));
    QStringList out;
    for (int i = 0; i < rec.count(); ++i)
        out.append(rec.fieldName(i).toUpper());
    if (out.isEmpty()) // writing nothing would report success for a change that was never made
        databaseError(QStringLiteral("Table '%1' not found").arg(table));
    return out;
}

QStringList SqlDataSet::keyFieldNames() const
{
    QStringList keys;
    if (!m_updateOptions.keyFields.trimmed().isEmpty()) {
        // KeyFields is semicolon-separated: "ID; LINE" gives two names, each trimmed and taken in
        // the dataset's own spelling.
        for (const QString &k : m_updateOptions.keyFields.split(u';', Qt::SkipEmptyParts))
            keys.append(fieldByName(k.trimmed())->fieldName()); // only names the dataset has
        return keys;
    }
    // Otherwise every data field whose inKey() is set.
    for (const Field *f : fields())
        if (f->fieldKind() == FieldKind::Data && f->inKey())
            keys.append(f->fieldName());
    return keys;
}

void SqlDataSet::whereKey(const QVariantList &original, QString *sql, QVariantList *binds) const
{
    const QStringList columns = tableColumns();
    QStringList keys = keyFieldNames();
    const bool byKey = !keys.isEmpty();
    if (!byKey) // no key known: the row must still hold every value it was read with
        for (const Field *f : fields())
            if (f->fieldKind() == FieldKind::Data && !f->isBlob())
                keys.append(f->fieldName());
    QStringList conds;
    for (const QString &k : std::as_const(keys)) {
        const Field *f = fieldByName(k);
        // Key fields not in the table are skipped; the binds follow any SET values already in the
        // list, matching the order of their "?" marks.
        if (!columns.contains(f->fieldName().toUpper()))
            continue;
        const QVariant v = original.value(fieldDefs().indexOf(f->fieldName()));
        // A null compares with IS NULL, since "= NULL" never matches: ID 7 with LINE null gives "
        // WHERE ID = ? AND LINE IS NULL" and binds 7.
        if (isNullValue(v)) {
            conds.append(quoted(f->fieldName()) + QStringLiteral(" IS NULL"));
        } else {
            conds.append(quoted(f->fieldName()) + QStringLiteral(" = ?"));
            binds->append(v);
        }
    }
    if (conds.isEmpty())
        databaseError(QStringLiteral("Unable to find record. No key specified"));
    *sql += QStringLiteral(" WHERE ") + conds.join(QStringLiteral(" AND "));
}

void SqlDataSet::writeInsert(QVariantList &values)
{
    const QStringList columns = tableColumns();
    QStringList names, marks;
    QVariantList binds;
    // a counter the database fills: an auto-increment field, or a single integer key left empty
    const Field *autoField = nullptr;
    const QStringList keys = keyFieldNames();
    for (const Field *f : fields()) {
        if (f->fieldKind() != FieldKind::Data || !columns.contains(f->fieldName().toUpper()))
            continue;
        const int col = fieldDefs().indexOf(f->fieldName());
        // A counter is an AutoInc field or the single integer key; left null it is omitted so the
        // database numbers it.
        const bool counter = f->dataType() == FieldType::AutoInc
                             || (keys.size() == 1 && keys.first() == f->fieldName() && isIntegerType(f->dataType()));
        if (counter && isNullValue(values.value(col))) {
            autoField = f;
            continue;
        }
        if (isNullValue(values.value(col)))
            continue; // the column's default, or NULL
        names.append(quoted(f->fieldName()));
        marks.append(QStringLiteral("?"));
        binds.append(values.value(col));
    }
    const QString table = quoted(updateTable());
    // With every value null the row is inserted as DEFAULT VALUES.
    const QString sql = names.isEmpty() ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(table)
                                        : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                              .arg(table, names.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")));
    QVariant lastId;
    m_rowsAffected = run(sql, binds, autoField ? &lastId : nullptr);
    // The database's number is converted to the field's type and written into `values`, which the
    // caller stores.
    if (autoField && lastId.isValid())
        values[fieldDefs().indexOf(autoField->fieldName())] = autoField->canonicalValue(lastId);
}

void SqlDataSet::writeUpdate(const QVariantList &original, const QVariantList &values)
{
    const QStringList columns = tableColumns();
    QStringList sets;
    QVariantList binds;
    for (const Field *f : fields()) {
        // Read-only fields, AutoInc among them, are not written.
        if (f->fieldKind() != FieldKind::Data || f->readOnly() || !columns.contains(f->fieldName().toUpper()))
            continue;
        const int col = fieldDefs().indexOf(f->fieldName());
        const QVariant a = original.value(col), b = values.value(col);
        // Unchanged when both are null, or both set and equal: null to 5 or 3 to 4 is written, 3
        // to 3 is not.
        if (isNullValue(a) == isNullValue(b) && (isNullValue(a) || a == b))
            continue;
        sets.append(quoted(f->fieldName()) + QStringLiteral(" = ?"));
        binds.append(b);
    }
    // Nothing changed: no statement runs and m_rowsAffected keeps its last value.
    if (sets.isEmpty())
        return;
    QString sql = QStringLiteral("UPDATE %1 SET %2").arg(quoted(updateTable()), sets.join(QStringLiteral(", ")));
    whereKey(original, &sql, &binds);
    m_rowsAffected = run(sql, binds);
    // No row matched, so the key or the original values no longer agree with the table.
    if (m_rowsAffected == 0)
        throw DatabaseError(QStringLiteral("Record not found or changed by another user"));
}

void SqlDataSet::writeDelete(const QVariantList &original)
{
    QString sql = QStringLiteral("DELETE FROM %1").arg(quoted(updateTable()));
    QVariantList binds;
    whereKey(original, &sql, &binds);
    m_rowsAffected = run(sql, binds);
    // Same check as for an update.
    if (m_rowsAffected == 0)
        throw DatabaseError(QStringLiteral("Record not found or changed by another user"));
}

void SqlDataSet::internalPost(bool inserting, int row)
{
    if (m_cachedUpdates) {
        // Cached: an insert logs only its id, its values being read from the stored record at
        // apply time; a modify logs the stored values as they were before the edit, and only when
        // the edit changed them.
        if (inserting)
            m_log->recordInsert(editingRecordId());
        else if (storedRecord(row).values() != editBuffer())
            m_log->recordModify(storedRecord(row).id, storedRecord(row).values());
        return;
    }
    // writeInsert fills a counter into the edit buffer itself, so the number is stored with the
    // row.
    if (inserting)
        writeInsert(editBuffer());
    else
        writeUpdate(storedRecord(row).values(), editBuffer());
}

void SqlDataSet::internalDelete()
{
    const int row = currentStorageRow();
    if (row >= 0) {
        if (m_cachedUpdates) {
            // The id of the following record, or 0 at the end, lets cancelUpdates put the row back
            // where it was.
            const quint32 next = row + 1 < storageCount() ? storedRecord(row + 1).id : 0;
            m_log->recordDelete(storedRecord(row).id, storedRecord(row).values(), next, row);
        } else
            writeDelete(storedRecord(row).values());
    }
    // The database is written before the row is removed, so a failed DELETE throws and the row
    // stays.
    DataSet::internalDelete();
}

QVariant SqlDataSet::originalValue(const Field &field) const
{
    const int row = currentStorageRow();
    // For a logged record, a pending insert has no original and gives null; otherwise the logged
    // original is returned.
    if (m_cachedUpdates && state() != DataSetState::Insert && row >= 0)
        if (const ChangeLog::Entry *e = m_log->find(storedRecord(row).id))
            return e->kind == UpdateKind::Insert ? QVariant() : e->original.value(fieldDefs().indexOf(field.fieldName()));
    return DataSet::originalValue(field);
}

void SqlDataSet::checkRefresh() const
{
    if (!m_log->isEmpty())
        databaseError(QStringLiteral("Must apply updates before refreshing data"));
}

void SqlDataSet::setCachedUpdates(bool on)
{
    if (on == m_cachedUpdates)
        return;
    // Switching is allowed only while closed or with nothing pending, so pending entries are not
    // left to the other mode.
    if (active() && !m_log->isEmpty())
        databaseError(QStringLiteral("Cannot change cached updates with pending changes"));
    m_cachedUpdates = on;
}

qint64 SqlDataSet::changeCount() const
{
    return m_log->count();
}

int SqlDataSet::applyUpdates(int maxErrors)
{
    checkActive();
    if (inEditMode())
        checkBrowseMode();
    if (m_log->isEmpty())
        return 0;
    // When the SqlConnection already has a transaction, the caller owns it: nothing is committed
    // or rolled back here, and applied entries stay in the log until commitUpdates or
    // cancelUpdates.
    const bool own = !(m_connection && m_connection->inTransaction());
    QSqlDatabase db = database();
    if (own && !db.transaction())
        throw DatabaseError(db.lastError().text());
    // Inserts written by an apply that was rolled back (ours or the caller's) take the values they
    // had before it, so that the database numbers them again instead of seeing a stale number.
    restoreUnsentInserts();
    int errors = 0;
    QList<quint32> written;
    const auto rollBack = [&] {
        if (!own)
            return;
        db.rollback();
        restoreUnsentInserts();
    };
    try {
        // Entries run in log order; maxErrors below zero means no limit. Only DatabaseError is
        // counted; any other exception rolls back and propagates.
        for (const ChangeLog::Entry &e : m_log->ordered()) {
            try {
                const int row = storageRowOf(e.recordId);
                switch (e.kind) {
                case UpdateKind::Insert:
                    // For an insert or a modify, a record no longer stored is skipped yet still
                    // listed as written.
                    if (row >= 0) {
                        QVariantList values = storedRecord(row).values();
                        const QVariantList before = values;
                        writeInsert(values);
                        // The pre-write values let restoreUnsentInserts clear the counter if this
                        // apply is rolled back.
                        m_insertedBefore.insert(e.recordId, before);
                        replaceStoredValues(row, values);
                    }
                    break;
                case UpdateKind::Modify:
                    // The logged original locates the row; the current stored values are written.
                    if (row >= 0)
                        writeUpdate(e.original, storedRecord(row).values());
                    break;
                case UpdateKind::Delete:
                    // A delete needs only the logged original, the row being gone.
                    writeDelete(e.original);
                    break;
                }
                written.append(e.recordId);
            } catch (const DatabaseError &) {
                ++errors;
                // A maxErrors of 0 stops at the first failure: errors 1 exceeds 0, so everything
                // rolls back and 1 is returned.
                if (maxErrors >= 0 && errors > maxErrors)
                    break;
            }
        }
    } catch (...) {
        rollBack();
        notifyDataSetChanged();
        throw;
    }
    if (maxErrors >= 0 && errors > maxErrors) {
        rollBack();
        notifyDataSetChanged();
        return errors;
    }
    // Within the limit the transaction commits and only written entries leave the log: with
    // maxErrors -1 and three entries of which one fails, two go and 1 is returned, the failed one
    // staying pending.
    if (own) {
        if (!db.commit()) {
            // The text is read before rolling back, which could replace the last error.
            const QString text = db.lastError().text();
            rollBack();
            notifyDataSetChanged();
            throw DatabaseError(text);
        }
        for (quint32 id : std::as_const(written))
            m_log->remove(id);
        m_insertedBefore.clear();
    }
    notifyDataSetChanged();
    return errors;
}

void SqlDataSet::restoreUnsentInserts()
{
    for (auto it = m_insertedBefore.cbegin(); it != m_insertedBefore.cend(); ++it) {
        const ChangeLog::Entry *e = m_log->find(it.key());
        // Only records still logged as inserts and still stored are touched.
        if (!e || e->kind != UpdateKind::Insert)
            continue;
        const int row = storageRowOf(it.key());
        if (row < 0)
            continue;
        // only the values the database filled go back; anything typed since stays
        QVariantList values = storedRecord(row).values();
        for (const Field *f : fields()) {
            if (f->fieldKind() != FieldKind::Data)
                continue;
            const int col = fieldDefs().indexOf(f->fieldName());
            // Example: before [null, "x"], after apply [17, "x"], then edited to "y": the row
            // becomes [null, "y"].
            if (col >= 0 && col < values.size() && isNullValue(it.value().value(col)))
                values[col] = QVariant();
        }
        replaceStoredValues(row, values);
    }
    m_insertedBefore.clear();
}

void SqlDataSet::cancelUpdates()
{
    // A closed dataset has nothing to undo, since closing clears the log.
    if (!active())
        return;
    if (inEditMode())
        cancel();
    // latest first, so that each deleted record finds the one that followed it
    const QList<ChangeLog::Entry> entries = m_log->ordered();
    for (auto it = entries.crbegin(); it != entries.crend(); ++it)
        undoPendingChange(*it);
    m_log->clear();
    m_insertedBefore.clear();
    resync();
}

void SqlDataSet::commitUpdates()
{
    // Drops the log and the saved insert values without writing anything, for use after the caller
    // commits its own transaction.
    m_log->clear();
    m_insertedBefore.clear();
}

} // namespace brisel
