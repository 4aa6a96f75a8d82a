/*
 * Draws prepared pages. paintPage walks one page's display items (fills, images and text) on a
 * painter whose coordinates are report units. renderPage, exportPdf and printReport each set up a
 * device and its scale, then call paintPage once per page. Text goes through detail::layoutText,
 * so lines break at the same places as when they were measured. PDF and printing set each page's
 * paper from its own millimetre size before that page starts. The PDF goes through QSaveFile, so
 * the target file is replaced only when the whole document has been written.
 */
#include "platform/report/ReportOutput.h"

#include "platform/report/ReportText_p.h"

#include <QFile>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>
#include <QPrinter>

namespace brisel::report {

void paintPage(QPainter &painter, const PreparedPage &page)
{
    // Saving here and restoring at the end keeps the caller's pen and render hints after the page,
    // because exportPdf and printReport reuse one painter for every page.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Holds the pen colour now set on the painter, so setPen runs only when a text item's colour
    // differs from the one before. It starts as opaque black to match the pen set on the next
    // line.
    QRgb pen = 0xff000000;
    painter.setPen(QColor::fromRgba(pen));
    for (const DisplayItem &item : page.items) {
        switch (item.kind) {
        case DisplayItem::Kind::Fill:
            painter.fillRect(item.rect, QColor::fromRgba(item.color));
            break;
        case DisplayItem::Kind::Image:
            painter.drawImage(item.rect, item.image);
            break;
        case DisplayItem::Kind::Text: {
            // The text box is the memo rect shrunk by kMemoGapX on the left and right and by
            // kMemoGapY on the top and bottom, so lines wrap at the memo width minus twice
            // kMemoGapX.
            const QRectF inner = item.rect.adjusted(kMemoGapX, kMemoGapY, -kMemoGapX, -kMemoGapY);
            QTextLayout layout;
            const double h = detail::layoutText(layout, item.text, item.style, inner.width());
            double y = inner.top();
            // The free space sets the vertical offset. With an inner height of 100 and text 40
            // high, Center starts 30 below the top and Bottom starts 60 below it. Text taller than
            // the box gives a negative offset and rises above the top.
            if (item.style.vAlign == VAlign::Center)
                y += (inner.height() - h) / 2;
            else if (item.style.vAlign == VAlign::Bottom)
                y += inner.height() - h;
            if (pen != item.style.color) {
                pen = item.style.color;
                painter.setPen(QColor::fromRgba(pen));
            }
            // Clipping costs a graphics state per memo in the PDF: only text that overflows gets it.
            const QRectF drawn = layout.boundingRect().translated(inner.left(), y);
            // The test uses the full item rect, not the shrunk one, so text that spills into the
            // gap is still drawn without a clip.
            if (item.rect.contains(drawn)) {
                layout.draw(&painter, QPointF(inner.left(), y));
            } else {
                painter.save();
                // IntersectClip keeps any clip the caller had set. The inner save/restore drops
                // this clip before the next item.
                painter.setClipRect(item.rect, Qt::IntersectClip);
                layout.draw(&painter, QPointF(inner.left(), y));
                painter.restore();
            }
            break;
        }
        }
    }
    painter.restore();
}

QImage renderPage(const PreparedPage &page, double dpi)
{
    // Page units are 1/96 inch. At 144 dpi the scale is 1.5, so a page 794 units wide becomes 1191
    // pixels.
    const double scale = dpi / 96.0;
    // Each side is at least 1 pixel, so a page of zero size still gives a valid image.
    QImage img(qMax(1, qRound(page.widthUnits() * scale)), qMax(1, qRound(page.heightUnits() * scale)), QImage::Format_ARGB32_Premultiplied);
    // Stores the resolution in dots per metre: 96 dpi becomes 96 / 0.0254 ≈ 3780.
    img.setDotsPerMeterX(qRound(dpi / 0.0254));
    img.setDotsPerMeterY(qRound(dpi / 0.0254));
    // paintPage draws no page background, so the page is white wherever no item covers it.
    img.fill(Qt::white);
    QPainter p(&img);
    p.scale(scale, scale);
    paintPage(p, page);
    p.end();
    return img;
}

namespace {
// ExactMatch keeps the page's own millimetre size instead of snapping to a near standard paper
// size. Orientation is left at portrait, so width and height are used as given. Margins are zero,
// so page coordinates start at the paper edge.
QPageLayout layoutFor(const PreparedPage &page)
{
    const QPageSize size(QSizeF(page.widthMm, page.heightMm), QPageSize::Millimeter, QString(), QPageSize::ExactMatch);
    return QPageLayout(size, QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
}
} // namespace

void exportPdf(const PreparedReport &report, const QString &fileName, const QString &title)
{
    // Written beside the chosen name and put in its place only once whole: a failure leaves the file
    // that was there before.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        throw ReportError(QStringLiteral("No se pudo escribir el archivo %1: %2").arg(fileName, file.errorString()));
    {
        QPdfWriter writer(&file);
        writer.setResolution(96); // one report unit per PDF device unit
        writer.setTitle(title);
        writer.setCreator(QStringLiteral("Brisel"));
        // The first page's layout must be set before painter.begin, because begin starts that
        // page. Later pages set their layout just before newPage.
        if (!report.pages.isEmpty())
            writer.setPageLayout(layoutFor(report.pages.first()));
        QPainter painter;
        if (!painter.begin(&writer)) {
            // Discards the partly written file, so the file that was there before stays untouched.
            file.cancelWriting();
            throw ReportError(QStringLiteral("No se pudo escribir el archivo %1").arg(fileName));
        }
        for (int i = 0; i < report.pages.size(); ++i) {
            if (i > 0) {
                writer.setPageLayout(layoutFor(report.pages[i]));
                writer.newPage();
            }
            paintPage(painter, report.pages[i]);
        }
        // Ending the painter and closing the block destroys the writer before commit, so the PDF
        // is finished when it replaces the target.
        painter.end();
    }
    if (!file.commit())
        throw ReportError(QStringLiteral("No se pudo escribir el archivo %1: %2").arg(fileName, file.errorString()));
}

void printReport(const PreparedReport &report, QPrinter &printer)
{
    if (report.pages.isEmpty())
        return;
    // Pages are 1-based here. A range is used only when the printer asks for PageRange with a
    // start above 0. A toPage of 0 means up to the last page. With 10 pages and a range of 3–20,
    // pages 3 to 10 are printed.
    int from = 1, to = int(report.pages.size());
    if (printer.printRange() == QPrinter::PageRange && printer.fromPage() > 0) {
        from = qMax(1, printer.fromPage());
        to = qMin(to, printer.toPage() > 0 ? printer.toPage() : to);
    }
    // A range that starts past the end, for example 12 in a 10-page report, prints nothing.
    if (from > to)
        return;
    // Full-page mode puts the origin at the paper edge, which matches the zero margins from
    // layoutFor.
    printer.setFullPage(true);
    printer.setPageLayout(layoutFor(report.pages[from - 1]));
    QPainter painter;
    if (!painter.begin(&printer))
        throw ReportError(QStringLiteral("No se pudo iniciar la impresión"));
    for (int i = from - 1; i < to; ++i) {
        if (i > from - 1) {
            printer.setPageLayout(layoutFor(report.pages[i]));
            printer.newPage();
        }
        painter.save();
        // At 600 dpi the scale is 6.25. The save/restore around each page stops the scale from
        // building up from page to page.
        const double scale = printer.resolution() / 96.0;
        painter.scale(scale, scale);
        paintPage(painter, report.pages[i]);
        painter.restore();
    }
    painter.end();
}

} // namespace brisel::report
