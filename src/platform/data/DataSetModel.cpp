/*
 * Wraps a DataSource's dataset as a Qt table model. Rows are the records, plus one extra row while
 * a record is being inserted, and columns are the visible fields held in m_columns. Signals from
 * the data source drive three paths: layout changes fully reset rows and columns, state changes
 * choose between a reset and a refresh, and data changes emit the narrowest dataChanged range they
 * can. data() and setData() turn model rows into record rows through recordRow. setData moves the
 * dataset, edits, sets the text and posts, and turns exceptions into lastError and error().
 */
#include "platform/data/DataSetModel.h"

#include "platform/core/Exceptions.h"

namespace brisel {

DataSetModel::DataSetModel(QObject *parent) : QAbstractTableModel(parent) {}

DataSetModel::DataSetModel(DataSource *source, QObject *parent) : QAbstractTableModel(parent)
{
    setDataSource(source);
}

DataSetModel::~DataSetModel() = default;

// Earlier connections are dropped first, so a replaced source no longer drives this model. The
// final onLayoutChanged resets the grid even when source is null, leaving zero rows and columns.
void DataSetModel::setDataSource(DataSource *source)
{
    for (const auto &c : std::as_const(m_connections))
        disconnect(c);
    m_connections.clear();
    m_source = source;
    if (source) {
        m_connections << connect(source, &DataSource::dataChanged, this, &DataSetModel::onDataChanged);
        m_connections << connect(source, &DataSource::stateChanged, this, &DataSetModel::onStateChanged);
        m_connections << connect(source, &DataSource::layoutChanged, this, &DataSetModel::onLayoutChanged);
        m_connections << connect(source, &DataSource::dataSetChanged, this, &DataSetModel::onLayoutChanged);
        // When the source is destroyed, the model resets. m_source is a QPointer, so later lookups
        // see null.
        m_connections << connect(source, &QObject::destroyed, this, [this] { onLayoutChanged(); });
    }
    onLayoutChanged();
}

// Columns are only rebuilt from an open dataset; a closed one leaves the list empty. Fields whose
// visible() is false get no column.
void DataSetModel::rebuildColumns()
{
    m_columns.clear();
    DataSet *ds = m_source ? m_source->dataSet() : nullptr;
    if (!ds || !ds->active())
        return;
    for (Field *f : ds->fields())
        if (f->visible())
            m_columns.append(f);
}

void DataSetModel::onLayoutChanged()
{
    beginResetModel();
    rebuildColumns();
    DataSet *ds = m_source ? m_source->dataSet() : nullptr;
    // One extra row is counted while insertRow() is non-negative: 10 records with an insert
    // pending give 11 rows. A disabled source shows no rows.
    m_rows = (ds && ds->active() && m_source->enabled()) ? ds->recordCount() + (insertRow() >= 0 ? 1 : 0) : 0;
    endResetModel();
}

void DataSetModel::onStateChanged()
{
    DataSet *ds = m_source ? m_source->dataSet() : nullptr;
    // A closed dataset resets the model only when something is still shown, so repeated
    // closed-state notifications cause no needless resets.
    if (!ds || !ds->active()) {
        if (m_rows || !m_columns.isEmpty())
            onLayoutChanged();
        return;
    }
    // The dataset is open but was never laid out (fields exist, no columns yet), so a full reset
    // builds the columns.
    if (m_columns.isEmpty() && ds->fieldCount() > 0) {
        onLayoutChanged();
        return;
    }
    // Any other state change may alter any cell (edit buffers, the insert row), so it is handled
    // as a change of no particular field.
    onDataChanged(nullptr);
}

void DataSetModel::onDataChanged(Field *field)
{
    DataSet *ds = m_source ? m_source->dataSet() : nullptr;
    const int rows = (ds && ds->active() && m_source->enabled()) ? ds->recordCount() + (insertRow() >= 0 ? 1 : 0) : 0;
    // A changed row count cannot be told to the view cell by cell, so rows and columns are reread
    // whole.
    if (rows != m_rows) {
        // rows came or went: the grid rereads everything
        beginResetModel();
        if (m_columns.isEmpty())
            rebuildColumns();
        m_rows = rows;
        endResetModel();
        return;
    }
    if (m_rows == 0 || m_columns.isEmpty())
        return;
    if (field && ds) {
        const int col = columnOf(field);
        // The changed field belongs to the current record. While inserting, that is the inserted
        // row; otherwise recNo is 1-based, so recNo 5 maps to model row 4.
        const int row = ds->state() == DataSetState::Insert ? insertRow() : ds->recNo() - 1;
        if (col >= 0 && row >= 0) {
            emit dataChanged(index(row, col), index(row, col));
            return;
        }
    }
    // With no field, or a field with no column or row, every cell from (0,0) to the last row and
    // column is refreshed.
    emit dataChanged(index(0, 0), index(m_rows - 1, int(m_columns.size()) - 1));
}

Field *DataSetModel::fieldAt(int column) const
{
    return column >= 0 && column < m_columns.size() ? m_columns[column] : nullptr;
}

int DataSetModel::columnOf(const Field *field) const
{
    // indexOf gives -1 for a field that is not shown; the cast only matches the list's element
    // type.
    return int(m_columns.indexOf(const_cast<Field *>(field)));
}

int DataSetModel::insertRow() const
{
    DataSet *ds = m_source ? m_source->dataSet() : nullptr;
    return ds ? ds->insertPosition() : -1;
}

// With insertRow 2, model rows 0 and 1 are records 0 and 1, row 2 is the insert (-1), and row 3 is
// record 2.
int DataSetModel::recordRow(int modelRow) const
{
    const int ins = insertRow();
    if (ins < 0 || modelRow < ins)
        return modelRow;
    return modelRow == ins ? -1 : modelRow - 1;
}

int DataSetModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rows;
}

int DataSetModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

QVariant DataSetModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows)
        return {};
    Field *f = fieldAt(index.column());
    DataSet *ds = m_source ? m_source->dataSet() : nullptr;
    if (!f || !ds || !ds->active())
        return {};
    // Alignment is answered before the role check that limits the text to DisplayRole and
    // EditRole.
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(f->alignment() | Qt::AlignVCenter);
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return {};
    const bool display = role == Qt::DisplayRole;
    try {
        const int rec = recordRow(index.row());
        if (rec < 0)
            return display ? f->displayText() : f->editText(); // the record being inserted
        // the record being edited shows its buffer; while inserting, every stored record shows itself
        if (ds->state() == DataSetState::Edit && rec == ds->recNo() - 1)
            return display ? f->displayText() : f->editText();
        return f->textOf(ds->valueAt(rec, f->index()), display);
    } catch (const Exception &) {
        // A field that throws while reading shows an empty cell, so the exception does not reach
        // the view.
        return {};
    }
}

bool DataSetModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::EditRole || !index.isValid())
        return false;
    Field *f = fieldAt(index.column());
    DataSet *ds = m_source ? m_source->dataSet() : nullptr;
    if (!f || !ds || !ds->active())
        return false;
    m_lastError.clear();
    bool started = false; // an edit this call began is cancelled when the value is refused
    bool posting = false; // a refused save keeps the record in edit with what was typed
    try {
        const int rec = recordRow(index.row());
        // The inserted row can be written only while the dataset is still inserting.
        if (rec < 0) {
            if (ds->state() != DataSetState::Insert)
                return false;
        } else if (!(ds->state() == DataSetState::Edit && ds->recNo() - 1 == rec)) {
            if (ds->inEditMode()) {
                // another record is being edited: it is saved first; a refused save keeps it
                const bool inserting = ds->state() == DataSetState::Insert;
                if (!ds->leaveRecord() || inserting)
                    return false; // after an insert the rows moved: the view asks again
            }
            // Record rows are 0-based and recNo is 1-based, so row rec is recNo rec+1.
            if (ds->recNo() - 1 != rec)
                ds->setRecNo(rec + 1);
            // If the move did not land, or left the dataset in a state other than Browse, the call
            // ends without writing.
            if (ds->state() != DataSetState::Browse || ds->recNo() - 1 != rec)
                return false;
            started = true;
            if (!m_source->edit())
                return false; // AutoEdit off and not editing: the grid is read-only
        }
        if (!ds->inEditMode())
            return false;
        // setText may throw ConvertError for text the field cannot read. posting is set only after
        // it, so a failing post keeps the edit rather than cancelling it.
        f->setText(value.toString());
        posting = true;
        ds->post();
        return true;
    } catch (const Abort &) {
        // An Abort is not reported through lastError or error(). Only an edit this call began, and
        // that never reached post, is cancelled.
        if (started && !posting && ds->inEditMode())
            ds->cancel();
        return false;
    } catch (const Exception &e) {
        // A text the field cannot read is the user's typing, told in the user's words; anything else
        // (a refused save, a validation) carries its own message.
        m_lastError = dynamic_cast<const ConvertError *>(&e) ? unreadableText(value.toString(), *f) : e.message();
        if (started && !posting && ds->inEditMode())
            ds->cancel();
        emit error(m_lastError);
        return false;
    }
}

QString DataSetModel::unreadableText(const QString &text, const Field &field)
{
    // The message embeds the typed text and the field's display name.
    return QStringLiteral("El valor '%1' no es válido para %2.").arg(text, field.displayName());
}

QVariant DataSetModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Horizontal) {
        const Field *f = fieldAt(section);
        return f ? f->displayLabel() : QVariant();
    }
    // Vertical headers number rows from 1: section 0 shows 1.
    return section + 1;
}

Qt::ItemFlags DataSetModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags fl = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    const Field *f = fieldAt(index.column());
    DataSet *ds = m_source ? m_source->dataSet() : nullptr;
    // A cell is editable only for a writable data field of a modifiable dataset. It also needs
    // setData to be able to start or continue an edit: AutoEdit is on, or the dataset is already
    // editing.
    if (f && ds && !f->readOnly() && f->fieldKind() == FieldKind::Data && ds->canModify()
        && (m_source->autoEdit() || ds->inEditMode()))
        fl |= Qt::ItemIsEditable;
    return fl;
}

} // namespace brisel
