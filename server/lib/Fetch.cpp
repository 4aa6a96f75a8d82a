// Fetch: one read-only client statement, its fields typed from the server's catalogue (the drivers'
// own guesses blur SMALLINT, DATE and DECIMAL), its rows converted to those types.
#include "lib/Consecutivos.h"
#include "lib/EmbeddedServer_p.h"
#include "platform/core/Exceptions.h"

namespace brisel::server {

namespace {

// The name the client sees: unquoted names come back upper case on both engines.
QString clientFieldName(const QString &name) { return name == name.toLower() ? name.toUpper() : name; }

qint64 approximateBytes(const QVariant &v)
{
    switch (v.metaType().id()) {
    case QMetaType::QString: return 24 + 2 * static_cast<const QString *>(v.constData())->size();
    case QMetaType::QByteArray: return 24 + static_cast<const QByteArray *>(v.constData())->size();
    default: return 16;
    }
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
                                      std::optional<Admitted::Described> *known)
{
    if (tokenChecks() && !returnsRows(cs.firstKeyword))
        throw DatabaseError(QStringLiteral("La sentencia no devuelve registros."));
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
        const qint64 cap = limits().maxPacketBytes;
        qint64 bytes = 0;
        // Each value is read once, in the type the catalogue gives its column.
        QList<FieldType> types;
        types.reserve(count);
        for (const FieldMeta &f : std::as_const(packet.fields))
            types.append(f.type);
        const bool streaming = sink && !byValues.contains(true);
        QVariantList row;
        while (rows->next()) {
            // A sink that packs the row and leaves the list lets the next row use it again.
            row.clear();
            row.reserve(count);
            for (int i = 0; i < count; ++i) {
                row.append(byValues.at(i) ? rows->value(i) : rows->typedValue(i, types.at(i)));
                bytes += approximateBytes(row.constLast());
            }
            if (streaming)
                (*sink)(std::move(row));
            else
                packet.rows.append(std::move(row));
            if (cap > 0 && bytes > cap)
                throw DatabaseError(QStringLiteral("La consulta devuelve más datos de los que el servidor envía en una respuesta (%1 MB): "
                                                   "restrinja la consulta.").arg(cap / (1024 * 1024)));
        }
        // Computed columns: the type of their values.
        for (int i = 0; i < count; ++i) {
            if (!byValues.at(i))
                continue;
            FieldMeta &f = packet.fields[i];
            int longest = 0;
            for (const QVariantList &row : std::as_const(packet.rows)) {
                const QVariant &v = row.at(i);
                if (!v.isValid())
                    continue;
                switch (v.metaType().id()) {
                case QMetaType::LongLong:
                case QMetaType::ULongLong: f.type = FieldType::LargeInt; break;
                case QMetaType::Int:
                case QMetaType::UInt: f.type = FieldType::Integer; break;
                case QMetaType::Short: f.type = FieldType::SmallInt; break;
                case QMetaType::Double: f.type = FieldType::Float; break;
                case QMetaType::QByteArray: f.type = FieldType::Blob; break;
                case QMetaType::Bool: f.type = FieldType::Boolean; break;
                case QMetaType::QDate: f.type = FieldType::Date; break;
                case QMetaType::QDateTime: f.type = FieldType::DateTime; break;
                case QMetaType::QTime: f.type = FieldType::Time; break;
                default:
                    f.type = FieldType::String;
                    longest = qMax(longest, int(v.toString().size()));
                    break;
                }
            }
            if (f.type == FieldType::Unknown)
                f.type = FieldType::String;
            if (f.type == FieldType::String)
                f.size = qMax(1, longest);
            for (QVariantList &row : packet.rows)
                row[i] = fromStored(row.at(i), f.type);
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
    d->beginCall(*this);
    const ProviderDef &p = d->provider(providerName);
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
    const Private::Admitted &admitted = d->admit(text);
    const QString target = p.table.isEmpty() ? admitted.target : p.table;
    const ClientSql cs = admitted.sql;
    return d->fetch(cs, target, d->bindValues(cs.params, params), sink ? &sink : nullptr, &admitted.described);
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
