#pragma once
// Drawing prepared pages. One routine paints a page on any QPainter in page units; the preview, the
// printer and PDF only set the painter's scale for their device.
#include "platform/report/ReportEngine.h"

class QPainter;
class QPrinter;

namespace brisel::report {

/// Paints `page` with the painter's coordinates in page units (1/96 inch).
void paintPage(QPainter &painter, const PreparedPage &page);
/// A page as an image of `dpi` dots per inch (the preview at its zoom; tests read pixels from it).
QImage renderPage(const PreparedPage &page, double dpi);
/// Writes every page to a PDF file. Throws ReportError when the file cannot be written.
void exportPdf(const PreparedReport &report, const QString &fileName, const QString &title = {});
/// Prints every page (or the printer's page range) on a printer already set up.
void printReport(const PreparedReport &report, QPrinter &printer);

} // namespace brisel::report
