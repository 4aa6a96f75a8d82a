#include "platform/office/FileChooser.h"

#include "platform/core/Dialogs.h"

#include <QFileDialog>
#include <QFileInfo>

namespace brisel::office {

QStringList nameFiltersOf(const QString &filter)
{
    const QStringList parts = filter.split(u'|');
    QStringList filters;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        const QString description = parts[i].trimmed();
        const QString patterns = QString(parts[i + 1]).replace(u';', u' ').trimmed();
        // Qt reads the patterns from the parentheses; descriptions of the suite usually carry them.
        filters << (description.contains(u'(') ? description : description + QStringLiteral(" (") + patterns + u')');
    }
    return filters;
}

QString chooseSaveFile(const SaveFileRequest &request, QWidget *parent)
{
    QFileDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("SaveDialog"));
    // The toolkit's own dialog, so that the dialog service (and tests) can drive it.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    // The exports replace an existing file of the chosen name themselves.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    if (!request.title.isEmpty())
        dialog.setWindowTitle(request.title);
    const QStringList filters = nameFiltersOf(request.filter);
    if (!filters.isEmpty())
        dialog.setNameFilters(filters);
    dialog.setDefaultSuffix(request.defaultExt);
    if (!request.initialName.isEmpty())
        dialog.selectFile(request.initialName);
    if (dialogs().execModal(&dialog) != QDialog::Accepted)
        return {};
    QString chosen = dialog.selectedFiles().value(0).trimmed();
    if (chosen.isEmpty())
        return {};
    if (!request.defaultExt.isEmpty() && QFileInfo(chosen).suffix().isEmpty())
        chosen += u'.' + request.defaultExt;
    return QFileInfo(chosen).absoluteFilePath();
}

} // namespace brisel::office
