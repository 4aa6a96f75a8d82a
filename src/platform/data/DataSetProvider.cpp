#include "platform/data/DataSetProvider.h"

#include "platform/data/DataSet.h"
#include "platform/data/DataValues.h"
#include "platform/data/SqlDataSet.h"

#include <QSqlError>

namespace brisel {

namespace {

// Serves every provider name with one local provider, in-process.
class LocalProviderServer : public AppServer {
public:
    explicit LocalProviderServer(DataSetProvider *p) : m_provider(p) {}
    Packet fetch(const QString &, const QString &, const Params &) override { return provider()->getRecords(); }
    ApplyResult apply(const QString &, const QString &, const Delta &delta, int maxErrors) override
    {
        // one local provider writes one dataset: rows meant for other tables would be lost unseen
        if (!delta.carried.isEmpty())
            throw DatabaseError(QStringLiteral("El proveedor local no puede guardar filas de otras tablas junto con un cambio."));
        return provider()->applyUpdates(delta, maxErrors);
    }
    qint64 execute(const QString &, const QString &, const Params &) override
    {
        throw DatabaseError(QStringLiteral("Provider cannot execute commands"));
    }
    QVariant call(const QString &method, QVariantList &) override
    {
        throw Exception(QStringLiteral("Method '%1' not supported by automation object").arg(method));
    }

private:
    DataSetProvider *provider() const
    {
        if (!m_provider)
            throw DatabaseError(QStringLiteral("Missing data provider or data packet"));
        return m_provider;
    }
    QPointer<DataSetProvider> m_provider;
};

} // namespace

DataSetProvider::DataSetProvider(QObject *parent) : QObject(parent) {}

DataSetProvider::~DataSetProvider() = default;

AppServerPtr DataSetProvider::asAppServer()
{
    return std::make_shared<LocalProviderServer>(this);
}

Packet DataSetProvider::getRecords()
{
    if (!m_dataSet)
        throw DatabaseError(QStringLiteral("%1: Missing DataSet property").arg(objectName()));
    m_dataSet->open();
    Packet p;
    for (const Field *f : m_dataSet->fields()) {
        if (f->fieldKind() != FieldKind::Data)
            continue;
        FieldMeta m;
        m.name = f->fieldName();
        m.type = f->dataType();
        m.size = f->size();
        m.precision = f->precision();
        m.scale = f->scale();
        m.key = f->inKey();
        m.required = f->required();
        m.readOnly = f->readOnly();
        m.origin = f->origin();
        p.fields.append(m);
    }
    const int count = m_dataSet->recordCount();
    p.rows.reserve(count);
    for (int r = 0; r < count; ++r) {
        QVariantList row;
        for (const Field *f : m_dataSet->fields())
            if (f->fieldKind() == FieldKind::Data)
                row.append(m_dataSet->valueAt(r, f->index()));
        p.rows.append(row);
    }
    return p;
}

namespace {

// What one accepted change did to the local dataset, so that a rolled-back apply can undo it.
struct DoneChange {
    UpdateKind kind = UpdateKind::Modify;
    Bookmark record;       ///< insert, modify: the record written
    QVariantList before;   ///< modify, delete: the data fields as they were, in field order
};

QVariantList dataValues(const DataSet &ds)
{
    QVariantList out;
    for (const Field *f : ds.fields())
        if (f->fieldKind() == FieldKind::Data)
            out.append(f->value());
    return out;
}

void putDataValues(DataSet &ds, const QVariantList &values)
{
    int i = 0;
    for (Field *f : ds.fields()) {
        if (f->fieldKind() != FieldKind::Data)
            continue;
        const QVariant v = values.value(i++);
        if (!f->readOnly() && f->value() != v)
            f->setValue(v);
    }
}

// Undoes accepted changes, latest first.
void undoDone(DataSet &ds, const QList<DoneChange> &done)
{
    for (auto it = done.crbegin(); it != done.crend(); ++it) {
        switch (it->kind) {
        case UpdateKind::Insert:
            ds.gotoBookmark(it->record);
            ds.deleteRecord();
            break;
        case UpdateKind::Modify:
            ds.gotoBookmark(it->record);
            ds.edit();
            putDataValues(ds, it->before);
            ds.post();
            break;
        case UpdateKind::Delete:
            ds.append();
            putDataValues(ds, it->before);
            ds.post();
            break;
        }
    }
}

} // namespace

ApplyResult DataSetProvider::applyUpdates(const Delta &delta, int maxErrors)
{
    ApplyResult result;
    if (!m_dataSet)
        throw DatabaseError(QStringLiteral("%1: Missing DataSet property").arg(objectName()));
    DataSet &ds = *m_dataSet;
    ds.open();
    QStringList keyNames;
    for (const FieldMeta &m : delta.fields)
        if (m.key)
            keyNames.append(m.name);
    if (keyNames.isEmpty())
        for (const FieldMeta &m : delta.fields)
            if (!isBlobType(m.type))
                keyNames.append(m.name);

    // Over a direct connection the whole apply is one transaction of its own, unless the caller
    // holds one; the undo below then keeps the records in memory in step with it.
    auto *sqlData = qobject_cast<SqlDataSet *>(&ds);
    const bool ownTransaction = sqlData && !sqlData->cachedUpdates()
                                && !(sqlData->connection() && sqlData->connection()->inTransaction());
    QSqlDatabase db;
    if (ownTransaction) {
        db = sqlData->database();
        if (!db.transaction())
            throw DatabaseError(db.lastError().text());
    }
    const auto finish = [&](bool commit) {
        if (!ownTransaction)
            return;
        if (commit && db.commit())
            return;
        const QString text = db.lastError().text();
        db.rollback();
        if (commit)
            throw DatabaseError(text);
    };

    QList<DoneChange> done;
    try {
        for (int i = 0; i < delta.changes.size(); ++i) {
            const RowChange &c = delta.changes[i];
            bool mine = false; // an edit this change began (only that one is given up on failure)
            try {
                DoneChange step;
                step.kind = c.kind;
                if (c.kind != UpdateKind::Insert) {
                    QVariantList keys;
                    for (const QString &k : std::as_const(keyNames)) {
                        int col = -1;
                        for (int j = 0; j < delta.fields.size(); ++j)
                            if (delta.fields[j].name == k)
                                col = j;
                        keys.append(c.original.value(col));
                    }
                    const QVariant key = keys.size() == 1 ? keys.first() : QVariant(keys);
                    if (!ds.locate(keyNames.join(u';'), key))
                        throw DatabaseError(QStringLiteral("Record not found or changed by another user"));
                    step.before = dataValues(ds);
                }
                if (c.kind == UpdateKind::Delete) {
                    ds.deleteRecord();
                } else {
                    if (c.kind == UpdateKind::Insert)
                        ds.append();
                    else
                        ds.edit();
                    // an edit of the dataset's own that could not be saved is never written over
                    if (ds.state() != (c.kind == UpdateKind::Insert ? DataSetState::Insert : DataSetState::Edit))
                        throw DatabaseError(QStringLiteral("Record is being edited"));
                    mine = true;
                    for (int j = 0; j < delta.fields.size(); ++j)
                        if (c.changed.size() > j && c.changed.testBit(j))
                            if (Field *f = ds.findField(delta.fields[j].name))
                                f->setValue(c.current.value(j));
                    ds.post();
                    step.record = ds.bookmark();
                }
                done.append(step);
                m_afterUpdateRecord.call(this, &ds, nullptr, c.kind);
            } catch (const Exception &e) {
                if (mine && ds.inEditMode())
                    ds.cancel();
                result.errors.append(ApplyError{i, e.message(), 0});
                if (maxErrors >= 0 && result.errors.size() > maxErrors) {
                    // Past the limit nothing of this apply may stay: the client keeps every change
                    // pending and sends it again, so a kept insert would be inserted twice.
                    undoDone(ds, done);
                    finish(false);
                    result.assigned.clear();
                    result.rolledBack = true;
                    return result;
                }
            }
        }
    } catch (...) {
        // a failure outside one change (the undo itself): the caller sees the call fail
        finish(false);
        throw;
    }
    finish(true);
    return result;
}

} // namespace brisel
