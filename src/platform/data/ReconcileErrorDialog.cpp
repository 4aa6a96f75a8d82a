#include "platform/data/ReconcileErrorDialog.h"

#include "platform/core/Dialogs.h"

#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QRadioButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace brisel {

namespace {

QString kindName(UpdateKind k)
{
    switch (k) {
    case UpdateKind::Modify: return QStringLiteral("Modified");
    case UpdateKind::Insert: return QStringLiteral("Inserted");
    case UpdateKind::Delete: return QStringLiteral("Deleted");
    }
    return {};
}

QString shown(const QVariant &v)
{
    if (!v.isValid() || v.isNull())
        return QStringLiteral("<Null>");
    if (v.metaType().id() == QMetaType::QByteArray)
        return QStringLiteral("(BLOB)");
    return v.toString();
}

} // namespace

ReconcileErrorDialog::ReconcileErrorDialog(const ReconcileError &error, UpdateKind kind, QWidget *parent)
    : QDialog(parent), m_actions(new QButtonGroup(this))
{
    setObjectName(QStringLiteral("ReconcileErrorForm"));
    setWindowTitle(QStringLiteral("Update Error - %1").arg(kindName(kind)));
    auto *layout = new QVBoxLayout(this);

    auto *message = new QLabel(error.message(), this);
    message->setObjectName(QStringLiteral("ErrorMessage"));
    message->setWordWrap(true);
    layout->addWidget(message);

    // the record: one row per field, with what was read and what was sent
    const QList<FieldMeta> &fields = error.fields();
    auto *table = new QTableWidget(int(fields.size()), 3, this);
    table->setObjectName(QStringLiteral("UpdateData"));
    table->setHorizontalHeaderLabels({QStringLiteral("Field Name"), QStringLiteral("Original Value"),
                                      QStringLiteral("Modified Value")});
    table->verticalHeader()->hide();
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    for (int i = 0; i < fields.size(); ++i) {
        table->setItem(i, 0, new QTableWidgetItem(fields[i].name));
        table->setItem(i, 1, new QTableWidgetItem(kind == UpdateKind::Insert ? QString() : shown(error.originalValues().value(i))));
        table->setItem(i, 2, new QTableWidgetItem(kind == UpdateKind::Delete ? QString() : shown(error.newValues().value(i))));
    }
    layout->addWidget(table);

    auto *box = new QGroupBox(QStringLiteral("Reconcile Action"), this);
    auto *boxLayout = new QHBoxLayout(box);
    for (ReconcileAction a : {ReconcileAction::Skip, ReconcileAction::Cancel, ReconcileAction::Correct,
                              ReconcileAction::Refresh, ReconcileAction::Merge}) {
        auto *b = new QRadioButton(reconcileActionName(a), box);
        b->setObjectName(reconcileActionName(a));
        m_actions->addButton(b, int(a));
        boxLayout->addWidget(b);
    }
    m_actions->button(int(ReconcileAction::Skip))->setChecked(true);
    layout->addWidget(box);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

ReconcileAction ReconcileErrorDialog::action() const
{
    return ReconcileAction(m_actions->checkedId());
}

void ReconcileErrorDialog::setAction(ReconcileAction a)
{
    if (QAbstractButton *b = m_actions->button(int(a)))
        b->setChecked(true);
}

ReconcileAction ReconcileErrorDialog::actionForResult(int result) const
{
    return result == QDialog::Accepted ? action() : ReconcileAction::Abort;
}

ReconcileAction ReconcileErrorDialog::handleReconcileError(const ReconcileError &error, UpdateKind kind)
{
    ReconcileErrorDialog dialog(error, kind);
    const int result = dialogs().execModal(&dialog);
    return dialog.actionForResult(result);
}

} // namespace brisel
