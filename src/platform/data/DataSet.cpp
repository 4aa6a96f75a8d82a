/*
 * Keeps a dataset's records in memory and runs its state machine: open and close, navigation,
 * editing, posting, deleting, filtering, SetKey search and calculated fields. Records sit in
 * m_records in storage order, each with an id taken from m_lastId. When a filter expression or
 * OnFilterRecord is active, Private::view lists the storage rows that pass, and every position
 * (m_pos, recNo, insertPos) is a view position that storageRowAt turns into a storage row. Edits
 * and inserts work on m_buffer, a copy of one record's column values, which post stores through
 * internalPost and then storeBuffer. Calculated and lookup values are recomputed by
 * calculateFields after each move or change. Notices go through emit helpers that only set pending
 * flags while controls are disabled; enableControls sends them once.
 */
#include "platform/data/DataSet.h"

#include "platform/core/Names.h"
#include "platform/data/DataFilter.h"
#include "platform/data/DataValues.h"

#include <algorithm>

namespace brisel {

// Working state of one dataset: the filtered view, the current calculated values, the SetKey
// buffer, the pending insert, and the flags that defer notices and guard validate handlers.
struct DataSet::Private {
    bool viewActive = false;
    QList<int> view;          ///< storage rows that pass the filter, ascending
    DataFilter filter;
    QVariantList calc;        ///< calculated and lookup values of the current record, by field index
    bool hasCalc = false;     ///< some field is calculated or a lookup
    int calcRow = -1;         ///< storage row being calculated for valueAt (-1: the current record)
    // The state before CalcFields was entered, so reads during OnCalcFields come from the buffer
    // of that state.
    DataSetState calcPrevState = DataSetState::Inactive;
    QVariantList keyBuffer;   ///< SetKey values, by field index
    // View position the pending insert will take; recNo reports it plus one while in Insert.
    int insertPos = -1;
    // Id reserved when the insert begins, so the stored record keeps it.
    quint32 insertId = 0;
    // Set only while refresh runs internalRefresh.
    bool refreshing = false;
    // Set by the emit helpers while controls are disabled; enableControls sends the deferred
    // signal and clears it.
    bool pendingChange = false;
    bool pendingState = false;
    Field *validating = nullptr;     ///< field whose validate handler is running
    bool setInValidate = false;      ///< that handler stored a value of its own in the field
};

DataSet::DataSet(QObject *parent) : QObject(parent), d(std::make_unique<Private>()) {}

DataSet::~DataSet()
{
    // No events while being destroyed: handlers may point into the owner that is going away.
    m_records.clear();
}

// ---------------------------------------------------------------- state

void DataSet::setActive(bool on)
{
    if (on)
        open();
    else
        close();
}

// stateChanged is sent only on a real change.
void DataSet::setState(DataSetState s)
{
    if (m_state == s)
        return;
    m_state = s;
    emitStateChanged();
}

void DataSet::checkActive() const
{
    if (!active())
        databaseError(QStringLiteral("Cannot perform this operation on a closed dataset"));
}

bool DataSet::canModify() const
{
    return !m_readOnly;
}

void DataSet::checkCanModify() const
{
    if (!canModify())
        databaseError(QStringLiteral("Cannot modify a read-only dataset"));
}

void DataSet::setReadOnly(bool on)
{
    m_readOnly = on;
}

// Always throws, prefixing the object name when it has one; fieldByName relies on this to end
// without a return.
void DataSet::databaseError(const QString &message) const
{
    const QString name = objectName();
    throw DatabaseError(name.isEmpty() ? message : name + QStringLiteral(": ") + message);
}

// OnBeforeOpen runs first and may throw before anything is opened. If internalOpen fails, the
// records, buffer and dynamic fields are dropped and the error rethrown, so the dataset stays
// closed.
void DataSet::open()
{
    if (active())
        return;
    m_beforeOpen.call(*this);
    try {
        internalOpen();
    } catch (...) {
        m_records.clear();
        m_buffer.clear();
        freeDynamicFields();
        throw;
    }
    // Computed after internalOpen because that call may create the fields.
    d->hasCalc = std::any_of(m_fieldList.begin(), m_fieldList.end(),
                             [](const Field *f) { return f->fieldKind() != FieldKind::Data; });
    rebuildView();
    // Opens on the first row, or at -1 with bof and eof both true when there are no rows.
    m_pos = viewCount() > 0 ? 0 : -1;
    m_bof = true;
    m_eof = m_pos < 0;
    m_modified = false;
    // Assigned directly rather than through setState, so stateChanged is sent once, after the
    // calculated values are ready.
    m_state = DataSetState::Browse;
    calculateFields();
    emitStateChanged();
    if (!controlsDisabled())
        emit layoutChanged();
    emitDataSetChanged();
    m_afterOpen.call(*this);
    // OnAfterScroll fires only when there is a record to be on.
    if (!isEmpty())
        m_afterScroll.call(*this);
}

void DataSet::close()
{
    if (!active())
        return;
    m_beforeClose.call(*this);
    m_state = DataSetState::Inactive;
    try {
        internalClose();
    } catch (...) {
        // the dataset is closed whatever the source says
    }
    m_records.clear();
    m_buffer.clear();
    d->view.clear();
    d->viewActive = false;
    d->calc.clear();
    d->insertPos = -1;
    m_pos = -1;
    m_bof = m_eof = true;
    m_modified = false;
    // Drops the fields created from the source's columns; fields added by hand, or kept by
    // keepFields, survive for the next open.
    freeDynamicFields();
    emitStateChanged();
    if (!controlsDisabled())
        emit layoutChanged();
    emitDataSetChanged();
    m_afterClose.call(*this);
}

// An insert in progress counts as a record, even over an empty view.
bool DataSet::isEmpty() const
{
    return viewCount() == 0 && m_state != DataSetState::Insert;
}

// ---------------------------------------------------------------- fields

Field *DataSet::field(int index) const
{
    if (index < 0 || index >= m_fieldList.size())
        throw ListIndexError(QStringLiteral("List index out of bounds (%1)").arg(index));
    return m_fieldList[index];
}

Field *DataSet::findField(const QString &name) const
{
    for (Field *f : m_fieldList)
        if (namesMatch(f->m_name, name))
            return f;
    return nullptr;
}

Field *DataSet::fieldByName(const QString &name) const
{
    if (Field *f = findField(name))
        return f;
    databaseError(QStringLiteral("Field '%1' not found").arg(name));
}

QStringList DataSet::fieldNames() const
{
    QStringList out;
    for (const Field *f : m_fieldList)
        out.append(f->m_name);
    return out;
}

// Fields can be added only while closed. Duplicates are refused by findField's name matching. The
// unique_ptr in m_ownedFields owns the field; m_fieldList keeps the same pointer in order.
Field *DataSet::addField(const QString &name, FieldType type, int size, FieldKind kind)
{
    if (active())
        databaseError(QStringLiteral("Cannot perform this operation on an open dataset"));
    if (findField(name))
        databaseError(QStringLiteral("Duplicate field name '%1'").arg(name));
    auto f = std::make_unique<Field>(this, name, type, size, kind);
    Field *raw = f.get();
    m_ownedFields.push_back(std::move(f));
    m_fieldList.append(raw);
    return raw;
}

void DataSet::removeAllFields()
{
    if (active())
        databaseError(QStringLiteral("Cannot perform this operation on an open dataset"));
    m_fieldList.clear();
    m_ownedFields.clear();
}

// A field no longer marked dynamic survives freeDynamicFields, and so survives close.
void DataSet::keepFields()
{
    for (const auto &f : m_ownedFields)
        f->m_dynamic = false;
}

// Nothing is erased and the field list is not rebuilt when no field is dynamic.
void DataSet::freeDynamicFields()
{
    bool any = false;
    for (const auto &f : m_ownedFields)
        if (f->m_dynamic)
            any = true;
    if (!any)
        return;
    m_ownedFields.erase(std::remove_if(m_ownedFields.begin(), m_ownedFields.end(),
                                       [](const std::unique_ptr<Field> &f) { return f->m_dynamic; }),
                        m_ownedFields.end());
    rebuildFieldList();
}

void DataSet::rebuildFieldList()
{
    m_fieldList.clear();
    for (const auto &f : m_ownedFields)
        m_fieldList.append(f.get());
}

// Records the column description and binds fields to columns.
void DataSet::makeFields(const QList<FieldMeta> &metas)
{
    // A reopen over the same statement brings the server's (shared) description back: nothing to copy.
    const auto same = [&metas](const QList<FieldMeta> &held) { return held.size() == metas.size() && held.constData() == metas.constData(); };
    if (!same(m_columns))
        m_columns = metas;
    m_columnCount = int(metas.size());
    if (!same(m_fieldDefs.items()))
        m_fieldDefs.setItems(metas);
    auto columnOf = [&](const QString &name) {
        for (int i = 0; i < metas.size(); ++i)
            if (metas[i].name.compare(name, Qt::CaseInsensitive) == 0)
                return i;
        return -1;
    };
    // With any Data field already owned, no fields are created. Each Data field is bound to a
    // column by name, and a name the source lacks throws "Field not found".
    const bool persistentData = std::any_of(m_ownedFields.begin(), m_ownedFields.end(), [](const auto &f) {
        return f->m_kind == FieldKind::Data;
    });
    if (persistentData) {
        // fields made earlier (by hand, or by the open a refresh repeats) are bound by name
        for (const auto &f : m_ownedFields) {
            if (f->m_kind != FieldKind::Data)
                continue;
            // A reopen over the same statement finds each field where it was.
            const bool samePlace = f->m_column >= 0 && f->m_column < metas.size()
                && (metas[f->m_column].name == f->m_name || metas[f->m_column].name.compare(f->m_name, Qt::CaseInsensitive) == 0);
            // For example, a field "Total" bound to column 3 whose column is now "TOTAL" stays at
            // 3. If column 3 has another name, columnOf searches all columns ignoring case.
            const int col = samePlace ? f->m_column : columnOf(f->m_name);
            if (col < 0)
                databaseError(QStringLiteral("Field '%1' not found").arg(f->m_name));
            f->m_column = col;
        }
        return;
    }
    // Otherwise one dynamic Data field is made per column, in column order, each taking its
    // column's attributes. The calculated and lookup fields already owned go after them.
    std::vector<std::unique_ptr<Field>> made;
    made.reserve(metas.size() + m_ownedFields.size());
    for (int i = 0; i < metas.size(); ++i) {
        const FieldMeta &m = metas[i];
        auto f = std::make_unique<Field>(this, m.name, m.type, m.size, FieldKind::Data);
        f->m_precision = m.precision;
        f->m_scale = m.scale;
        f->m_inKey = m.key;
        f->m_required = m.required;
        f->m_readOnly = m.readOnly;
        f->m_origin = m.origin;
        f->m_column = i;
        f->m_dynamic = true;
        made.push_back(std::move(f));
    }
    for (auto &f : m_ownedFields)
        made.push_back(std::move(f)); // calculated and lookup fields follow the data fields
    m_ownedFields = std::move(made);
    rebuildFieldList();
}

namespace {

// Whether `joined` is exactly `names` joined by ";" (compared without building the text).
template <class Names, class NameOf>
bool joinedEquals(QStringView joined, const Names &names, NameOf nameOf)
{
    // Example: "ID;LINE" against ID and LINE gives true; against ID alone, pos ends at 2 against a
    // length of 7 and gives false. A null from nameOf skips the item, such as a column that is not
    // a key.
    qsizetype pos = 0;
    bool first = true;
    for (const auto &item : names) {
        const QString *name = nameOf(item);
        if (!name)
            continue;
        if (!first) {
            if (pos >= joined.size() || joined[pos] != u';')
                return false;
            ++pos;
        }
        first = false;
        if (joined.mid(pos, name->size()) != *name)
            return false;
        pos += name->size();
    }
    return pos == joined.size();
}

// Whether `defs` are already the ones DataSet::makeIndexDefs builds from these.
bool indexDefsMatch(const IndexDefs &defs, const QList<FieldMeta> &metas, const QList<QStringList> &uniqueKeys)
{
    // The expected list is one DEFAULT_ORDER entry when any column is a key, then UNIQUE1, UNIQUE2
    // and so on in uniqueKeys order; name, options and fields must all match.
    const bool hasKey = std::any_of(metas.begin(), metas.end(), [](const FieldMeta &m) { return m.key; });
    if (defs.count() != (hasKey ? 1 : 0) + uniqueKeys.size())
        return false;
    int i = 0;
    if (hasKey) {
        const IndexDef &d = defs[i++];
        if (d.name != QLatin1String("DEFAULT_ORDER") || d.options != (IndexOption::Primary | IndexOption::Unique)
            || !joinedEquals(d.fields, metas, [](const FieldMeta &m) { return m.key ? &m.name : nullptr; }))
            return false;
    }
    for (int n = 1; n <= uniqueKeys.size(); ++n) {
        const IndexDef &d = defs[i++];
        if (d.name != QStringLiteral("UNIQUE%1").arg(n) || d.options != IndexOptions(IndexOption::Unique)
            || !joinedEquals(d.fields, uniqueKeys[n - 1], [](const QString &s) { return &s; }))
            return false;
    }
    return true;
}

} // namespace

void DataSet::makeIndexDefs(const QList<FieldMeta> &metas, const QList<QStringList> &uniqueKeys)
{
    // A reopen over the same statement would build the same definitions again.
    if (indexDefsMatch(m_indexDefs, metas, uniqueKeys))
        return;
    m_indexDefs.clear();
    // Key fields are joined in column order, for example "ID;LINE".
    QStringList key;
    for (const FieldMeta &m : metas)
        if (m.key)
            key.append(m.name);
    if (!key.isEmpty())
        m_indexDefs.add(QStringLiteral("DEFAULT_ORDER"), key.join(u';'), IndexOption::Primary | IndexOption::Unique);
    int n = 0;
    for (const QStringList &u : uniqueKeys)
        m_indexDefs.add(QStringLiteral("UNIQUE%1").arg(++n), u.join(u';'), IndexOption::Unique);
}

// Takes the list and leaves the caller's variable empty. Each record gets a new id, and a record
// shorter than the column count is padded. In this file m_lastId is only ever increased, so ids
// from before a reopen match no new record.
void DataSet::setRecords(QList<Record> &&records)
{
    m_records = std::move(records);
    records = QList<Record>();
    for (Record &r : m_records) {
        r.id = ++m_lastId;
        if (r.size() < m_columnCount)
            r.setValues(r.values(), m_columnCount);
    }
}

void DataSet::setRecords(QList<QVariantList> &&rows)
{
    m_records.clear();
    m_records.reserve(rows.size());
    // Each row's list goes as soon as it is packed (its texts are shared, not copied), so the rows
    // and the records are not held at once.
    for (QVariantList &row : rows) {
        m_records.append(Record(row, ++m_lastId, m_columnCount));
        row = QVariantList();
    }
    rows.clear();
}

// One name gives the value itself; several give a list in the order the names were given.
QVariant DataSet::fieldValues(const QString &names) const
{
    const QList<Field *> fs = fieldsOf(names);
    if (fs.size() == 1)
        return fs.first()->value();
    QVariantList out;
    for (const Field *f : fs)
        out.append(f->value());
    return out;
}

// Names are split on ";", trimmed and empty parts skipped; an unknown name throws through
// fieldByName.
QList<Field *> DataSet::fieldsOf(const QString &names) const
{
    QList<Field *> out;
    for (const QString &n : names.split(u';', Qt::SkipEmptyParts))
        out.append(fieldByName(n.trimmed()));
    return out;
}

// ---------------------------------------------------------------- values

QVariant DataSet::currentValue(const Field &f) const
{
    // Calculated and lookup fields read the SetKey buffer in SetKey state and the calc cache
    // otherwise.
    if (f.m_kind != FieldKind::Data) {
        if (m_state == DataSetState::SetKey)
            return d->keyBuffer.value(f.index());
        return d->calc.value(f.index());
    }
    if (f.m_column < 0)
        return {};
    // calcRow is set while valueAt, a filter or calculatedValuesOf evaluates another row; data
    // fields then read that stored row.
    if (d->calcRow >= 0)
        return m_records[d->calcRow].value(f.m_column);
    // During OnCalcFields, the state before it decides the source, so a handler running during an
    // edit reads the edit buffer.
    const DataSetState s = m_state == DataSetState::CalcFields ? d->calcPrevState : m_state;
    switch (s) {
    case DataSetState::Edit:
    case DataSetState::Insert:
        return m_buffer.value(f.m_column);
    case DataSetState::SetKey:
        return d->keyBuffer.value(f.index());
    case DataSetState::Browse: {
        const int row = currentStorageRow();
        // Null when the view is empty. Inactive and any other state also give null.
        return row < 0 ? QVariant() : m_records[row].value(f.m_column);
    }
    default:
        return {};
    }
}

Record::Plain DataSet::currentPlain(const Field &f, qint64 &integer, const QString *&text) const
{
    // Handles only a data field on the current record in Browse. Every other case returns Other,
    // and the record's own plainAt decides the rest.
    if (f.m_kind != FieldKind::Data || f.m_column < 0 || m_state != DataSetState::Browse || d->calcRow >= 0)
        return Record::Plain::Other;
    const int row = currentStorageRow();
    return row < 0 ? Record::Plain::Null : m_records[row].plainAt(f.m_column, integer, text);
}

// The stored value before the edit; null during an insert (nothing is stored yet) or with no
// current record.
QVariant DataSet::originalValue(const Field &field) const
{
    if (field.m_column < 0)
        return {};
    const int row = currentStorageRow();
    if (m_state == DataSetState::Insert || row < 0)
        return {};
    return m_records[row].value(field.m_column);
}

void DataSet::setFieldValue(Field &f, const QVariant &v)
{
    // Calculated and lookup fields can be written only during OnCalcFields, into the calc cache,
    // or in SetKey; anything else throws.
    if (f.m_kind != FieldKind::Data) {
        if (m_state == DataSetState::CalcFields) {
            const int i = f.index();
            if (d->calc.size() <= i)
                d->calc.resize(fieldCount());
            d->calc[i] = f.canonicalValue(v);
            return;
        }
        if (m_state != DataSetState::SetKey)
            databaseError(QStringLiteral("Field '%1' cannot be modified").arg(f.displayName()));
    }
    if (m_state == DataSetState::SetKey) {
        const int i = f.index();
        // The buffer grows lazily to the field count on the first key assigned.
        if (d->keyBuffer.size() <= i)
            d->keyBuffer.resize(fieldCount());
        d->keyBuffer[i] = f.canonicalValue(v);
        return;
    }
    // Checked in this order: edit or insert mode, then the field's read-only flag. Both throw
    // before the buffer is touched.
    if (!inEditMode())
        databaseError(QStringLiteral("Dataset not in edit or insert mode"));
    if (f.m_readOnly)
        databaseError(QStringLiteral("Field '%1' cannot be modified").arg(f.displayName()));
    const QVariant nv = f.canonicalValue(v);
    if (d->validating == &f) {
        // The field's own validate handler replaces the value (typically clearing it before a
        // refusal): store it as it stands, without validating again, so the handler cannot
        // recurse into itself; the outer call keeps it whether the handler accepts or aborts.
        m_buffer[f.m_column] = nv;
        d->setInValidate = true;
        return;
    }
    // The new value is in the buffer before the validate handler runs, so the handler sees it
    // through the field. A refusal puts the old value back unless the handler stored one of its
    // own.
    QVariant &slot = m_buffer[f.m_column];
    const QVariant old = slot;
    slot = nv;
    // Saved and restored so that a validate handler may set another field, whose own validation
    // nests inside this one.
    Field *const prevValidating = d->validating;
    const bool prevSetIn = d->setInValidate;
    d->validating = &f;
    d->setInValidate = false;
    try {
        f.m_onValidate.call(f);
    } catch (...) {
        const bool handlerSet = d->setInValidate;
        d->validating = prevValidating;
        d->setInValidate = prevSetIn;
        if (!handlerSet) {
            m_buffer[f.m_column] = old; // a refused value leaves the old one
            throw;
        }
        // The refusal stands, but the value the handler chose is kept and shown.
        m_modified = true;
        calculateFields();
        emitRecordChanged(&f);
        throw;
    }
    d->validating = prevValidating;
    d->setInValidate = prevSetIn;
    // The record counts as modified only once validation passes. Calculated fields are then
    // refreshed before OnChange and the record notice. OnChange is not called when a refusal keeps
    // the handler's value.
    m_modified = true;
    calculateFields();
    f.m_onChange.call(f);
    emitRecordChanged(&f);
}

// Points calcRow at another storage row and runs calculateFields. The calc cache, calcRow, state
// and calcPrevState are put back on both the normal and the error path, so the current record's
// calculated values are untouched.
QVariantList DataSet::calculatedValuesOf(int storageRow) const
{
    auto *self = const_cast<DataSet *>(this);
    const int savedRow = d->calcRow;
    const QVariantList savedCalc = d->calc;
    const DataSetState savedState = m_state;
    const DataSetState savedPrev = d->calcPrevState;
    d->calcRow = storageRow;
    QVariantList out;
    try {
        self->calculateFields();
        out = d->calc;
    } catch (...) {
        d->calcRow = savedRow;
        d->calc = savedCalc;
        self->m_state = savedState;
        d->calcPrevState = savedPrev;
        throw;
    }
    d->calcRow = savedRow;
    d->calc = savedCalc;
    self->m_state = savedState;
    d->calcPrevState = savedPrev;
    return out;
}

void DataSet::calculateFields()
{
    if (!d->hasCalc)
        return;
    // Every pass starts from all-null values sized to the field count; a lookup whose source is
    // inactive or missing stays null.
    d->calc = QVariantList(fieldCount());
    for (Field *f : std::as_const(m_fieldList)) {
        DataSet *source = f->lookupDataSet();
        if (f->m_kind != FieldKind::Lookup || !source || !source->active())
            continue;
        QVariantList keys;
        for (const QString &k : f->m_keyFields.split(u';', Qt::SkipEmptyParts))
            keys.append(fieldByName(k.trimmed())->value());
        // One key field passes its value; several pass a list, in key-field order, to the source's
        // lookup.
        const QVariant key = keys.size() == 1 ? keys.first() : QVariant(keys);
        d->calc[f->index()] = source->lookup(f->m_lookupKeyFields, key, f->m_lookupResultField);
    }
    // OnCalcFields is not re-entered from within itself. The state switch lets setFieldValue write
    // calculated fields and makes currentValue read from the previous state's buffer. The state is
    // restored even if the handler throws.
    if (!m_onCalcFields.isAssigned() || m_state == DataSetState::CalcFields)
        return;
    const DataSetState prev = m_state;
    d->calcPrevState = prev;
    m_state = DataSetState::CalcFields;
    try {
        m_onCalcFields.call(*this);
    } catch (...) {
        m_state = prev;
        throw;
    }
    m_state = prev;
}

QVariant DataSet::rowValue(int storageRow, const Field &f) const
{
    // Data fields come straight from storage. Other fields use the cache only for the current row
    // in Browse; any other row recomputes all lookups and OnCalcFields on each call.
    if (f.m_kind == FieldKind::Data)
        return f.m_column < 0 ? QVariant() : m_records[storageRow].value(f.m_column);
    if (storageRow == currentStorageRow() && m_state == DataSetState::Browse)
        return d->calc.value(f.index());
    return calculatedValuesOf(storageRow).value(f.index());
}

QVariant DataSet::valueAt(int row, int fieldIndex) const
{
    if (!active() || row < 0 || row >= viewCount() || fieldIndex < 0 || fieldIndex >= fieldCount())
        return {};
    const Field &f = *m_fieldList[fieldIndex];
    // The row under an edit shows the unsaved value from the buffer, not the stored one.
    if (row == m_pos && m_state == DataSetState::Edit)
        return f.value();
    return rowValue(storageRowAt(row), f);
}

// ---------------------------------------------------------------- view (filter)

void DataSet::setFilter(const QString &expression)
{
    if (m_filterText == expression)
        return;
    // The expression is parsed before m_filterText changes, so a bad expression throws with the
    // old text and filter kept. When inactive or unfiltered, parsing waits for rebuildView.
    if (active() && m_filtered)
        d->filter = DataFilter::parse(expression, *this); // a bad expression leaves the old filter
    m_filterText = expression;
    if (active() && m_filtered)
        resync();
}

void DataSet::setFiltered(bool on)
{
    if (m_filtered == on)
        return;
    // Any pending edit is saved first; if the save is refused, the flag does not change.
    if (active() && !leaveRecord())
        return;
    m_filtered = on;
    if (active())
        resync();
}

bool DataSet::recordPasses(int storageRow) const
{
    if (!m_filtered)
        return true;
    // The expression is tested first; OnFilterRecord runs only for rows it accepts.
    const DataFilter::ValueOf valueOf = [&](const Field *f) { return rowValue(storageRow, *f); };
    if (!d->filter.accepts(valueOf))
        return false;
    if (m_onFilterRecord.isAssigned()) {
        auto *self = const_cast<DataSet *>(this);
        const int saved = d->calcRow;
        // With calcRow pointing at the row, field values read inside the handler come from that
        // row. accept starts true, so a handler that does not set it keeps the row.
        d->calcRow = storageRow;
        bool accept = true;
        try {
            m_onFilterRecord.call(*self, accept);
        } catch (...) {
            d->calcRow = saved;
            throw;
        }
        d->calcRow = saved;
        return accept;
    }
    return true;
}

void DataSet::rebuildView()
{
    d->view.clear();
    // A view exists only when filtering is on and there is an expression or a handler. Otherwise
    // viewCount is the record count and positions equal storage rows.
    d->viewActive = m_filtered && (!m_filterText.trimmed().isEmpty() || m_onFilterRecord.isAssigned());
    if (!d->viewActive)
        return;
    d->filter = DataFilter::parse(m_filterText, *this);
    // Rows are appended in storage order, which keeps the view ascending as viewPosOf's binary
    // search needs.
    for (int i = 0; i < m_records.size(); ++i)
        if (recordPasses(i))
            d->view.append(i);
}

int DataSet::viewCount() const
{
    return d->viewActive ? int(d->view.size()) : int(m_records.size());
}

int DataSet::storageRowAt(int pos) const
{
    if (pos < 0 || pos >= viewCount())
        return -1;
    return d->viewActive ? d->view[pos] : pos;
}

int DataSet::viewPosOf(int storageRow) const
{
    if (storageRow < 0)
        return -1;
    if (!d->viewActive)
        return storageRow < m_records.size() ? storageRow : -1;
    const auto it = std::lower_bound(d->view.begin(), d->view.end(), storageRow);
    return (it != d->view.end() && *it == storageRow) ? int(it - d->view.begin()) : -1;
}

int DataSet::currentStorageRow() const
{
    return storageRowAt(m_pos);
}

void DataSet::resync()
{
    // An id of 0 stands for no current record, which storageRowOf treats as not found.
    resyncOn((m_pos >= 0 && m_pos < viewCount()) ? m_records[storageRowAt(m_pos)].id : 0);
}

// Stays on the same record if it still passes. Otherwise the old position is clamped: position 7
// over a new five-row view gives 4, and an empty view gives -1.
void DataSet::resyncOn(quint32 id)
{
    const int oldPos = m_pos;
    rebuildView();
    int pos = -1;
    if (id) {
        const int row = storageRowOf(id, -1);
        pos = viewPosOf(row);
    }
    if (pos < 0)
        pos = qMin(qMax(oldPos, 0), viewCount() - 1);
    m_pos = viewCount() > 0 ? pos : -1;
    m_bof = m_pos <= 0;
    m_eof = m_pos < 0;
    calculateFields();
    emitDataSetChanged();
}

void DataSet::notifyDataSetChanged()
{
    calculateFields();
    emitDataSetChanged();
}

// ---------------------------------------------------------------- navigation

int DataSet::recordCount() const
{
    return active() ? viewCount() : 0;
}

int DataSet::recNo() const
{
    if (!active())
        return 0;
    if (m_state == DataSetState::Insert)
        return d->insertPos + 1;
    return m_pos + 1;
}

int DataSet::insertPosition() const
{
    return m_state == DataSetState::Insert ? d->insertPos : -1;
}

void DataSet::moveTo(int pos, bool bof, bool eof)
{
    m_pos = pos;
    m_bof = bof;
    m_eof = eof;
    calculateFields();
    emitScrolled();
}

bool DataSet::leaveRecord()
{
    // A control still holding typed text (a grid editor not yet written back) writes it first; with
    // the source's automatic edit that puts the record into edit, and it is saved as any other edit
    // instead of being dropped by the move.
    if (active() && m_state == DataSetState::Browse && !controlsDisabled())
        emit updateRecord();
    // Posts a modified edit, cancels an unmodified one, and leaves SetKey.
    checkBrowseMode();
    // A save that was refused (a reconcile answer, a handler that put the record back in edit)
    // keeps the record: moving now would carry the edit buffer to another record.
    return m_state == DataSetState::Browse;
}

void DataSet::first()
{
    if (!leaveRecord())
        return;
    m_beforeScroll.call(*this);
    // bof is set on every call; eof only when the view is empty.
    moveTo(viewCount() > 0 ? 0 : -1, true, viewCount() == 0);
    m_afterScroll.call(*this);
}

void DataSet::last()
{
    if (!leaveRecord())
        return;
    m_beforeScroll.call(*this);
    moveTo(viewCount() - 1, viewCount() == 0, true);
    m_afterScroll.call(*this);
}

void DataSet::next()
{
    moveBy(1);
}

void DataSet::prior()
{
    moveBy(-1);
}

// Returns how many places were actually moved: negative backwards, 0 when nothing moved.
int DataSet::moveBy(int distance)
{
    const int before = m_pos;
    const quint32 leaving = m_state == DataSetState::Edit ? editingRecordId() : 0;
    if (!leaveRecord())
        return 0;
    if (leaving && before >= 0 && storageRowOf(leaving) < 0) {
        // The save found the record gone on the server and it left the screen: the records after
        // it are one place nearer, so the move ends where it would have ended with the record there.
        distance = before + distance - (distance > 0 ? 1 : 0) - m_pos;
        if (distance == 0)
            return 0;
    }
    // Forward at eof or backward at bof does nothing and fires no scroll events.
    if (distance == 0 || (distance > 0 && m_eof) || (distance < 0 && m_bof))
        return 0;
    m_beforeScroll.call(*this);
    const int count = viewCount();
    int moved = 0;
    bool bof = false, eof = false;
    int pos = m_pos;
    if (distance > 0) {
        // Example: 10 rows, position 8, distance 5: room is 1, so the move is 1 and eof is set.
        const int room = count - 1 - pos;
        moved = qMin(distance, room);
        eof = distance > room;
    } else {
        const int room = pos;
        moved = -qMin(-distance, room);
        bof = -distance > room;
    }
    moveTo(pos + moved, bof, eof || count == 0);
    m_afterScroll.call(*this);
    return moved;
}

// recNo counts from 1. A number out of range, or the current record's own, is ignored without
// error.
void DataSet::setRecNo(int recNo)
{
    const int before = m_pos;
    const quint32 leaving = m_state == DataSetState::Edit ? editingRecordId() : 0;
    if (!leaveRecord())
        return;
    if (leaving && before >= 0 && storageRowOf(leaving) < 0 && recNo - 1 > before)
        --recNo; // the record left was gone on the server: the ones after it moved up one place
    if (recNo < 1 || recNo > viewCount() || recNo == m_pos + 1)
        return;
    m_beforeScroll.call(*this);
    moveTo(recNo - 1, false, false);
    m_afterScroll.call(*this);
}

Bookmark DataSet::bookmark() const
{
    const int row = currentStorageRow();
    if (!active() || row < 0)
        return {};
    // The storage row is only a hint; storageRowOf finds the record by id if rows have moved.
    return Bookmark{m_records[row].id, row};
}

// Tries the hint, then its two neighbours, then a full scan; id 0 is never found.
int DataSet::storageRowOf(quint32 id, int hint) const
{
    if (id == 0)
        return -1;
    if (hint >= 0 && hint < m_records.size() && m_records[hint].id == id)
        return hint;
    // records move by one when another is inserted or deleted before them
    for (int h : {hint - 1, hint + 1})
        if (h >= 0 && h < m_records.size() && m_records[h].id == id)
            return h;
    for (int i = 0; i < m_records.size(); ++i)
        if (m_records[i].id == id)
            return i;
    return -1;
}

bool DataSet::bookmarkValid(const Bookmark &b) const
{
    // False also when the record still exists but the filter hides it.
    return active() && viewPosOf(storageRowOf(b.id, b.hint)) >= 0;
}

void DataSet::gotoBookmark(const Bookmark &b)
{
    if (!leaveRecord())
        return;
    const int pos = viewPosOf(storageRowOf(b.id, b.hint));
    if (pos < 0)
        databaseError(QStringLiteral("Record not found"));
    m_beforeScroll.call(*this);
    moveTo(pos, false, false);
    m_afterScroll.call(*this);
}

// Leaves the current record first; a refused save returns false without searching.
bool DataSet::locate(const QString &keyFields, const QVariant &keyValues, LocateOptions options)
{
    if (!leaveRecord())
        return false;
    const QList<Field *> fs = fieldsOf(keyFields);
    QVariantList keys;
    // A single key field also accepts its value wrapped in a one-element list.
    if (fs.size() == 1)
        keys.append(keyValues.metaType().id() == QMetaType::QVariantList && keyValues.toList().size() == 1
                        ? keyValues.toList().first()
                        : keyValues);
    else
        keys = keyValues.toList();
    if (keys.size() != fs.size())
        databaseError(QStringLiteral("Locate: %1 values for %2 fields").arg(keys.size()).arg(fs.size()));
    const bool ci = options.testFlag(LocateOption::CaseInsensitive);
    const bool partial = options.testFlag(LocateOption::PartialKey);
    const int count = viewCount();
    // The first match in view order becomes current; when there is none, the dataset does not
    // move.
    for (int pos = 0; pos < count; ++pos) {
        const int row = storageRowAt(pos);
        bool match = true;
        for (int k = 0; k < fs.size() && match; ++k)
            match = valuesMatch(rowValue(row, *fs[k]), keys[k], ci, partial);
        if (match) {
            m_beforeScroll.call(*this);
            moveTo(pos, false, false);
            m_afterScroll.call(*this);
            return true;
        }
    }
    return false;
}

// Searches without moving and without leaving the current record. Matching is exact and
// case-sensitive. A wrong number of key values gives null instead of throwing, and several result
// fields give a list.
QVariant DataSet::lookup(const QString &keyFields, const QVariant &keyValues, const QString &resultFields) const
{
    if (!active())
        return {};
    const QList<Field *> fs = fieldsOf(keyFields);
    const QList<Field *> rs = fieldsOf(resultFields);
    QVariantList keys;
    if (fs.size() == 1)
        keys.append(keyValues);
    else
        keys = keyValues.toList();
    if (keys.size() != fs.size())
        return {};
    const int count = viewCount();
    for (int pos = 0; pos < count; ++pos) {
        const int row = storageRowAt(pos);
        bool match = true;
        for (int k = 0; k < fs.size() && match; ++k)
            match = valuesMatch(rowValue(row, *fs[k]), keys[k], false, false);
        if (!match)
            continue;
        if (rs.size() == 1)
            return rowValue(row, *rs.first());
        QVariantList out;
        for (const Field *r : rs)
            out.append(rowValue(row, *r));
        return out;
    }
    return {};
}

// ---------------------------------------------------------------- editing

quint32 DataSet::editingRecordId() const
{
    // During an insert, the id reserved for the new record, which is not stored yet.
    if (m_state == DataSetState::Insert)
        return d->insertId;
    const int row = currentStorageRow();
    return row < 0 ? 0 : m_records[row].id;
}

void DataSet::checkBrowseMode()
{
    checkActive();
    // SetKey is dropped, not applied.
    if (m_state == DataSetState::SetKey) {
        cancel();
        return;
    }
    if (!inEditMode())
        return;
    // Controls write back typed text first, which can set m_modified and turn the cancel into a
    // post.
    if (!controlsDisabled())
        emit updateRecord();
    if (m_modified)
        post();
    else
        cancel();
}

void DataSet::edit()
{
    if (inEditMode())
        return;
    checkActive();
    // Editing an empty view starts an insert instead.
    if (viewCount() == 0) {
        insert();
        return;
    }
    checkCanModify();
    checkBrowseMode();
    m_beforeEdit.call(*this);
    internalEdit();
    // The buffer is a copy of the stored values; storage changes only when post stores it.
    m_buffer = m_records[currentStorageRow()].values();
    m_modified = false;
    setState(DataSetState::Edit);
    emitRecordChanged(nullptr);
    m_afterEdit.call(*this);
}

void DataSet::beginInsertAppend(bool append)
{
    checkActive();
    if (!leaveRecord())
        return;
    checkCanModify();
    m_beforeInsert.call(*this);
    m_beforeScroll.call(*this);
    // Append, or insert with no current record, goes at the end; otherwise the new record goes
    // before the current one.
    d->insertPos = append || m_pos < 0 ? viewCount() : m_pos;
    d->insertId = ++m_lastId;
    m_buffer = QVariantList(m_columnCount);
    m_modified = false;
    m_state = DataSetState::Insert;
    try {
        calculateFields();
        m_onNewRecord.call(*this);
    } catch (...) {
        m_buffer.clear();
        d->insertPos = -1;
        m_state = DataSetState::Browse;
        calculateFields();
        throw;
    }
    // Values set by OnNewRecord do not count as changes, so leaving the record with nothing typed
    // cancels the insert instead of posting it.
    m_modified = false;
    emitStateChanged();
    emitDataSetChanged();
    m_afterInsert.call(*this);
    m_afterScroll.call(*this);
}

void DataSet::append()
{
    beginInsertAppend(true);
}

void DataSet::insert()
{
    beginInsertAppend(false);
}

// An insert enters storage at the given row and the position follows it. If the filter rejects it,
// the position stays near insertPos, clamped to the view: insertPos 3 over a three-row view gives
// 2.
void DataSet::storeBuffer(bool inserting, int row)
{
    if (inserting) {
        m_records.insert(row, Record(m_buffer, d->insertId, m_columnCount));
        if (d->viewActive)
            rebuildView();
        m_pos = viewPosOf(row);
        if (m_pos < 0) // filtered out: stay near where it was put
            m_pos = qMin(d->insertPos, viewCount() - 1);
    } else {
        m_records[row].setValues(m_buffer, m_columnCount);
        // An edited record the filter now rejects leaves the view, and the clamped position lands
        // on the record that followed it.
        if (d->viewActive && !recordPasses(row)) {
            rebuildView();
            m_pos = qMin(m_pos, viewCount() - 1);
        }
    }
}

void DataSet::post()
{
    checkActive();
    if (m_state == DataSetState::SetKey) {
        setState(DataSetState::Browse);
        return;
    }
    if (!inEditMode())
        return;
    if (!controlsDisabled())
        emit updateRecord();
    changeEventsBegin();
    m_beforePost.call(*this);
    // Required fields are checked before internalPost: a null in any Data field that is required,
    // not read-only and not AutoInc throws, leaving the dataset in edit.
    for (const Field *f : std::as_const(m_fieldList))
        if (f->m_kind == FieldKind::Data && f->m_required && !f->m_readOnly && f->m_type != FieldType::AutoInc
            && isNullValue(m_buffer.value(f->m_column)))
            databaseError(QStringLiteral("El campo '%1' debe tener un valor.").arg(f->displayName()));
    const bool inserting = m_state == DataSetState::Insert;
    // OnPostError answers Fail by rethrowing and Abort through brisel::abort; any other answer
    // tries again. The target row is worked out again on each try.
    for (;;) {
        try {
            int row;
            if (inserting)
                row = d->insertPos < viewCount() ? storageRowAt(d->insertPos) : int(m_records.size());
            else
                row = currentStorageRow();
            internalPost(inserting, row);
            storeBuffer(inserting, row);
            break;
        } catch (DatabaseError &e) {
            if (!m_onPostError.isAssigned())
                throw;
            DataAction action = DataAction::Fail;
            m_onPostError.call(*this, e, action);
            if (action == DataAction::Fail)
                throw;
            if (action == DataAction::Abort)
                brisel::abort();
        }
    }
    m_buffer.clear();
    d->insertPos = -1;
    m_modified = false;
    // bof and eof are cleared because a posted record is always current.
    m_bof = m_eof = false;
    m_state = DataSetState::Browse;
    calculateFields();
    emitStateChanged();
    emitDataSetChanged();
    m_afterPost.call(*this);
}

void DataSet::cancel()
{
    checkActive();
    if (m_state == DataSetState::SetKey) {
        // Cancelling SetKey drops the typed key values.
        d->keyBuffer.clear();
        setState(DataSetState::Browse);
        return;
    }
    if (!inEditMode())
        return;
    m_beforeCancel.call(*this);
    internalCancel();
    // Storage was never touched by the edit, so clearing the buffer is enough; a cancelled insert
    // leaves no record.
    m_buffer.clear();
    d->insertPos = -1;
    m_modified = false;
    m_state = DataSetState::Browse;
    calculateFields();
    emitStateChanged();
    emitDataSetChanged();
    m_afterCancel.call(*this);
}

void DataSet::internalDelete()
{
    removeStoredRecord(currentStorageRow());
}

void DataSet::removeStoredRecord(int row)
{
    if (row < 0 || row >= m_records.size())
        return;
    // The view position is taken before the removal because it is looked up by storage row.
    const int pos = viewPosOf(row);
    m_records.removeAt(row);
    if (d->viewActive) {
        if (pos >= 0)
            d->view.removeAt(pos);
        // Storage rows after the removed one drop by one, keeping the view ascending and matching
        // storage.
        for (int &r : d->view)
            if (r > row)
                --r;
    }
    // A removed record before the current one shifts the position down, so the same record stays
    // current. The end clamp gives -1 when nothing is left.
    if (pos >= 0 && pos < m_pos)
        --m_pos;
    if (m_pos >= viewCount())
        m_pos = viewCount() - 1;
}

void DataSet::replaceStoredValues(int row, const QVariantList &values)
{
    if (row < 0 || row >= m_records.size())
        return;
    m_records[row].setValues(values, m_columnCount);
}

quint32 DataSet::insertStoredRecord(int row, const QVariantList &values)
{
    return putStoredRecord(row, values, ++m_lastId);
}

quint32 DataSet::putStoredRecord(int row, const QVariantList &values, quint32 id)
{
    // The row is clamped into 0 through the record count.
    row = qBound(0, row, int(m_records.size()));
    m_records.insert(row, Record(values, id, m_columnCount));
    if (d->viewActive)
        rebuildView();
    else if (row <= m_pos)
        ++m_pos;
    if (m_pos < 0 && viewCount() > 0)
        m_pos = 0;
    return id;
}

void DataSet::undoPendingChange(const ChangeLog::Entry &e)
{
    const int row = storageRowOf(e.recordId);
    switch (e.kind) {
    case UpdateKind::Insert:
        if (row >= 0)
            removeStoredRecord(row);
        break;
    case UpdateKind::Modify:
        if (row >= 0)
            replaceStoredValues(row, e.original);
        break;
    case UpdateKind::Delete: {
        if (row >= 0)
            break; // still there: nothing to bring back
        // back where it was: before the record that followed it, else at its old row
        int at = e.nextId ? storageRowOf(e.nextId, e.row) : -1;
        if (at < 0)
            at = e.nextId ? qMin(e.row, storageCount()) : storageCount();
        // The original id is reused, so bookmarks to the deleted record are valid again.
        putStoredRecord(at, e.original, e.recordId);
        break;
    }
    }
}

void DataSet::deleteRecord()
{
    checkActive();
    // Deleting a pending insert or SetKey only cancels it.
    if (m_state == DataSetState::Insert || m_state == DataSetState::SetKey) {
        cancel();
        return;
    }
    if (viewCount() == 0)
        databaseError(QStringLiteral("Cannot perform this operation on an empty dataset"));
    checkCanModify();
    changeEventsBegin();
    m_beforeDelete.call(*this);
    m_beforeScroll.call(*this);
    // an edit of the record being deleted is dropped; the source sees a browsing dataset
    const bool wasEditing = m_state != DataSetState::Browse;
    m_buffer.clear();
    m_modified = false;
    m_state = DataSetState::Browse;
    try {
        // The retry loop treats OnDeleteError answers as post does.
        for (;;) {
            try {
                internalDelete();
                break;
            } catch (DatabaseError &e) {
                if (!m_onDeleteError.isAssigned())
                    throw;
                DataAction action = DataAction::Fail;
                m_onDeleteError.call(*this, e, action);
                if (action == DataAction::Fail)
                    throw;
                if (action == DataAction::Abort)
                    brisel::abort();
            }
        }
    } catch (...) {
        // the dropped edit is gone either way: controls must see the dataset browse
        m_state = DataSetState::Browse;
        calculateFields();
        if (wasEditing)
            emitStateChanged();
        throw;
    }
    // as the platform does, the dataset browses after a delete whatever its source did meanwhile
    const bool changedMeanwhile = m_state != DataSetState::Browse;
    m_buffer.clear();
    m_modified = false;
    m_state = DataSetState::Browse;
    // A delete that empties and then refills the view, or leaves the position at -1, lands on the
    // first row; bof and eof are set only when the view is empty.
    if (m_pos < 0 && viewCount() > 0)
        m_pos = 0;
    m_bof = m_eof = viewCount() == 0;
    calculateFields();
    if (wasEditing || changedMeanwhile)
        emitStateChanged();
    emitDataSetChanged();
    m_afterDelete.call(*this);
    m_afterScroll.call(*this);
}

void DataSet::appendRecord(const QVariantList &values)
{
    append();
    try {
        // Values go to fields by index. An invalid QVariant leaves that field as it is, and any
        // non-data field is skipped.
        for (int i = 0; i < values.size() && i < fieldCount(); ++i)
            if (values[i].isValid() && m_fieldList[i]->m_kind == FieldKind::Data)
                m_fieldList[i]->setValue(values[i]);
        post();
    } catch (...) {
        if (m_state == DataSetState::Insert)
            cancel();
        throw;
    }
}

void DataSet::internalRefresh()
{
    // Calls internalClose and internalOpen directly, so no open or close events fire.
    internalClose();
    internalOpen();
}

void DataSet::refresh()
{
    if (!leaveRecord())
        return;
    checkRefresh();
    m_beforeRefresh.call(*this);
    // stay on the same record: by its key fields when it has some, else by position
    QList<Field *> keyFields;
    // The key values are read before the refresh, while the old record is still current.
    for (Field *f : std::as_const(m_fieldList))
        if (f->m_inKey && f->m_kind == FieldKind::Data)
            keyFields.append(f);
    QVariantList keyValues;
    for (Field *f : std::as_const(keyFields))
        keyValues.append(f->value());
    const int oldPos = m_pos;
    d->refreshing = true;
    try {
        internalRefresh();
    } catch (...) {
        d->refreshing = false;
        // A failed refresh leaves the dataset closed, not half open.
        close();
        throw;
    }
    d->refreshing = false;
    rebuildView();
    int pos = -1;
    if (!keyFields.isEmpty() && oldPos >= 0) {
        // The first row matching all key values wins; without key fields or a match, the old
        // position is clamped to the new view.
        for (int p = 0; p < viewCount() && pos < 0; ++p) {
            const int row = storageRowAt(p);
            bool match = true;
            for (int k = 0; k < keyFields.size() && match; ++k)
                match = valuesMatch(rowValue(row, *keyFields[k]), keyValues[k], false, false);
            if (match)
                pos = p;
        }
    }
    if (pos < 0)
        pos = qMin(qMax(oldPos, 0), viewCount() - 1);
    m_pos = viewCount() > 0 ? pos : -1;
    m_bof = m_pos <= 0;
    m_eof = m_pos < 0;
    calculateFields();
    emitDataSetChanged();
    m_afterRefresh.call(*this);
}

void DataSet::setKey()
{
    if (!leaveRecord())
        return;
    // All entries start invalid, and gotoKey compares only the fields given a value.
    d->keyBuffer = QVariantList(fieldCount());
    setState(DataSetState::SetKey);
}

bool DataSet::gotoKey()
{
    checkActive();
    if (m_state != DataSetState::SetKey)
        databaseError(QStringLiteral("Dataset not in SetKey mode"));
    const QVariantList keys = d->keyBuffer;
    // Leaves SetKey before searching, so a failed search stays in Browse on the old record.
    setState(DataSetState::Browse);
    const int count = viewCount();
    for (int pos = 0; pos < count; ++pos) {
        const int row = storageRowAt(pos);
        bool match = true;
        for (int i = 0; i < keys.size() && match; ++i)
            if (keys[i].isValid())
                match = valuesMatch(rowValue(row, *m_fieldList[i]), keys[i], false, false);
        if (match) {
            m_beforeScroll.call(*this);
            moveTo(pos, false, false);
            m_afterScroll.call(*this);
            return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------- notices

void DataSet::disableControls()
{
    // Nested calls count up; each needs its own enableControls.
    ++m_disableCount;
}

void DataSet::enableControls()
{
    // Extra calls at zero are ignored.
    if (m_disableCount == 0)
        return;
    if (--m_disableCount > 0)
        return;
    // Pending notices are sent once, stateChanged before dataSetChanged. Scroll and record-change
    // notices made while disabled arrive only as this single dataSetChanged.
    if (d->pendingState) {
        d->pendingState = false;
        emit stateChanged();
    }
    if (d->pendingChange) {
        d->pendingChange = false;
        emit dataSetChanged();
    }
}

void DataSet::emitDataSetChanged()
{
    if (controlsDisabled()) {
        d->pendingChange = true;
        return;
    }
    emit dataSetChanged();
}

void DataSet::emitStateChanged()
{
    if (controlsDisabled()) {
        d->pendingState = true;
        return;
    }
    emit stateChanged();
}

void DataSet::emitScrolled()
{
    if (controlsDisabled()) {
        d->pendingChange = true;
        return;
    }
    emit dataSetScrolled();
}

void DataSet::emitRecordChanged(Field *f)
{
    if (controlsDisabled()) {
        d->pendingChange = true;
        return;
    }
    emit recordChanged(f);
}

} // namespace brisel
