#pragma once
// Text layout shared by measuring and painting, so that both break lines at the same places: fonts
// resolved at 96 dpi (one report unit per pixel), without hinting so that sizes scale linearly.
#include "platform/report/ReportEngine.h"

#include <QFont>
#include <QTextLayout>

namespace brisel::report::detail {

QFont memoFont(const TextStyle &style);
/// Lays `text` out in `layout` for lines of `width`; returns the height of the lines.
double layoutText(QTextLayout &layout, const QString &text, const TextStyle &style, double width);

} // namespace brisel::report::detail
