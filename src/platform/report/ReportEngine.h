#pragma once
// Preparing a report: the query components' start hooks, then each page's bands laid out over the
// master dataset from first to last, page header and header on every page, memos measured at 96 dpi
// so that a stretched memo grows its band and shifts what lies below it. The result is one display
// list per page, which the one painter routine draws on the preview, the printer and PDF alike.
#include "platform/report/ReportModel.h"

#include <QImage>
#include <QList>
#include <QRectF>

namespace brisel::report {

struct TextStyle {
    QString family;
    double size = 10;
    bool bold = false, italic = false, underline = false;
    QRgb color = 0xff000000;
    HAlign hAlign = HAlign::Left;
    VAlign vAlign = VAlign::Top;
    bool wordWrap = true;
};

/// One thing drawn on a page, in page units (1/96 inch from the paper's top left corner).
struct DisplayItem {
    enum class Kind { Fill, Text, Image };
    Kind kind = Kind::Text;
    QRectF rect;
    QRgb color = 0;     ///< Fill
    QString text;       ///< Text
    TextStyle style;    ///< Text
    QImage image;       ///< Image, drawn scaled into rect
};

struct PreparedPage {
    double widthMm = 210, heightMm = 297;
    QList<DisplayItem> items;
    double widthUnits() const { return widthMm * kUnitsPerMm; }
    double heightUnits() const { return heightMm * kUnitsPerMm; }
};

struct PreparedReport {
    QList<PreparedPage> pages;
};

/// Space between a memo's frame and its text, in units.
inline constexpr double kMemoGapX = 2;
inline constexpr double kMemoGapY = 1;

/// Prepares a run. Throws ReportError (an expression, an unknown dataset, too many pages) and what
/// opening a dataset throws (a server error of a query).
PreparedReport prepareReport(Report &report);

/// The height the text needs in a memo of `width` units, gaps included.
double measureText(const QString &text, const TextStyle &style, double width);

} // namespace brisel::report
