#pragma once
// File and folder pickers of the attachment forms, shown through the dialog service (tests answer
// them by selecting a file or folder on the QFileDialog they receive).
#include <QString>
#include <QStringList>

class QWidget;

namespace brisel::documents {

/// Qt name filters of a filter in the suite's form "Description|*.A;*.B|...", each pattern also in
/// lower case (file names are case-sensitive here).
QStringList nameFiltersOf(const QString &filter);
/// Asks for an existing file (dialog object name "OpenDialogFile"); empty when cancelled.
QString chooseOpenFile(QWidget *parent, const QString &filter);
/// Asks for a folder (dialog object name "SelectDirectory"); empty when cancelled.
QString chooseFolder(QWidget *parent, const QString &title, const QString &startFolder);

} // namespace brisel::documents
