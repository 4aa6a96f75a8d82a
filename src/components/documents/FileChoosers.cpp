/*
 * Qt file dialogs, with the native dialog turned off, for choosing a file to attach or a
 * destination folder, run modally through the dialog service. Also turns the suite's
 * pipe-separated filter text into Qt name filters. Both pickers return an absolute path, or an
 * empty string when the dialog is cancelled or nothing was selected.
 */
#include "components/documents/FileChoosers.h"

#include "platform/core/Dialogs.h"

#include <QFileDialog>
#include <QFileInfo>

namespace brisel::documents {

QStringList nameFiltersOf(const QString &filter)
{
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList filters;
    // Pieces are read in pairs: a description, then its patterns. An odd last piece with no
    // pattern list is dropped. For example "Imágenes|*.JPG;*.png" gives "Imágenes (*.JPG *.jpg
    // *.png)"; a pattern already in lower case is not doubled.
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QStringList patterns;
        for (const QString &p : parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            patterns << p.trimmed();
            if (p.trimmed().toLower() != p.trimmed())
                patterns << p.trimmed().toLower();
        }
        filters << parts[i].trimmed() + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
    }
    return filters;
}

QString chooseOpenFile(QWidget *parent, const QString &filter)
{
    QFileDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("OpenDialogFile"));
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    const QStringList filters = nameFiltersOf(filter);
    if (!filters.isEmpty())
        dialog.setNameFilters(filters);
    if (dialogs().execModal(&dialog) != QDialog::Accepted)
        return {};
    const QString chosen = dialog.selectedFiles().value(0).trimmed();
    return chosen.isEmpty() ? QString() : QFileInfo(chosen).absoluteFilePath();
}

QString chooseFolder(QWidget *parent, const QString &title, const QString &startFolder)
{
    QFileDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("SelectDirectory"));
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setWindowTitle(title);
    // A start folder that is not an existing directory is ignored, and the dialog opens in its
    // default place.
    if (!startFolder.isEmpty() && QFileInfo(startFolder).isDir())
        dialog.setDirectory(startFolder);
    if (dialogs().execModal(&dialog) != QDialog::Accepted)
        return {};
    const QString chosen = dialog.selectedFiles().value(0).trimmed();
    return chosen.isEmpty() ? QString() : QFileInfo(chosen).absoluteFilePath();
}

} // namespace brisel::documents
