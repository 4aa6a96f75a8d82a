#pragma once
// The dialog service of an unattended run (the --screenshot option): nobody is there to answer, so
// every message goes to standard error and is answered with its default button; a dialog of its own
// is cancelled. The run then always ends, whatever the screen asked on its way.
#include "platform/core/Dialogs.h"

namespace demo {

class UnattendedDialogs : public brisel::DialogService {
public:
    brisel::DialogResult messageBox(const QString &text, const QString &caption, unsigned flags) override;
    brisel::DialogResult messageDlg(const QString &text, brisel::DialogType type, brisel::DialogButtons buttons) override;
    void showMessage(const QString &text) override;
    int execModal(QDialog *dialog) override;
    bool inputQuery(const QString &caption, const QString &prompt, QString &value) override;
};

} // namespace demo
