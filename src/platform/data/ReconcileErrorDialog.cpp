/*
 * Builds the modal dialog for a refused row change. It shows a message label, a read-only
 * four-column table (field, original value, server's current value, sent value), a radio group of
 * five actions and OK/Cancel buttons. The radio ids are the ReconcileAction values, so action()
 * and setAction convert directly between the checked button and the enum. handleReconcileError
 * builds the dialog with no parent, runs it through the modal-dialog service and turns the result
 * into an action, where rejecting means Abort.
 */
#include "platform/data/ReconcileErrorDialog.h"

#include "platform/core/Dialogs.h"
#include "platform/data/ReconcileConflict.h"

#include <QButtonGroup>
#include <QColor>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QRadioButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QVBoxLayout>

namespace brisel {

namespace {

QString kindName(UpdateKind k)
{
    switch (k) {
    case UpdateKind::Modify: return QStringLiteral("Modificado");
    case UpdateKind::Insert: return QStringLiteral("Insertado");
    case UpdateKind::Delete: return QStringLiteral("Eliminado");
    }
    // An unlisted kind gives an empty name, and the title then ends in "- ".
    return {};
}

// What the clerk reads on each choice; the button keeps the action's own name as its object name.
QString actionCaption(ReconcileAction a)
{
    switch (a) {
    case ReconcileAction::Skip: return QStringLiteral("Omitir");
    case ReconcileAction::Cancel: return QStringLiteral("Cancelar");
    case ReconcileAction::Correct: return QStringLiteral("Corregir");
    case ReconcileAction::Refresh: return QStringLiteral("Refrescar");
    case ReconcileAction::Merge: return QStringLiteral("Mezclar");
    // Abort is not offered as a button, so only it would reach this fallback.
    default: return reconcileActionName(a);
    }
}

QString shown(const QVariant &v)
{
    // Invalid and null values both show as "<Nulo>".
    if (!v.isValid() || v.isNull())
        return QStringLiteral("<Nulo>");
    // Byte arrays are shown as a marker instead of their contents.
    if (v.metaType().id() == QMetaType::QByteArray)
        return QStringLiteral("(BLOB)");
    return v.toString();
}

} // namespace

ReconcileErrorDialog::ReconcileErrorDialog(const ReconcileError &error, UpdateKind kind, QWidget *parent, const QStringList &labels)
    : QDialog(parent), m_actions(new QButtonGroup(this))
{
    setObjectName(QStringLiteral("ReconcileErrorForm"));
    setWindowTitle(QStringLiteral("Error de actualización - %1").arg(kindName(kind)));
    auto *layout = new QVBoxLayout(this);

    auto *message = new QLabel(error.message(), this);
    message->setObjectName(QStringLiteral("ErrorMessage"));
    message->setWordWrap(true);
    layout->addWidget(message);

    // the record: one row per field, with what was read, what the server holds now and what was sent
    const QList<FieldMeta> &fields = error.fields();
    auto *table = new QTableWidget(int(fields.size()), 4, this);
    table->setObjectName(QStringLiteral("UpdateData"));
    // A record the server no longer holds has no current values: its column says so and stays empty.
    const bool gone = ReconcileConflict::isRecordGone(error);
    table->setHorizontalHeaderLabels({QStringLiteral("Campo"), QStringLiteral("Valor original"),
                                      gone ? QStringLiteral("Valor actual en el servidor (registro eliminado)")
                                           : QStringLiteral("Valor actual en el servidor"),
                                      QStringLiteral("Valor modificado")});
    table->verticalHeader()->hide();
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    const QVariantList server = ReconcileConflict::serverValuesOf(error);
    // Server values are shown only when there is one per field; otherwise the column stays blank,
    // as for a deleted record.
    const bool serverTold = server.size() == fields.size();
    for (int i = 0; i < fields.size(); ++i) {
        // labels.value returns an empty string past the list's end, so a short or blank label list
        // falls back to the field's own name.
        const QString label = labels.value(i).trimmed();
        auto *name = new QTableWidgetItem(label.isEmpty() ? fields[i].name : label);
        name->setToolTip(fields[i].name);
        table->setItem(i, 0, name);
        // An insert has no fetched values, so its original column stays blank.
        table->setItem(i, 1, new QTableWidgetItem(kind == UpdateKind::Insert ? QString() : shown(error.originalValues().value(i))));
        auto *current = new QTableWidgetItem(serverTold ? shown(server.at(i)) : QString());
        if (gone) {
            current->setBackground(QColor(0xE9, 0xE9, 0xE9));
            current->setToolTip(error.message());
        }
        table->setItem(i, 2, current);
        // A delete sends no values, so its modified column stays blank.
        table->setItem(i, 3, new QTableWidgetItem(kind == UpdateKind::Delete ? QString() : shown(error.newValues().value(i))));
    }
    // Every column as wide as its title and its values, and the table as wide as its columns: no
    // title or value is cut.
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    table->resizeColumnsToContents();
    // The width adds both frame edges, every column and the vertical scroll bar, so no horizontal
    // scrolling is needed.
    int width = 2 * table->frameWidth();
    for (int c = 0; c < table->columnCount(); ++c)
        width += table->columnWidth(c);
    table->setMinimumWidth(width + table->verticalScrollBar()->sizeHint().width());
    layout->addWidget(table);

    auto *box = new QGroupBox(QStringLiteral("Acción"), this);
    auto *boxLayout = new QHBoxLayout(box);
    for (ReconcileAction a : {ReconcileAction::Skip, ReconcileAction::Cancel, ReconcileAction::Correct,
                              ReconcileAction::Refresh, ReconcileAction::Merge}) {
        auto *b = new QRadioButton(actionCaption(a), box);
        b->setObjectName(reconcileActionName(a));
        // The button's id is the enum's number, which action() casts straight back.
        m_actions->addButton(b, int(a));
        boxLayout->addWidget(b);
    }
    // Skip starts checked, matching the Skip that OnReconcileError's action starts with.
    m_actions->button(int(ReconcileAction::Skip))->setChecked(true);
    layout->addWidget(box);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("&Aceptar"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("&Cancelar"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

ReconcileAction ReconcileErrorDialog::action() const
{
    // The group is exclusive and Skip starts checked, so this is always one of the five action
    // ids.
    return ReconcileAction(m_actions->checkedId());
}

void ReconcileErrorDialog::setAction(ReconcileAction a)
{
    // An action with no button, such as Abort, leaves the choice unchanged.
    if (QAbstractButton *b = m_actions->button(int(a)))
        b->setChecked(true);
}

ReconcileAction ReconcileErrorDialog::actionForResult(int result) const
{
    return result == QDialog::Accepted ? action() : ReconcileAction::Abort;
}

ReconcileAction ReconcileErrorDialog::handleReconcileError(const ReconcileError &error, UpdateKind kind, const QStringList &labels)
{
    // With no parent, the dialog is placed by the modal-dialog service alone.
    ReconcileErrorDialog dialog(error, kind, nullptr, labels);
    const int result = dialogs().execModal(&dialog);
    return dialog.actionForResult(result);
}

} // namespace brisel
