#include "ancestors/framework/master/ToolStripLayout.h"

#include <QList>

namespace brisel::master {

namespace {

bool isGap(QLayoutItem *item)
{
    return item->spacerItem() != nullptr;
}

QSize sizeOf(QLayoutItem *item)
{
    return item->sizeHint().expandedTo(item->minimumSize());
}

} // namespace

Qt::Orientations ToolStripLayout::expandingDirections() const
{
    // The strip takes the width it is given, as the row of tools with a stretch at its end always did.
    return Qt::Horizontal;
}

bool ToolStripLayout::hasHeightForWidth() const
{
    return true;
}

int ToolStripLayout::heightForWidth(int width) const
{
    return arrange(QRect(0, 0, width, 0), false);
}

int ToolStripLayout::minimumHeightForWidth(int width) const
{
    return heightForWidth(width);
}

QSize ToolStripLayout::minimumSize() const
{
    // The widest tool on a row of its own; the height of one row (heightForWidth tells the rest).
    QSize size;
    for (int i = 0; i < count(); ++i) {
        QLayoutItem *item = itemAt(i);
        if (!isGap(item) && !item->isEmpty())
            size = size.expandedTo(sizeOf(item));
    }
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize ToolStripLayout::maximumSize() const
{
    return QSize(QLAYOUTSIZE_MAX, QLAYOUTSIZE_MAX);
}

QSize ToolStripLayout::sizeHint() const
{
    // Every tool in one row.
    int width = 0;
    int height = 0;
    bool first = true;
    for (int i = 0; i < count(); ++i) {
        QLayoutItem *item = itemAt(i);
        if (isGap(item)) {
            width += sizeOf(item).width();
            continue;
        }
        if (item->isEmpty())
            continue;
        const QSize size = sizeOf(item);
        width += size.width() + (first ? 0 : qMax(0, spacing()));
        height = qMax(height, size.height());
        first = false;
    }
    const QMargins m = contentsMargins();
    return QSize(width + m.left() + m.right(), height + m.top() + m.bottom());
}

void ToolStripLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect); // the box layout's own placing is the one row this replaces
    arrange(rect, true);
}

int ToolStripLayout::arrange(const QRect &rect, bool place) const
{
    const QRect area = rect.marginsRemoved(contentsMargins());
    const int gap = qMax(0, spacing());
    // The rows first (which items, and how tall), then their places.
    struct Row {
        QList<QLayoutItem *> items;
        int height = 0;
    };
    QList<Row> rows(1);
    int x = 0;
    for (int i = 0; i < count(); ++i) {
        QLayoutItem *item = itemAt(i);
        const QSize size = sizeOf(item);
        if (isGap(item)) {
            // a spacer counts as empty, yet its width stays between the tools of its row
            if (!rows.last().items.isEmpty()) {
                rows.last().items.append(item);
                x += size.width();
            }
            continue;
        }
        if (item->isEmpty())
            continue;
        // as a box layout: the spacing before every tool but the first of its row, none beside a gap
        const int start = rows.last().items.isEmpty() ? 0 : x + gap;
        if (!rows.last().items.isEmpty() && start + size.width() > area.width()) {
            rows.append(Row());
            x = 0;
        } else {
            x = start;
        }
        rows.last().items.append(item);
        rows.last().height = qMax(rows.last().height, size.height());
        x += size.width();
    }

    int y = area.top();
    int bottom = area.top();
    for (const Row &row : std::as_const(rows)) {
        if (row.height == 0)
            continue;
        int left = area.left();
        bool first = true;
        for (QLayoutItem *item : row.items) {
            const int width = sizeOf(item).width();
            if (isGap(item)) {
                left += width;
                continue;
            }
            if (!first)
                left += gap;
            first = false;
            if (place)
                item->setGeometry(QRect(left, y, width, row.height)); // the item bounds itself, as in a box layout
            left += width;
        }
        bottom = y + row.height;
        y = bottom + gap;
    }
    const QMargins m = contentsMargins();
    return bottom - area.top() + m.top() + m.bottom();
}

} // namespace brisel::master
