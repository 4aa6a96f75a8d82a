#pragma once
// The reconcile-error dialog: the refused record's fields with their original values, the server's
// current ones (for a record someone changed meanwhile) and the sent ones, the server's message, and
// the choice of action. Shown through the modal-dialog service.
#include "platform/data/ReconcileError.h"

#include <QDialog>

class QButtonGroup;

namespace brisel {

class ReconcileErrorDialog : public QDialog {
    Q_OBJECT
public:
    /// `labels` name the fields as the screen does (their display labels, in the error's field
    /// order); a field without one is named by its own name.
    ReconcileErrorDialog(const ReconcileError &error, UpdateKind kind, QWidget *parent = nullptr, const QStringList &labels = {});

    /// The chosen action (Skip at first).
    ReconcileAction action() const;
    void setAction(ReconcileAction a);
    /// The action the dialog's result means: the chosen one when accepted, Abort when rejected.
    ReconcileAction actionForResult(int result) const;

    /// Shows the dialog through brisel::dialogs().execModal and returns the action.
    static ReconcileAction handleReconcileError(const ReconcileError &error, UpdateKind kind, const QStringList &labels = {});

private:
    QButtonGroup *m_actions;
};

} // namespace brisel
