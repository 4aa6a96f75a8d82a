#pragma once
// The preview window of a prepared report: page navigation, zoom, print, "Exportar PDF" and close.
// It is shown, and its print and file dialogs too, through the modal-dialog service, so tests drive
// it. The report's onPreview hook runs with the window before it shows.
#include "platform/report/ReportEngine.h"

#include <QDialog>

class QComboBox;
class QLabel;
class QScrollArea;

namespace brisel::report {

class ReportPreview : public QDialog {
    Q_OBJECT
public:
    ReportPreview(PreparedReport prepared, QWidget *parent = nullptr);

    int pageCount() const { return int(m_prepared.pages.size()); }
    /// 0-based.
    int currentPage() const { return m_page; }
    void setCurrentPage(int page);
    double zoom() const { return m_zoom; }
    void setZoom(double zoom);
    const PreparedReport &prepared() const { return m_prepared; }

public slots:
    void firstPage() { setCurrentPage(0); }
    void priorPage() { setCurrentPage(m_page - 1); }
    void nextPage() { setCurrentPage(m_page + 1); }
    void lastPage() { setCurrentPage(pageCount() - 1); }
    /// Asks for a printer through the print dialog and prints.
    void print();
    /// Asks for a file name and writes the PDF; a failure is shown, not thrown.
    void exportToPdf();

private:
    void render();

    PreparedReport m_prepared;
    int m_page = 0;
    double m_zoom = 1.0;
    QLabel *m_image = nullptr;
    QLabel *m_pageLabel = nullptr;
    QComboBox *m_zoomBox = nullptr;
    QScrollArea *m_scroll = nullptr;
};

/// Prepares the report and shows it in a preview (modal); returns the preview's result.
int showReport(Report &report, QWidget *parent = nullptr);

} // namespace brisel::report
