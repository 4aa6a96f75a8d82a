/*
 * Implements a data-aware combo box that shows item texts while its bound field stores the
 * matching codes. dataChange shows the field's code as the matching item, and editingChange lets
 * the edit part take typing only while the dataset edits. The data source's signals drive both
 * methods. User choices only set m_modified, and updateRecord writes the choice on focus loss or
 * when the dataset posts. While m_showing is set, changes made by the code are not counted as user
 * changes.
 */
#include "components/controls/DBCmbCodigoBox.h"

#include "components/controls/BsCmbCodigo.h"
#include "components/controls/FieldTyping.h"
#include "platform/core/ApplicationException.h"
#include "platform/core/Dialogs.h"
#include "platform/core/Exceptions.h"
#include "platform/core/FormatSettings.h"
#include "platform/data/DataSource.h"
#include "platform/data/Field.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>

using brisel::DataSetState;

namespace {

// Characters a field accepts while typing, as the platform's fields judge them.
bool acceptsChar(const brisel::Field *field, QChar c)
{
    const brisel::FieldType t = field->dataType();
    // Integer fields accept only digits and signs, and float fields also accept an exponent letter
    // and the current decimal separator. Any other field type accepts every character.
    if (brisel::isIntegerType(t))
        return c.isDigit() || c == u'+' || c == u'-';
    if (brisel::isFloatType(t))
        return c.isDigit() || c == u'+' || c == u'-' || c == u'e' || c == u'E'
            || c == brisel::formatSettings().decimalSeparator;
    return true;
}

// The edit part holds an item's text, the field its code: it stops at the field's size, yet never
// below the longest text the list offers, which must stay typeable.
void limitEditPart(TDBCmbCodigoBox &box)
{
    if (!box.isEditable() || !box.lineEdit())
        return;
    int limit = brisel::typingLimit(box.Field());
    // A non-positive limit is passed through unchanged. For example, a field of size 3 with an
    // item "Activo" gets a limit of 6.
    if (limit > 0) {
        for (int i = 0; i < box.count(); ++i)
            limit = qMax(limit, int(box.itemText(i).size()));
    }
    brisel::limitTyping(box.lineEdit(), limit);
}

} // namespace

TDBCmbCodigoBox::TDBCmbCodigoBox(QWidget *parent)
    : QComboBox(parent)
{
    // Setting the box editable creates the line edit, so watchEditPart must come after this call.
    setEditable(true);
    watchEditPart();
    connect(this, qOverload<int>(&QComboBox::activated), this, [this](int) {
        // This ignores activations that happen while the code itself is changing the shown value.
        if (m_showing)
            return;
        // A choice from the list while the dataset cannot be edited is taken back, and the list
        // opens again.
        if (!editDataSet()) {
            dataChange();
            if (m_style != csSimple)
                showPopup();
            return;
        }
        userChanged();
    });
    editingChange();
}

TDBCmbCodigoBox::~TDBCmbCodigoBox()
{
    for (const auto &c : std::as_const(m_connections))
        disconnect(c);
}

void TDBCmbCodigoBox::setStyle(TComboBoxStyle style)
{
    // The exception is thrown before any change, so the style stays as it was.
    if (style == csSimple && m_dataSourceFixed)
        throw brisel::DatabaseError(QStringLiteral("Valor no asignado"));
    m_style = style;
    const bool editable = style == csDropDown || style == csSimple;
    // Switching editability creates or removes the line edit, so the textEdited connection is made
    // again for the new one.
    if (editable != isEditable()) {
        setEditable(editable);
        watchEditPart();
    }
    dataChange();
    editingChange();
}

void TDBCmbCodigoBox::watchEditPart()
{
    if (!lineEdit())
        return;
    // Typing in the edit part is a change of the choice.
    connect(lineEdit(), &QLineEdit::textEdited, this, [this](const QString &) {
        // Typing counts as a change only when the dataset is, or can be put, in edit mode.
        if (!m_showing && editDataSet())
            userChanged();
    });
}

void TDBCmbCodigoBox::setDataField(const QString &name)
{
    m_dataField = name;
    dataChange();
    editingChange();
}

void TDBCmbCodigoBox::setDataSource(brisel::DataSource *source)
{
    // Setting the same source again skips the rebinding and the refresh.
    if (m_dataSource == source)
        return;
    m_dataSource = source;
    bind();
    dataChange();
    editingChange();
}

void TDBCmbCodigoBox::bind()
{
    // Connections to the previous source are dropped first, so only the current source drives this
    // control.
    for (const auto &c : std::as_const(m_connections))
        disconnect(c);
    m_connections.clear();
    if (!m_dataSource)
        return;
    brisel::DataSource *ds = m_dataSource;
    m_connections << connect(ds, &brisel::DataSource::dataChanged, this, [this](brisel::Field *field) {
        // A null field means the whole record changed.
        if (!field || field == Field())
            dataChange();
    });
    m_connections << connect(ds, &brisel::DataSource::stateChanged, this, [this] {
        dataChange();
        editingChange();
    });
    m_connections << connect(ds, &brisel::DataSource::layoutChanged, this, [this] { dataChange(); });
    m_connections << connect(ds, &brisel::DataSource::dataSetChanged, this, [this] {
        dataChange();
        editingChange();
    });
    // The dataset posts: the pending choice goes into the field first.
    m_connections << connect(ds, &brisel::DataSource::updateData, this, [this] { updateRecord(); });
}

brisel::Field *TDBCmbCodigoBox::Field() const
{
    if (!m_dataSource || !m_dataSource->dataSet() || m_dataField.isEmpty())
        return nullptr;
    return m_dataSource->dataSet()->findField(m_dataField);
}

QStringList TDBCmbCodigoBox::Items() const
{
    QStringList items;
    for (int i = 0; i < count(); ++i)
        items.append(itemText(i));
    return items;
}

void TDBCmbCodigoBox::setItems(const QStringList &items)
{
    // While m_showing is set, these changes are not counted as user changes.
    m_showing = true;
    clear();
    addItems(items);
    m_showing = false;
    // The field's code is selected again among the new items.
    dataChange();
}

void TDBCmbCodigoBox::setCodigos(const QStringList &codigos)
{
    m_codigos = codigos;
    dataChange();
}

void TDBCmbCodigoBox::setReadOnly(bool on)
{
    m_readOnly = on;
    editingChange();
}

void TDBCmbCodigoBox::setText(const QString &text)
{
    m_showing = true;
    // The match is exact and case-sensitive. Without a match, the index becomes -1 and an editable
    // box shows the given text as it is.
    const int index = findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    setCurrentIndex(index);
    if (isEditable())
        setEditText(index >= 0 ? itemText(index) : text);
    m_showing = false;
}

QString TDBCmbCodigoBox::textForCode(const QString &code) const
{
    const int index = int(m_codigos.indexOf(code));
    // A code whose position has no item gives an empty text. For example, with codes {A,B,C} and
    // two items, "C" gives an empty text.
    return index >= 0 && index < count() ? itemText(index) : QString();
}

bool TDBCmbCodigoBox::canEdit() const
{
    const brisel::Field *field = Field();
    // The dataset must be active as well as reachable.
    return field && !m_readOnly && m_dataSource && m_dataSource->dataSet() && m_dataSource->dataSet()->active();
}

bool TDBCmbCodigoBox::editDataSet()
{
    if (!canEdit())
        return false;
    // A dataset that is already editing is accepted without checking canModify or the field's
    // readOnly.
    if (m_dataSource->dataSet()->inEditMode())
        return true;
    if (!m_dataSource->dataSet()->canModify() || Field()->readOnly())
        return false;
    // The result of edit() decides the answer, so a failed edit leaves the choice refused.
    return m_dataSource->edit();
}

void TDBCmbCodigoBox::userChanged()
{
    m_modified = true;
}

int TDBCmbCodigoBox::selectedIndex() const
{
    if (isEditable())
        return findText(currentText(), Qt::MatchExactly | Qt::MatchCaseSensitive);
    return currentIndex();
}

void TDBCmbCodigoBox::dataChange()
{
    limitEditPart(*this);
    const brisel::Field *field = Field();
    int index = -1;
    // A code is shown only for an active dataset that has records or is editing, such as an insert
    // into an empty dataset.
    if (field && field->dataSet()->active() && (!field->dataSet()->isEmpty() || field->dataSet()->inEditMode())) {
        const QString code = field->editText();
        if (!code.isEmpty())
            index = int(m_codigos.indexOf(code));
        // A code whose position lies past the items shows as no choice. For example, with codes
        // {A,B,C}, two items and field "C", index 2 becomes -1.
        if (index >= count())
            index = -1;
    }
    m_showing = true;
    const bool suspend = m_style != csSimple;
    // Repaints are held off while the index and text change, except in the csSimple style.
    if (suspend)
        setUpdatesEnabled(false);
    setCurrentIndex(index);
    if (index < 0 && isEditable())
        setEditText(QString());
    if (suspend)
        setUpdatesEnabled(true);
    m_showing = false;
    // The control now shows the field's value, so no choice is pending.
    m_modified = false;
}

void TDBCmbCodigoBox::editingChange()
{
    // The edit part takes typing only while the dataset is being edited.
    if (!isEditable() || !lineEdit())
        return;
    const bool editing = m_dataSource && m_dataSource->dataSet() && m_dataSource->dataSet()->inEditMode();
    // ReadOnly overrides edit mode.
    lineEdit()->setReadOnly(!editing || m_readOnly);
}

void TDBCmbCodigoBox::updateRecord()
{
    // Without a user change the field is not written, so a value set elsewhere is not overwritten.
    if (!m_modified)
        return;
    brisel::Field *field = Field();
    if (!field)
        return;
    const int index = selectedIndex();
    // codigoAt throws when the index has no code. m_modified is then still set, so the choice
    // stays pending.
    const QString code = index < 0 ? QString() : codigoAt(m_codigos, index);
    field->setText(code);
    m_modified = false;
}

void TDBCmbCodigoBox::reset()
{
    dataChange();
    if (isEditable() && lineEdit())
        lineEdit()->selectAll();
}

TPaintControl *TDBCmbCodigoBox::paintControl()
{
    // The delegate is created on first use with this box as its parent, so the box owns it.
    if (!m_paintControl)
        m_paintControl = new TPaintControl(this);
    return m_paintControl;
}

void TDBCmbCodigoBox::showPopup()
{
    // Dropping the list down starts the edit.
    editDataSet();
    QComboBox::showPopup();
}

void TDBCmbCodigoBox::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    if (key == Qt::Key_Up || key == Qt::Key_Down) {
        // Up and Down would change the choice, so they are swallowed when the dataset cannot be
        // edited.
        if (!editDataSet()) {
            event->accept();
            return;
        }
    } else if (key == Qt::Key_Escape) {
        reset();
        event->accept();
        return;
    } else {
        const QString text = event->text();
        const bool printable = text.size() == 1 && text.at(0).isPrint();
        const bool ctrl = event->modifiers() & Qt::ControlModifier;
        if (printable && !ctrl) {
            const brisel::Field *field = Field();
            // A rejected character beeps and never reaches the edit part.
            if (field && !acceptsChar(field, text.at(0))) {
                QApplication::beep();
                event->accept();
                return;
            }
        }
        // The keys that change the text (Backspace, paste, cut and printable characters) put the
        // dataset into edit mode before the base handler applies them.
        if (key == Qt::Key_Backspace || (ctrl && (key == Qt::Key_V || key == Qt::Key_X)) || (printable && !ctrl))
            editDataSet();
    }
    QComboBox::keyPressEvent(event);
}

void TDBCmbCodigoBox::focusOutEvent(QFocusEvent *event)
{
    // Focus that goes to the box's own drop-down list is not a leave, so nothing is written.
    if (event->reason() != Qt::PopupFocusReason) {
        try {
            updateRecord();
        } catch (const brisel::Exception &e) {
            // The choice could not be written: the control keeps the focus and the user hears why.
            if (lineEdit())
                lineEdit()->selectAll();
            // Focus is taken back before the error is reported.
            setFocus();
            brisel::handleApplicationException(e);
        }
    }
    QComboBox::focusOutEvent(event);
}

void TDBCmbCodigoBox::mousePressEvent(QMouseEvent *event)
{
    // The simple style's list does nothing while the dataset cannot be edited.
    if (m_style == csSimple && !editDataSet()) {
        event->accept();
        return;
    }
    QComboBox::mousePressEvent(event);
}

TPaintControl::TPaintControl(TDBCmbCodigoBox *owner)
    : QStyledItemDelegate(owner), m_owner(owner)
{
}

QString TPaintControl::displayText(const QVariant &value, const QLocale &locale) const
{
    Q_UNUSED(locale)
    return m_owner ? m_owner->textForCode(value.toString()) : QString();
}
