/*
 * A modal dialog that owns its copy of a prepared report and shows one page at a time as a pixmap
 * inside a scroll area. The navigation buttons, the zoom box and both setters end in render, which
 * redraws the page through renderPage at 96 × zoom dpi and refreshes the page label. Printing and
 * PDF export open their dialogs through dialogs().execModal, and a brisel::Exception from them is
 * shown in a message box. showReport prepares the report, runs its onPreview hook with the window,
 * then shows the window modally.
 */
#include "platform/report/ReportPreview.h"

#include "platform/core/Dialogs.h"
#include "platform/report/ReportOutput.h"

#include <QComboBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace brisel::report {

ReportPreview::ReportPreview(PreparedReport prepared, QWidget *parent) : QDialog(parent), m_prepared(std::move(prepared))
{
    setObjectName(QStringLiteral("frmReportPreview"));
    setWindowTitle(QStringLiteral("Vista previa"));
    auto *bar = new QHBoxLayout;
    // Makes a button in the toolbar and connects its click to the given slot. The object name lets
    // tests find it.
    auto button = [&](const QString &name, const QString &text, auto slot) {
        auto *b = new QPushButton(text, this);
        b->setObjectName(name);
        connect(b, &QPushButton::clicked, this, slot);
        bar->addWidget(b);
        return b;
    };
    button(QStringLiteral("btnPrimera"), QStringLiteral("|<"), &ReportPreview::firstPage);
    button(QStringLiteral("btnAnterior"), QStringLiteral("<"), &ReportPreview::priorPage);
    m_pageLabel = new QLabel(this);
    m_pageLabel->setObjectName(QStringLiteral("lblPagina"));
    bar->addWidget(m_pageLabel);
    button(QStringLiteral("btnSiguiente"), QStringLiteral(">"), &ReportPreview::nextPage);
    button(QStringLiteral("btnUltima"), QStringLiteral(">|"), &ReportPreview::lastPage);
    m_zoomBox = new QComboBox(this);
    m_zoomBox->setObjectName(QStringLiteral("cmbZoom"));
    // Each entry keeps its factor as item data: "50%" holds 0.5 and "150%" holds 1.5.
    for (int z : {50, 75, 100, 150, 200})
        m_zoomBox->addItem(QStringLiteral("%1%").arg(z), z / 100.0);
    // Index 2 is 100%, which matches m_zoom's starting value of 1.0. It is set before the connect
    // below, so it starts no render.
    m_zoomBox->setCurrentIndex(2);
    connect(m_zoomBox, &QComboBox::currentIndexChanged, this, [this](int i) { setZoom(m_zoomBox->itemData(i).toDouble()); });
    bar->addWidget(m_zoomBox);
    bar->addStretch();
    button(QStringLiteral("btnImprimir"), QStringLiteral("Imprimir"), &ReportPreview::print);
    button(QStringLiteral("btnExportarPdf"), QStringLiteral("Exportar PDF"), &ReportPreview::exportToPdf);
    button(QStringLiteral("btnCerrar"), QStringLiteral("Cerrar"), &QDialog::accept);

    m_image = new QLabel(this);
    m_image->setAlignment(Qt::AlignCenter);
    m_scroll = new QScrollArea(this);
    m_scroll->setWidget(m_image);
    // A resizable label fills the viewport, so AlignCenter centres a page that is smaller than the
    // view.
    m_scroll->setWidgetResizable(true);
    m_scroll->setBackgroundRole(QPalette::Dark);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(bar);
    layout->addWidget(m_scroll, 1);
    resize(900, 700);
    // Draws the first page, or shows "Sin páginas" when the report is empty.
    render();
}

void ReportPreview::setCurrentPage(int page)
{
    // Clamps to the pages that exist: nextPage on the last page stays there. With no pages the
    // upper bound becomes 0.
    const int p = qBound(0, page, qMax(0, pageCount() - 1));
    // Skips the redraw when the page has not changed and a pixmap is already shown. An empty
    // report has no pixmap, so it re-renders its label each time.
    if (p == m_page && !m_image->pixmap().isNull())
        return;
    m_page = p;
    render();
}

void ReportPreview::setZoom(double zoom)
{
    // Limits zoom to between 0.1 and 8 and redraws even when the value is unchanged.
    m_zoom = qBound(0.1, zoom, 8.0);
    render();
}

void ReportPreview::render()
{
    m_pageLabel->setText(pageCount() == 0 ? QStringLiteral("Sin páginas") : QStringLiteral("Página %1 de %2").arg(m_page + 1).arg(pageCount()));
    if (pageCount() == 0) {
        m_image->setPixmap(QPixmap());
        return;
    }
    // For example, a zoom of 1.5 renders the page at 144 dpi.
    m_image->setPixmap(QPixmap::fromImage(renderPage(m_prepared.pages[m_page], 96.0 * m_zoom)));
}

void ReportPreview::print()
{
    QPrinter printer(QPrinter::HighResolution);
    QPrintDialog dialog(&printer, this);
    // Limits the dialog's page range to the report's pages, using 1 as the top when there are no
    // pages.
    dialog.setMinMax(1, qMax(1, pageCount()));
    if (dialogs().execModal(&dialog) != QDialog::Accepted)
        return;
    try {
        printReport(m_prepared, printer);
    } catch (const brisel::Exception &e) {
        MessageBox(e.message(), applicationTitle(), MB_OK | MB_ICONERROR);
    }
}

void ReportPreview::exportToPdf()
{
    QFileDialog dialog(this, QStringLiteral("Exportar PDF"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilter(QStringLiteral("Archivos PDF (*.pdf)"));
    dialog.setDefaultSuffix(QStringLiteral("pdf"));
    // A cancelled dialog, or one that returns no file, writes nothing.
    if (dialogs().execModal(&dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    try {
        // The dialog's window title becomes the PDF's title.
        exportPdf(m_prepared, dialog.selectedFiles().first(), windowTitle());
    } catch (const brisel::Exception &e) {
        MessageBox(e.message(), applicationTitle(), MB_OK | MB_ICONERROR);
    }
}

int showReport(Report &report, QWidget *parent)
{
    // The hook gets both the report and the window, so it can change the preview before it is
    // shown.
    ReportPreview preview(prepareReport(report), parent);
    if (report.onPreview)
        report.onPreview(report, &preview);
    // Returns the dialog's result. "Cerrar" accepts the dialog.
    return dialogs().execModal(&preview);
}

} // namespace brisel::report
