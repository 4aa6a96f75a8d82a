#pragma once
// The save-file chooser of the exports, shown through the dialog service (tests answer it by
// selecting a file on the QFileDialog they receive). Filters are given in the suite's form
// "Description (*.ext)|*.ext|Other (*.x)|*.x".
#include <QString>

class QFileDialog;
class QWidget;

namespace brisel::office {

struct SaveFileRequest {
    QString title;          ///< empty: the toolkit's own title
    QString filter;         ///< "Description|pattern|..." pairs
    QString defaultExt;     ///< without the dot; added when the chosen name has no extension
    QString initialName;    ///< file name to start from
};

/// Asks for a file to write. Returns the chosen absolute name, or an empty string when cancelled.
QString chooseSaveFile(const SaveFileRequest &request, QWidget *parent = nullptr);

/// Qt name filters of a filter in the suite's form ("Libro de Excel (*.xlsx)|*.xlsx" ->
/// "Libro de Excel (*.xlsx)").
QStringList nameFiltersOf(const QString &filter);

} // namespace brisel::office
