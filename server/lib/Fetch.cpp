// Fetch: one read-only client statement, its fields typed from the server's catalogue (the drivers'
// own guesses blur SMALLINT, DATE and DECIMAL), its rows converted to those types.
#include "lib/Consecutivos.h"
#include "lib/EmbeddedServer_p.h"
#include "platform/core/Exceptions.h"
#include "platform/sql/StatementWords.h"

namespace brisel::server {

namespace {

// The name the client sees: unquoted names come back upper case on both engines.
QString clientFieldName(const QString &name) { return name == name.toLower() ? name.toUpper() : name; }

// What the allocator hands out for a request of `bytes`: its header and rounding to 16 (glibc's).
constexpr qint64 heapBlock(qint64 bytes) { return qMax<qint64>(32, (bytes + 8 + 15) & ~qint64(15)); }

// What one row of a fetch costs in memory, as the server holds it and as the client that keeps it pays
// again (the packet cap counts it): its place in the packet's list, its own list of values, and each
// value's text or bytes beyond the value itself (numbers and dates live inside the value).
qint64 packetRowBytes(const QVariantList &row)
{
    qint64 bytes = qint64(sizeof(QVariantList)) + heapBlock(16 + row.size() * qint64(sizeof(QVariant)));
    for (const QVariant &v : row) {
        switch (v.metaType().id()) {
        case QMetaType::QString:
            if (const qsizetype n = static_cast<const QString *>(v.constData())->size())
                bytes += heapBlock(16 + 2 * (n + 1));
            break;
        case QMetaType::QByteArray:
            if (const qsizetype n = static_cast<const QByteArray *>(v.constData())->size())
                bytes += heapBlock(16 + n + 1);
            break;
        default: break;
        }
    }
    return bytes;
}

QString packetCapMessage(qint64 cap)
{
    return QStringLiteral("La consulta devuelve más datos de los que el servidor envía en una respuesta (%1 MB): restrinja la consulta.")
        .arg(cap / (1024 * 1024));
}

// Rows of a fetch with computed columns held back until those columns' types are known from their
// values: as many as one part of a streamed reply, or fewer when they are long (a later value that
// does not fit the settled kind widens it, so fewer rows lose nothing).
constexpr qsizetype kRowsBeforeTypesSettle = 4096;
constexpr qint64 kBytesBeforeTypesSettle = 4 * 1024 * 1024;

// Whole numbers a double holds exactly: up to 2^53 either side.
constexpr qint64 kExactInDouble = qint64(1) << 53;

// The type a value of a computed column speaks for.
FieldType kindOf(const QVariant &v)
{
    switch (v.metaType().id()) {
    case QMetaType::LongLong:
    case QMetaType::ULongLong: return FieldType::LargeInt;
    case QMetaType::Int:
    case QMetaType::UInt: return FieldType::Integer;
    case QMetaType::Short: return FieldType::SmallInt;
    case QMetaType::Double: return FieldType::Float;
    case QMetaType::QByteArray: return FieldType::Blob;
    case QMetaType::Bool: return FieldType::Boolean;
    case QMetaType::QDate: return FieldType::Date;
    case QMetaType::QDateTime: return FieldType::DateTime;
    case QMetaType::QTime: return FieldType::Time;
    default: return FieldType::String;
    }
}

bool isWholeNumber(FieldType t) { return t == FieldType::SmallInt || t == FieldType::Integer || t == FieldType::LargeInt; }

// A whole number a double would round.
bool beyondDouble(const QVariant &v, FieldType kind)
{
    if (kind == FieldType::LargeInt) {
        if (v.metaType().id() == QMetaType::ULongLong)
            return v.toULongLong() > quint64(kExactInDouble);
        const qint64 n = v.toLongLong();
        return n > kExactInDouble || n < -kExactInDouble;
    }
    return false; // 32-bit and smaller always fit
}

// The longest text a value of `kind` is written as (a column widened to text after such values went
// out keeps room for them).
int widestText(FieldType kind)
{
    switch (kind) {
    case FieldType::SmallInt:
    case FieldType::Integer:
    case FieldType::LargeInt: return 20;
    case FieldType::Float: return 24;
    case FieldType::Boolean: return 5;
    case FieldType::Date: return 10;
    case FieldType::Time: return 12;
    case FieldType::DateTime: return 29;
    default: return 0;
    }
}

// One type for a column holding values of two, that holds both exactly: whole numbers widen, whole
// numbers with decimals are decimals (while a double holds every whole number seen: `big`), any other
// mix is text, each value keeping its text. Bytes are no text: a blob mixed with anything else has
// no such type.
std::optional<FieldType> merged(FieldType a, FieldType b, bool big)
{
    if (a == FieldType::Unknown || a == b)
        return b;
    if (a == FieldType::Blob || b == FieldType::Blob)
        return std::nullopt;
    if (isWholeNumber(a) && isWholeNumber(b))
        return FieldType::LargeInt;
    if ((isWholeNumber(a) || a == FieldType::Float) && (isWholeNumber(b) || b == FieldType::Float))
        return big ? FieldType::String : FieldType::Float;
    return FieldType::String;
}

[[noreturn]] void throwMixedKinds(const FieldMeta &f, qint64 row)
{
    throw DatabaseError(QStringLiteral("La columna %1 de la consulta mezcla datos binarios con valores de otro tipo (fila %2): "
                                       "conviértalos a un solo tipo con CAST.")
                            .arg(f.name)
                            .arg(row));
}

// What the rows read so far told of one computed column.
struct ValueKinds {
    bool big = false; ///< a whole number a double would round has come
    int longest = 0;  ///< the longest text, while the column is text
};

// Types computed columns from the rows read so far (the first rows of the result) and converts
// those rows. A column with nothing but NULLs so far stays Unknown.
void settleComputedTypes(QList<FieldMeta> &fields, QList<QVariantList> &rows, const QList<bool> &byValues, QList<ValueKinds> &kinds)
{
    for (int i = 0; i < fields.size(); ++i) {
        if (!byValues.at(i))
            continue;
        FieldMeta &f = fields[i];
        ValueKinds &k = kinds[i];
        for (qsizetype r = 0; r < rows.size(); ++r) {
            const QVariant &v = rows.at(r).at(i);
            if (!v.isValid())
                continue;
            const FieldType kind = kindOf(v);
            k.big = k.big || beyondDouble(v, kind);
            const std::optional<FieldType> type = merged(f.type, kind, k.big);
            if (!type)
                throwMixedKinds(f, r + 1);
            f.type = *type;
        }
        if (f.type == FieldType::Unknown)
            continue; // no value yet: the first one to come decides
        for (QVariantList &row : rows) {
            row[i] = fromStored(row.at(i), f.type);
            if (f.type == FieldType::String && row.at(i).isValid())
                k.longest = qMax(k.longest, int(row.at(i).toString().size()));
        }
    }
}

// A value of a computed column once its type is settled: carried in that type, or in a wider one
// that holds it and every value before exactly (the field's type then widens; rows already handed on
// keep their values, each exact in the wider type).
QVariant carried(FieldMeta &f, ValueKinds &k, const QVariant &v, qint64 row)
{
    if (!v.isValid())
        return v;
    const FieldType kind = kindOf(v);
    if (kind != f.type) {
        k.big = k.big || beyondDouble(v, kind);
        const std::optional<FieldType> type = merged(f.type, kind, k.big);
        if (!type)
            throwMixedKinds(f, row);
        if (*type == FieldType::String && f.type != FieldType::String)
            k.longest = qMax(k.longest, widestText(f.type));
        f.type = *type;
    }
    QVariant out = fromStored(v, f.type);
    if (f.type == FieldType::String)
        k.longest = qMax(k.longest, int(static_cast<const QString *>(out.constData())->size()));
    return out;
}

} // namespace

const TableInfo &EmbeddedServer::Private::tableInfo(const QString &name)
{
    const QString key = name.toUpper();
    auto it = tables.find(key);
    if (it == tables.end())
        it = tables.insert(key, client->readTable(name));
    return *it;
}

const TableInfo &EmbeddedServer::Private::tableInfoByOid(quint32 oid)
{
    auto it = pgTables.find(oid);
    if (it == pgTables.end())
        it = pgTables.insert(oid, client->readTableByOid(oid));
    return *it;
}

const EmbeddedServer::Private::Admitted &EmbeddedServer::Private::admit(const QString &text)
{
    // What admission makes of a text depends on the checks and on the session's date format too.
    QString key = text;
    key += QChar(0x1f);
    key += tokenChecks() ? QLatin1Char('1') : QLatin1Char('0');
    if (session)
        key += session->dateFormat;
    auto it = admitted.constFind(key);
    if (it != admitted.constEnd())
        return *it;
    Admitted a{prepareClientSql(text), fromTable(text), std::nullopt};
    // A client that sends ever new texts only costs a fresh start of this list.
    if (admitted.size() >= 256)
        admitted.clear();
    return *admitted.insert(key, std::move(a));
}

QList<FieldMeta> EmbeddedServer::Private::describe(ClientRows &rows, const QString &target, QList<bool> &typeFromValues)
{
    const int count = rows.columnCount();
    QList<FieldMeta> fields;
    typeFromValues = QList<bool>(count, false);
    for (int i = 0; i < count; ++i) {
        const ColumnSource src = rows.column(i);
        FieldMeta f;
        f.name = clientFieldName(src.name);
        f.readOnly = true;
        const TableInfo *table = nullptr;
        QString column = src.column;
        if (!src.table.isEmpty() && !src.column.isEmpty()) {
            table = &tableInfo(src.table);
        } else if (src.tableOid != 0 && src.attnum > 0) {
            const TableInfo &ti = tableInfoByOid(src.tableOid);
            if (src.attnum - 1 < ti.columns.size()) {
                table = &ti;
                column = ti.columns.at(src.attnum - 1).name;
            }
        }
        const ColumnInfo *ci = table ? table->column(column) : nullptr;
        if (ci) {
            f.type = ci->type;
            f.size = ci->size;
            f.precision = ci->precision;
            f.scale = ci->scale;
            f.origin = table->name + QLatin1Char('.') + ci->name;
            const bool inTarget = !target.isEmpty() && table->name.compare(target, Qt::CaseInsensitive) == 0;
            f.readOnly = !inTarget;
            f.key = inTarget && ci->keyPosition > 0;
            f.required = inTarget && ci->notNull;
        } else if (!src.declared.isEmpty()) {
            ColumnInfo c;
            typeFromDeclared(src.declared, c);
            f.type = c.type;
            f.size = c.size;
            f.precision = c.precision;
            f.scale = c.scale;
        } else {
            f.type = src.type;
            f.size = src.size;
            f.precision = src.precision;
            f.scale = src.scale;
        }
        if (f.type == FieldType::Unknown)
            typeFromValues[i] = true;
        fields.append(f);
    }
    return fields;
}

Packet EmbeddedServer::Private::fetch(const ClientSql &cs, const QString &target, const QVariantList &values, const RowSink *sink,
                                      std::optional<Admitted::Described> *known, const PartOut *out)
{
    if (tokenChecks() && !returnsRows(cs.firstKeyword))
        throw DatabaseError(sql::notAQueryText(cs.firstKeyword));
    Packet packet;
    // On SQLite one statement reads one state of the database by itself; PostgreSQL sets the
    // statement's time limit in the transaction.
    std::optional<Transaction> tx;
    if (dialect->fetchInTransaction)
        tx.emplace(*client, false);
    {
        std::unique_ptr<ClientRows> rows = client->run(cs.text, values, RunAs::ClientReadOnly);
        QList<bool> byValues;
        const QByteArray shape = known ? rows->shape() : QByteArray();
        if (!shape.isEmpty() && *known && (*known)->target == target && (*known)->shape == shape) {
            packet.fields = (*known)->fields;
            byValues = (*known)->typeFromValues;
        } else {
            packet.fields = describe(*rows, target, byValues);
            if (!shape.isEmpty())
                *known = Admitted::Described{target, shape, packet.fields, byValues};
        }
        const int count = int(packet.fields.size());
        // The cap bounds what this process holds: every row of an open kept here, or, when the rows
        // leave for a peer as they come, the rows waiting for their computed columns' types and the
        // row being read.
        const qint64 cap = limits().maxPacketBytes;
        qint64 bytes = 0;
        qint64 heldBytes = 0;
        qint64 rowNumber = 0;
        // A small cap settles the types sooner: the rows that wait for them stay well within it.
        const qint64 settleBytes = cap > 0 ? qMin(kBytesBeforeTypesSettle, cap / 2) : kBytesBeforeTypesSettle;
        // Each value is read once, in the type the catalogue gives its column.
        QList<FieldType> types;
        types.reserve(count);
        QList<bool> textual(count, false);
        for (int i = 0; i < count; ++i) {
            types.append(packet.fields.at(i).type);
            textual[i] = isStringType(types.at(i));
        }
        // A computed column takes its type from its values: the first rows wait for it, and once it is
        // known every later value is carried in it, or in a wider type that holds it exactly, so a
        // result of any kind of column streams.
        bool settled = !byValues.contains(true);
        QList<ValueKinds> kinds(count);
        // The longest text of each text column typed by the catalogue: the width sent with the field
        // never cuts a value (an engine that does not enforce a declared width, a union's later rows).
        QList<int> longest(count, 0);
        QVariantList row;
        while (rows->next()) {
            ++rowNumber;
            if (out && settled) {
                // Written into the reply's part as it is read: nothing of the row is held but its bytes
                // there, and a long value is refused as it grows, before the next one is read.
                out->part.beginRow(count);
                qint64 growing = 0;
                for (int i = 0; i < count; ++i) {
                    if (cap > 0) {
                        growing += qMax<qint64>(0, rows->storedBytes(i));
                        if (growing > cap)
                            throw DatabaseError(packetCapMessage(cap));
                    }
                    if (!byValues.at(i)) {
                        const int n = rows->writeTyped(i, types.at(i), out->part);
                        if (textual.at(i) && n > longest.at(i))
                            longest[i] = n;
                    } else {
                        out->part.value(carried(packet.fields[i], kinds[i], rows->value(i), rowNumber));
                    }
                }
                out->part.endRow();
                out->rowWritten();
                continue;
            }
            // A sink that packs the row and leaves the list lets the next row use it again.
            row.clear();
            row.reserve(count);
            // A row of many long values is refused as it grows, before its next value is read.
            qint64 growing = 0;
            for (int i = 0; i < count; ++i) {
                if (cap > 0) {
                    const qint64 stored = rows->storedBytes(i);
                    growing += qMax<qint64>(0, stored);
                    if ((out ? heldBytes : bytes) + growing > cap)
                        throw DatabaseError(packetCapMessage(cap));
                }
                if (!byValues.at(i)) {
                    row.append(rows->typedValue(i, types.at(i)));
                    if (textual.at(i) && row.constLast().metaType().id() == QMetaType::QString)
                        longest[i] = qMax(longest.at(i), int(static_cast<const QString *>(row.constLast().constData())->size()));
                } else if (!settled) {
                    row.append(rows->value(i));
                } else {
                    row.append(carried(packet.fields[i], kinds[i], rows->value(i), rowNumber));
                }
            }
            const qint64 rowBytes = packetRowBytes(row);
            bytes += rowBytes;
            if (cap > 0 && (out ? heldBytes + rowBytes : bytes) > cap)
                throw DatabaseError(packetCapMessage(cap));
            if (sink && settled) {
                (*sink)(std::move(row));
                continue;
            }
            packet.rows.append(std::move(row));
            heldBytes += rowBytes;
            if (sink && (packet.rows.size() >= kRowsBeforeTypesSettle || heldBytes >= settleBytes)) {
                settleComputedTypes(packet.fields, packet.rows, byValues, kinds);
                settled = true;
                for (QVariantList &held : packet.rows)
                    (*sink)(std::move(held));
                packet.rows = {};
                heldBytes = 0;
            }
        }
        if (!settled)
            settleComputedTypes(packet.fields, packet.rows, byValues, kinds);
        for (int i = 0; i < count; ++i) {
            FieldMeta &f = packet.fields[i];
            if (!byValues.at(i)) {
                if (textual.at(i) && longest.at(i) > f.size)
                    f.size = longest.at(i);
                continue;
            }
            if (f.type == FieldType::Unknown)
                f.type = FieldType::String;
            if (f.type == FieldType::String)
                f.size = qMax(1, kinds.at(i).longest);
        }
    }
    if (tx)
        tx->commit();
    if (sink && !packet.rows.isEmpty()) {
        QList<QVariantList> rows = std::move(packet.rows);
        packet.rows = {};
        for (QVariantList &row : rows) {
            (*sink)(std::move(row));
            row = QVariantList();
        }
    }
    return packet;
}

Packet EmbeddedServer::fetch(const QString &providerName, const QString &commandText, const Params &params)
{
    return fetchRows(providerName, commandText, params, RowSink());
}

Packet EmbeddedServer::fetchRows(const QString &providerName, const QString &commandText, const Params &params, const RowSink &sink)
{
    return d->fetchProvider(*this, providerName, commandText, params, sink ? &sink : nullptr);
}

Packet EmbeddedServer::streamRows(const QString &providerName, const QString &commandText, const Params &params, wire::RowsPartWriter &part,
                                  const std::function<void()> &rowWritten)
{
    // the rows held while computed columns take their types go the same way, as variants
    const RowSink sink = [&](QVariantList &&row) {
        part.append(row);
        rowWritten();
    };
    const Private::PartOut out{part, rowWritten};
    return d->fetchProvider(*this, providerName, commandText, params, &sink, &out);
}

Packet EmbeddedServer::Private::fetchProvider(EmbeddedServer &server, const QString &providerName, const QString &commandText,
                                              const Params &params, const RowSink *sink, const PartOut *out)
{
    beginCall(server);
    const ProviderDef &p = provider(providerName);
    QString text = commandText;
    if (text.trimmed().isEmpty()) {
        if (p.table.isEmpty())
            throw DatabaseError(QStringLiteral("El proveedor %1 necesita el texto de la consulta.").arg(p.name));
        text = QStringLiteral("SELECT * FROM ") + p.table;
        // A table with a secret lists its other columns: the engine refuses a "*" that would read it.
        if (const TableDef *t = findTable(p.table); t && !t->secretColumns.isEmpty()) {
            QStringList columns;
            for (const QString &c : tableColumns(*t)) {
                if (!isSecretColumn(t->name, c))
                    columns.append(c);
            }
            text = QStringLiteral("SELECT %1 FROM %2").arg(columns.join(QStringLiteral(", ")), p.table);
        }
    }
    const Admitted &admitted = admit(text);
    const QString target = p.table.isEmpty() ? admitted.target : p.table;
    const ClientSql cs = admitted.sql;
    return fetch(cs, target, bindValues(cs.params, params), sink, &admitted.described, out);
}

qint64 EmbeddedServer::execute(const QString &providerName, const QString &commandText, const Params &params)
{
    d->beginCall(*this);
    d->provider(providerName);
    const ClientSql cs = d->prepareClientSql(commandText);
    if (d->tokenChecks() && returnsRows(cs.firstKeyword))
        throw DatabaseError(QStringLiteral("La sentencia devuelve registros: use una consulta."));
    if (d->tokenChecks() && forbiddenStatement(cs.firstKeyword))
        throw DatabaseError(QStringLiteral("Sentencia no permitida: %1").arg(cs.firstKeyword));
    const QVariantList values = d->bindValues(cs.params, params);
    qint64 rows = 0;
    try {
        Transaction tx(*d->client, !d->client->readOnly(cs.text));
        rows = d->client->run(cs.text, values, RunAs::Client)->rowsAffected();
        tx.commit();
    } catch (...) {
        d->forgetCatalog();
        throw;
    }
    d->forgetCatalog();
    return rows;
}

} // namespace brisel::server
