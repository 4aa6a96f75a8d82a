/*
 * Shows a data source's dataset as a table, through a DataSetModel wrapped in a proxy that paints
 * striped rows, a focus colour and underlined link titles. The grid's current row and the
 * dataset's current record follow each other: syncCurrent moves the view to the dataset, and
 * currentChanged moves the dataset to the view through moveToRow, with m_syncing keeping the two
 * from feeding each other. Cell edits reach the dataset through writeCell, and typing into an
 * editor starts the dataset's edit through editFromTyping. A right click on a linked column title
 * runs a program or opens a web address with a filter built from the current field. Row colours
 * can be read from and written to an INI section.
 */
#include "components/controls/BriselDBgrid.h"

#include "components/controls/FieldTyping.h"
#include "components/controls/UrlScrambler.h"
#include "platform/appserver/SiblingLibraries.h"
#include "platform/core/ApplicationException.h"
#include "platform/core/Dialogs.h"
#include "platform/core/Exceptions.h"
#include "platform/core/IniFile.h"
#include "platform/core/Session.h"
#include "platform/core/Shell.h"
#include "platform/data/DataSetModel.h"
#include "platform/data/Field.h"
#include "platform/sql/SqlText.h"

#include <QFileInfo>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QMouseEvent>
#include <QProcess>
#include <QScopedValueRollback>
#include <QStyledItemDelegate>

using namespace brisel;

namespace {

// The INI section and keys for the row colours; readColorsFromIni maps them to the items 'F', 'A'
// and 'B' of EstablecerColores.
const QString kSection = QStringLiteral("GRILLA");
const QString kKeyA = QStringLiteral("ColorFilaA");
const QString kKeyB = QStringLiteral("ColorFilaB");
const QString kKeyF = QStringLiteral("ColorFoco");

// Columns painted in one of these keep their colour on every row.
bool keepsOwnColor(ColorCode c)
{
    // Both branches of cellColors use this test, so such a column keeps its colour even on the
    // current row, with window text instead of highlight text.
    return c == ColorCode(0xE9E9E9) || c == clInactiveCaption || c == clScrollBar || c == clGray;
}

// Accepts a QColor, a colour name through stringToColor, or anything that reads as an integer,
// which is taken as a colour code cut to 32 bits; any other value throws ConvertError.
ColorCode colorOf(const QVariant &v)
{
    if (v.metaType().id() == QMetaType::QColor)
        return colorFromQColor(v.value<QColor>());
    if (v.metaType().id() == QMetaType::QString)
        return stringToColor(v.toString());
    bool ok = false;
    const qlonglong n = v.toLongLong(&ok);
    if (!ok)
        throw ConvertError(QStringLiteral("'%1' is not a valid integer value").arg(v.toString()));
    return ColorCode(quint32(n));
}

QString defaultLinkMarker()
{
    // A non-empty environment variable overrides the marker SiblingLibraries gives.
    const QString env = qEnvironmentVariable("BRISEL_LINK_MARKER");
    return env.isEmpty() ? SiblingLibraries::linkMarker() : env;
}

} // namespace

// The view's model: the data source's table model, with the grid's colours for the cells and the
// link style for the titles; edits go through the grid.
class TBriselDBgridModel : public QIdentityProxyModel {
public:
    explicit TBriselDBgridModel(TBriselDBgrid *grid) : QIdentityProxyModel(grid), m_grid(grid) {}

    QVariant data(const QModelIndex &index, int role) const override
    {
        // Colours are computed on every request, so after a colour change a viewport update is
        // enough to show it; no data-change signal is needed.
        if (role == Qt::BackgroundRole || role == Qt::ForegroundRole) {
            const TBriselDBgrid::CellColors c = m_grid->cellColors(index);
            return QBrush(toQColor(role == Qt::BackgroundRole ? c.background : c.text));
        }
        return QIdentityProxyModel::data(index, role);
    }

    bool setData(const QModelIndex &index, const QVariant &value, int role) override
    {
        // Only EditRole writes reach the dataset; any other role reports failure, so the view
        // keeps its value.
        if (role != Qt::EditRole)
            return false;
        return m_grid->writeCell(index, value);
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        // Titles get this style only once titleMouseMove has set m_titlesStyled; until then the
        // source model's header data is used unchanged.
        if (orientation == Qt::Horizontal && m_grid->m_titlesStyled) {
            const bool link = section == m_grid->m_hoverColumn;
            if (role == Qt::FontRole) {
                QFont f = m_grid->horizontalHeader()->font();
                f.setBold(true);
                f.setUnderline(link);
                return f;
            }
            if (role == Qt::ForegroundRole)
                return QBrush(toQColor(link ? clBlue : clBlack));
        }
        return QIdentityProxyModel::headerData(section, orientation, role);
    }

    void titlesChanged()
    {
        // All titles are announced, since the underline may move from one column to any other.
        if (const int n = columnCount(); n > 0)
            emit headerDataChanged(Qt::Horizontal, 0, n - 1);
    }

private:
    TBriselDBgrid *m_grid;
};

// The grid's cell editor stops at the field's size from the first key or paste on.
class TBriselDBgridDelegate : public QStyledItemDelegate {
public:
    explicit TBriselDBgridDelegate(TBriselDBgrid *grid) : QStyledItemDelegate(grid), m_grid(grid) {}

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QWidget *editor = QStyledItemDelegate::createEditor(parent, option, index);
        auto *line = qobject_cast<QLineEdit *>(editor);
        limitTyping(line, m_grid->fieldAt(index.column()));
        if (line) {
            // A QPointer guards against a line edit that outlives the grid. textEdited fires only
            // on typing or pasting, not on programmatic text, so only the user's first key starts
            // the dataset's edit.
            QPointer<TBriselDBgrid> grid(m_grid);
            connect(line, &QLineEdit::textEdited, line, [grid] {
                if (grid)
                    grid->editFromTyping();
            });
        }
        return editor;
    }

private:
    TBriselDBgrid *m_grid;
};

TBriselDBgrid::TBriselDBgrid(QWidget *parent)
    : QTableView(parent), m_model(new DataSetModel(this)), m_view(new TBriselDBgridModel(this)), m_linkMarker(defaultLinkMarker())
{
    // The source model is set on the proxy before the proxy is set on the view.
    m_view->setSourceModel(m_model);
    setModel(m_view);
    setItemDelegate(new TBriselDBgridDelegate(this));
    // The current row is painted by the grid itself: no selection of its own.
    setSelectionMode(QAbstractItemView::NoSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
    setTabKeyNavigation(true);
    setAlternatingRowColors(false);
    verticalHeader()->hide();
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    horizontalHeader()->setHighlightSections(false);
    // Tracking on the header and its viewport delivers mouse moves with no button held, and the
    // event filter passes them to titleMouseMove and titleMousePress.
    horizontalHeader()->setMouseTracking(true);
    horizontalHeader()->viewport()->setMouseTracking(true);
    horizontalHeader()->viewport()->installEventFilter(this);
    // Column widths are recomputed only when the list of field names changes, so a refresh with
    // the same fields keeps widths the user set.
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] {
        QStringList names;
        for (int c = 0; c < m_model->columnCount(); ++c)
            names << fieldAt(c)->fieldName();
        if (names != m_columnsShown) {
            m_columnsShown = names;
            sizeColumnsToFields();
        }
        syncCurrent();
    });
    connect(m_model, &DataSetModel::error, this, [this](const QString &message) { showError(message); });
}

TBriselDBgrid::~TBriselDBgrid() = default;

void TBriselDBgrid::setDataSource(brisel::DataSource *source)
{
    // Earlier connections are dropped first, so a grid given a new source stops reacting to the
    // old one.
    for (const auto &c : std::as_const(m_connections))
        disconnect(c);
    m_connections.clear();
    m_source = source;
    if (source) {
        // Before a post the open editor's text goes into its field, as a typed value would.
        m_connections << connect(source, &DataSource::updateData, this, [this] { commitEditor(); });
        m_connections << connect(source, &DataSource::dataChanged, this, [this](Field *field) {
            // Only whole-record notices, which carry no field, resync the current row; the model
            // handles changes to single fields.
            if (!field)
                syncCurrent();
        });
        m_connections << connect(source, &DataSource::stateChanged, this, [this] {
            const DataSet *ds = dataSet();
            // Leaving edit mode closes any open editor with RevertModelCache, so its text is not
            // written.
            if (!ds || !ds->inEditMode())
                closeOpenEditor();
            syncCurrent();
        });
    }
    m_model->setDataSource(source);
}

Field *TBriselDBgrid::fieldAt(int column) const
{
    return m_model->fieldAt(column);
}

DataSet *TBriselDBgrid::dataSet() const
{
    return m_source ? m_source->dataSet() : nullptr;
}

// ---- colours

void TBriselDBgrid::setColorFilaA(ColorCode c)
{
    m_colorA = c;
    repaintAll();
}

void TBriselDBgrid::setColorFilaB(ColorCode c)
{
    m_colorB = c;
    repaintAll();
}

void TBriselDBgrid::setColorFoco(ColorCode c)
{
    m_colorF = c;
    repaintAll();
}

void TBriselDBgrid::EstablecerColores(bool pBoDefault, QChar pChItem, const QVariant &pColor)
{
    switch (pChItem.unicode()) {
    case 'A':
        m_colorA = colorOf(pColor);
        break;
    case 'B':
        m_colorB = colorOf(pColor);
        break;
    case 'F':
        m_colorF = colorOf(pColor);
        break;
    case 'G':
        if (pBoDefault) {
            m_colorA = clInfoBk;
            m_colorB = clInfoBk;
        } else {
            m_colorA = clWhite;
            m_colorB = clInfoBk;
            m_colorF = clHighlight;
        }
        break;
    default:
        break;
    }
    repaintAll();
}

ColorCode TBriselDBgrid::columnColor(const QString &fieldName) const
{
    // Names are stored upper-cased, so lookups ignore case; a field with no colour set gets
    // clWindow.
    return m_columnColors.value(fieldName.toUpper(), clWindow);
}

void TBriselDBgrid::setColumnColor(const QString &fieldName, ColorCode color)
{
    m_columnColors.insert(fieldName.toUpper(), color);
    repaintAll();
}

// Not on the current row, odd record numbers take colour A and even ones colour B: record 3 gets
// m_colorA and record 4 gets m_colorB. The current row takes m_colorF with highlight text.
TBriselDBgrid::CellColors TBriselDBgrid::cellColors(int recNo, bool currentRow, ColorCode columnColor) const
{
    if (currentRow) {
        if (keepsOwnColor(columnColor))
            return {columnColor, clWindowText};
        return {m_colorF, clHighlightText};
    }
    if (keepsOwnColor(columnColor))
        return {columnColor, clWindowText};
    return {(recNo % 2 != 0) ? m_colorA : m_colorB, clWindowText};
}

TBriselDBgrid::CellColors TBriselDBgrid::cellColors(const QModelIndex &index) const
{
    const Field *f = fieldAt(index.column());
    const ColorCode own = f ? columnColor(f->fieldName()) : clWindow;
    // The row is mapped to its record number so the stripes follow records even while an inserted
    // row shifts the rows below it.
    return cellColors(recordNumberOfRow(index.row()), index.row() == currentRow(), own);
}

int TBriselDBgrid::currentRow() const
{
    const DataSet *ds = dataSet();
    // Returns -1 when there is no active dataset or the source is disabled; then no row is painted
    // as current and syncCurrent does nothing. recNo is 1-based.
    if (!ds || !ds->active() || !m_source->enabled())
        return -1;
    if (ds->state() == DataSetState::Insert)
        return ds->insertPosition();
    return ds->recNo() - 1;
}

// Maps a view row to a 1-based record number around the row being inserted. With the insert at row
// 2: rows 0 and 1 give 1 and 2, row 2 gives the dataset's recNo, and rows 3 and 4 give 3 and 4.
int TBriselDBgrid::recordNumberOfRow(int row) const
{
    const DataSet *ds = dataSet();
    if (!ds || !ds->active())
        return row + 1;
    const int ins = ds->insertPosition();
    if (ins < 0 || row < ins)
        return row + 1;
    if (row == ins)
        return ds->recNo();
    return row;
}

bool TBriselDBgrid::readColorsFromIni(const QString &path)
{
    // Returns false when the file or the section is missing or empty, and true otherwise, even if
    // no key parses. A value that does not parse leaves that colour as it was.
    if (!QFileInfo::exists(path))
        return false;
    const IniFile ini(path);
    if (!ini.sectionExists(kSection) || ini.keys(kSection).isEmpty())
        return false;
    // Focus first, then the rows, as the screens always applied them.
    const struct {
        const QString &key;
        QChar item;
    } order[] = {{kKeyF, QLatin1Char('F')}, {kKeyA, QLatin1Char('A')}, {kKeyB, QLatin1Char('B')}};
    for (const auto &o : order) {
        ColorCode c = 0;
        if (ini.valueExists(kSection, o.key) && tryStringToColor(ini.readString(kSection, o.key), c))
            EstablecerColores(false, o.item, c);
    }
    return true;
}

void TBriselDBgrid::writeColorsToIni(const QString &path) const
{
    IniFile ini(path);
    // Writes A, B and F, which readColorsFromIni reads back in the order F, A, B.
    ini.writeString(kSection, kKeyA, colorToString(m_colorA));
    ini.writeString(kSection, kKeyB, colorToString(m_colorB));
    ini.writeString(kSection, kKeyF, colorToString(m_colorF));
}

void TBriselDBgrid::repaintAll()
{
    viewport()->update();
}

// ---- editing

void TBriselDBgrid::setReadOnly(bool on)
{
    // m_readOnly also makes writeCell, editFromTyping and canAppend refuse, not only the edit
    // triggers.
    m_readOnly = on;
    setEditTriggers(on ? QAbstractItemView::NoEditTriggers
                       : QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
}

void TBriselDBgrid::showError(const QString &message)
{
    handleApplicationException(Exception(message));
}

bool TBriselDBgrid::writeCell(const QModelIndex &index, const QVariant &value)
{
    DataSet *ds = dataSet();
    Field *f = fieldAt(index.column());
    if (!ds || !ds->active() || !f || m_readOnly)
        return false;
    try {
        // A refused save of the record being left keeps it: the text typed here must not land in
        // it (or in any record but the one the cell shows).
        if (!moveToRow(index.row()))
            return false;
        const QString text = value.toString();
        if (text == f->editText())
            return true; // nothing typed: no edit starts
        if (ds->state() == DataSetState::Browse && !m_source->edit())
            return false; // the data source does not edit by itself: read-only here
        // Only a dataset in an edit state takes the text; in any other state nothing is written
        // and the view is told of failure.
        if (!ds->inEditMode())
            return false;
        f->setText(text);
        return true;
    } catch (const Abort &) {
        return false;
    } catch (const ConvertError &) {
        handleApplicationException(ConvertError(DataSetModel::unreadableText(value.toString(), *f)));
        return false;
    } catch (const Exception &e) {
        handleApplicationException(e);
        return false;
    }
}

// Only Abort and brisel Exception are caught; any other exception propagates.
void TBriselDBgrid::runGuarded(const std::function<void()> &action)
{
    // A silent abort cancels quietly; any other failure is shown, since it cannot leave a Qt event.
    try {
        action();
    } catch (const Abort &) {
    } catch (const Exception &e) {
        handleApplicationException(e);
    }
}

// Returns true only when the dataset ends on the record this row shows, so callers write or edit
// nothing when the move was refused.
bool TBriselDBgrid::moveToRow(int row)
{
    DataSet *ds = dataSet();
    if (!ds || !ds->active() || row < 0)
        return false;
    const int ins = ds->insertPosition();
    if (ins < 0) {
        if (ds->recNo() - 1 != row)
            ds->setRecNo(row + 1);
        // With no insert row, the move counts as done only when the dataset is not in Insert
        // state.
        return ds->state() != DataSetState::Insert && ds->recNo() - 1 == row;
    }
    if (row == ins)
        return true;
    // Leaving the record being inserted: post it (or drop it when nothing was typed), then find the
    // record the row showed, which the new one may have pushed down. A refused post stays.
    int target = row < ins ? row : row - 1;
    // Example: insert at row 2, click on row 4, so target is 3. If the post keeps the new record
    // (the count grows) and 3 is at or past its position, target becomes 4 and the dataset goes to
    // record 5. If the post drops the empty record, target stays 3.
    const int before = ds->recordCount();
    if (!ds->leaveRecord())
        return false;
    if (ds->recordCount() > before && target >= ds->recNo() - 1)
        ++target;
    ds->setRecNo(target + 1);
    return ds->state() == DataSetState::Browse && ds->recNo() - 1 == target;
}

void TBriselDBgrid::syncCurrent()
{
    // setCurrentIndex below calls currentChanged; the flag stops that call from moving the dataset
    // back.
    if (m_syncing)
        return;
    m_syncing = true;
    const int row = currentRow();
    if (row >= 0 && row < m_view->rowCount()) {
        const QModelIndex cur = currentIndex();
        if (!cur.isValid() || cur.row() != row) {
            // The editor is closed without writing before the row changes, so its text cannot land
            // in another record. The column is kept and clamped to the columns that exist.
            if (cur.isValid() && state() == QAbstractItemView::EditingState)
                closeOpenEditor();
            const int col = cur.isValid() ? cur.column() : 0;
            setCurrentIndex(m_view->index(row, qBound(0, col, qMax(0, m_view->columnCount() - 1))));
        }
        scrollTo(currentIndex());
    }
    m_syncing = false;
    // The repaint comes after the move, since current-row colours depend on currentRow().
    repaintAll();
}

void TBriselDBgrid::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    QTableView::currentChanged(current, previous);
    // A move within the same row, or to the row the dataset is already on, leaves the dataset
    // alone.
    if (m_syncing || !current.isValid() || (previous.isValid() && current.row() == previous.row()))
        return;
    if (current.row() == currentRow())
        return;
    runGuarded([&] { moveToRow(current.row()); });
    // The resync after the move returns the view to the dataset's row when the move was refused.
    syncCurrent();
}

void TBriselDBgrid::dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight, const QList<int> &roles)
{
    // A whole-record notice (an edit starting, a post elsewhere) must not put the field's old text
    // back into the editor the user is typing in.
    if (state() == QAbstractItemView::EditingState && (topLeft != bottomRight || m_editingFromTyping)) {
        viewport()->update();
        return;
    }
    QTableView::dataChanged(topLeft, bottomRight, roles);
}

void TBriselDBgrid::commitEditor()
{
    // writing the editor's text may itself ask the controls for their texts again (the edit it
    // starts, the save it leads to): the editor is written once
    if (state() != QAbstractItemView::EditingState || m_committingEditor)
        return;
    // The rollback clears the flag even if commitData throws.
    const QScopedValueRollback<bool> committing(m_committingEditor, true);
    if (QWidget *editor = indexWidget(currentIndex())) {
        commitData(editor);
        closeEditor(editor, QAbstractItemDelegate::NoHint);
    }
}

void TBriselDBgrid::editFromTyping()
{
    DataSet *ds = dataSet();
    // Only a dataset in Browse state is put into edit; one already editing is left as it is.
    if (!ds || !ds->active() || m_readOnly || !m_source || ds->state() != DataSetState::Browse)
        return;
    const QModelIndex cell = currentIndex();
    const Field *f = fieldAt(cell.column());
    if (!cell.isValid() || !f || f->readOnly())
        return;
    // The notices of the edit starting must not put the field's old text back into the editor.
    const QScopedValueRollback<bool> starting(m_editingFromTyping, true);
    runGuarded([&] {
        if (moveToRow(cell.row()))
            m_source->edit();
    });
}

void TBriselDBgrid::closeOpenEditor()
{
    if (state() != QAbstractItemView::EditingState)
        return;
    if (QWidget *editor = indexWidget(currentIndex()))
        closeEditor(editor, QAbstractItemDelegate::RevertModelCache);
}

bool TBriselDBgrid::canAppend() const
{
    // Appending needs m_allowAppend as well as a writable, active dataset and an enabled source.
    const DataSet *ds = dataSet();
    return m_allowAppend && !m_readOnly && ds && ds->active() && ds->canModify() && m_source->enabled();
}

void TBriselDBgrid::appendFromGrid()
{
    DataSet *ds = dataSet();
    runGuarded([&] { ds->append(); });
    syncCurrent();
}

void TBriselDBgrid::keyPressEvent(QKeyEvent *event)
{
    DataSet *ds = dataSet();
    // The keypad modifier is ignored, so keypad arrows count as plain keys.
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (ds && ds->active() && plain) {
        const QModelIndex cur = currentIndex();
        // No current index counts as the last row.
        const bool lastRow = !cur.isValid() || cur.row() == m_view->rowCount() - 1;
        switch (event->key()) {
        case Qt::Key_Down:
            // Down on the last row appends a record while browsing; while inserting, it posts the
            // new record through checkBrowseMode.
            if (lastRow && ds->state() == DataSetState::Browse && canAppend()) {
                appendFromGrid();
                event->accept();
                return;
            }
            if (lastRow && ds->state() == DataSetState::Insert) {
                // The new record is the last: Down posts it (or drops it when nothing was typed).
                runGuarded([&] { ds->checkBrowseMode(); });
                syncCurrent();
                event->accept();
                return;
            }
            break;
        case Qt::Key_Tab:
            // Tab on the last cell of the last row appends a record and moves to the first column
            // of the new row.
            if (lastRow && cur.isValid() && cur.column() == m_view->columnCount() - 1 && ds->state() == DataSetState::Browse
                && canAppend()) {
                appendFromGrid();
                setCurrentIndex(m_view->index(currentIndex().row(), 0));
                event->accept();
                return;
            }
            break;
        case Qt::Key_Insert:
            if (canAppend()) {
                runGuarded([&] { ds->insert(); });
                syncCurrent();
                event->accept();
                return;
            }
            break;
        case Qt::Key_Escape:
            // Escape closes the editor without writing, then cancels the dataset's edit.
            if (ds->inEditMode()) {
                closeOpenEditor();
                runGuarded([&] { ds->cancel(); });
                syncCurrent();
                event->accept();
                return;
            }
            break;
        default:
            break;
        }
    }
    QTableView::keyPressEvent(event);
}

void TBriselDBgrid::sizeColumnsToFields()
{
    const QFontMetrics fm(font());
    const int charWidth = fm.horizontalAdvance(QLatin1Char('0'));
    for (int c = 0; c < m_model->columnCount(); ++c) {
        const Field *f = fieldAt(c);
        // Width is the larger of displayWidth and the label's length, clamped to 4..40 characters.
        // Example: a 10-character label and a displayWidth of 6 give 10 widths of '0' plus 12
        // pixels.
        const int chars = qBound(4, qMax(f->displayWidth(), int(f->displayLabel().size())), 40);
        setColumnWidth(c, chars * charWidth + 12);
    }
}

// ---- links

void TBriselDBgrid::CrearVinculos(const QStringList &Campos, const QVariantList &Paths)
{
    // Lists of unequal length are ignored entirely. Matching lists are appended to the links
    // already set, and linkIndexOf returns the first match for a field.
    if (Campos.size() != Paths.size())
        return;
    m_vincular = true;
    for (qsizetype i = 0; i < Campos.size(); ++i) {
        m_campos.append(Campos.at(i));
        m_paths.append(Paths.at(i).toString());
    }
}

int TBriselDBgrid::linkIndexOf(const QString &fieldName) const
{
    for (qsizetype i = 0; i < m_campos.size(); ++i) {
        if (m_campos.at(i).compare(fieldName, Qt::CaseInsensitive) == 0)
            return int(i);
    }
    return -1;
}

void TBriselDBgrid::setLinkMarker(const QString &marker)
{
    m_linkMarker = marker.isEmpty() ? defaultLinkMarker() : marker;
}

// Builds a condition that starts with "AND " for the linked screen, or an empty string for a null
// or empty field. Text and memo fields are compared with UPPER on both sides. Floats use the C
// locale, so the decimal separator is a dot; other types use the quoted edit text. Example:
// integer field COD holding 15 gives "AND COD=15".
QString TBriselDBgrid::linkFilter(const Field &field)
{
    const QString name = field.fieldName();
    const QString text = field.editText();
    if (text.isEmpty() || field.isNull())
        return {};
    const FieldType t = field.dataType();
    if (isStringType(t) || t == FieldType::Memo || t == FieldType::WideMemo || t == FieldType::FmtMemo)
        return QStringLiteral("AND UPPER(") + name + QStringLiteral(") = UPPER (") + sql::quoteLiteral(text) + QStringLiteral(")");
    if (isIntegerType(t))
        return QStringLiteral("AND ") + name + QStringLiteral("=") + QString::number(field.asLargeInt());
    if (isFloatType(t))
        return QStringLiteral("AND ") + name + QStringLiteral("=")
            + QLocale::c().toString(field.asFloat(), 'g', QLocale::FloatingPointShortest);
    return QStringLiteral("AND ") + name + QStringLiteral("=") + sql::quoteLiteral(text);
}

void TBriselDBgrid::followLink(int column)
{
    const Field *f = fieldAt(column);
    DataSet *ds = dataSet();
    if (!f || !ds || !ds->active())
        return;
    const int link = linkIndexOf(f->fieldName());
    if (link < 0)
        return;
    const QString target = m_paths.at(link);
    const QString filter = linkFilter(*f);

    // A target containing "HTTP" anywhere, in any case, is treated as a web address; any other
    // target is a program.
    if (!target.toUpper().contains(QLatin1String("HTTP"))) {
        // A program: its own arguments as written, the filter as one argument of its own.
        QString program = target.trimmed();
        QStringList args;
        // A path that exists as written runs unsplit, so spaces in it stay; otherwise the text is
        // split into a program and its arguments.
        if (!QFileInfo::exists(program)) {
            args = QProcess::splitCommand(program);
            if (args.isEmpty())
                return;
            program = args.takeFirst();
        }
        args << filter;
        shell().startProgram(program, args); // a program that does not start is not reported
        return;
    }

    const Field *empr = ds->findField(QStringLiteral("COD_EMPR"));
    // The company comes from the current record's COD_EMPR field when the dataset has one,
    // otherwise from the working company.
    const int company = empr ? empr->asInteger() : workingCompany();
    const QString address = rewriteWebLink(target, company, filter, f->fieldName());
    SiblingLibraries::leaveLinkMarker(m_linkMarker);
    // On failure the message shows the target only up to and including its first "K=".
    if (!shell().openDocument(address))
        throw Exception(QStringLiteral("No fue posible abrir la página del vínculo de %1: %2")
                            .arg(f->fieldName(), target.left(target.indexOf(QLatin1String("K="), 0, Qt::CaseInsensitive) + 2)));
}

bool TBriselDBgrid::eventFilter(QObject *watched, QEvent *event)
{
    // Only the header viewport's events are handled; a press that follows a link returns true, so
    // the header does not also act on it.
    if (watched == horizontalHeader()->viewport()) {
        if (event->type() == QEvent::MouseMove)
            titleMouseMove(static_cast<QMouseEvent *>(event)->position().toPoint());
        else if (event->type() == QEvent::MouseButtonPress && titleMousePress(static_cast<QMouseEvent *>(event)))
            return true;
    }
    return QTableView::eventFilter(watched, event);
}

void TBriselDBgrid::titleMouseMove(const QPoint &pos)
{
    const int column = horizontalHeader()->logicalIndexAt(pos);
    // Hovering does nothing on a hidden grid or one with no links.
    if (column < 0 || !fieldAt(column) || !m_vincular || !isVisible())
        return;
    // A hover of -1 leaves no title underlined, while the bold style stays on; the titles are
    // announced only when the hover column changes.
    const int hover = linkIndexOf(fieldAt(column)->fieldName()) >= 0 ? column : -1;
    if (m_titlesStyled && hover == m_hoverColumn)
        return;
    m_titlesStyled = true;
    m_hoverColumn = hover;
    m_view->titlesChanged();
}

bool TBriselDBgrid::titleMousePress(QMouseEvent *event)
{
    // Only the right button, alone and without Ctrl, Shift or Alt.
    if (event->button() != Qt::RightButton || event->buttons() != Qt::RightButton
        || (event->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
        return false;
    const int column = horizontalHeader()->logicalIndexAt(event->position().toPoint());
    if (column < 0 || !fieldAt(column) || !m_vincular || !isVisible() || linkIndexOf(fieldAt(column)->fieldName()) < 0)
        return false;
    // Returns true even when following the link fails, because runGuarded has already shown the
    // error.
    runGuarded([&] { followLink(column); });
    return true;
}
