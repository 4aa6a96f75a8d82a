#include "platform/data/DataSetProvider.h"

#include "platform/data/DataSet.h"
#include "platform/data/DataValues.h"

namespace brisel {

namespace {

// Serves every provider name with one local provider, in-process.
class LocalProviderServer : public AppServer {
public:
    explicit LocalProviderServer(DataSetProvider *p) : m_provider(p) {}
    Packet fetch(const QString &, const QString &, const Params &) override { return provider()->getRecords(); }
    ApplyResult apply(const QString &, const QString &, const Delta &delta, int maxErrors) override
    {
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
    for (int i = 0; i < delta.changes.size(); ++i) {
        const RowChange &c = delta.changes[i];
        try {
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
            }
            if (c.kind == UpdateKind::Delete) {
                ds.deleteRecord();
            } else {
                if (c.kind == UpdateKind::Insert)
                    ds.append();
                else
                    ds.edit();
                for (int j = 0; j < delta.fields.size(); ++j)
                    if (c.changed.size() > j && c.changed.testBit(j))
                        if (Field *f = ds.findField(delta.fields[j].name))
                            f->setValue(c.current.value(j));
                ds.post();
            }
            m_afterUpdateRecord.call(this, &ds, nullptr, c.kind);
        } catch (const Exception &e) {
            if (ds.inEditMode())
                ds.cancel();
            result.errors.append(ApplyError{i, e.message(), 0});
            if (maxErrors >= 0 && result.errors.size() > maxErrors)
                break;
        }
    }
    return result;
}

} // namespace brisel
