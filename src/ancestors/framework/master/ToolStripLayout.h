#pragma once
// The layout of the master forms' top tool strip: the tools stand in one row, left to right in the
// order they were added, and what does not fit in the strip's width goes on in a further row. No tool
// is ever pushed out of the window or squeezed below its own size, however narrow the screen: the
// strip grows in height instead (it answers heightForWidth), and at a width that holds every tool it
// is the one row it always was.
//
// It is a horizontal box layout in all but the placing, so that a derived screen keeps finding the
// strip's box and inserting its own tools beside ours (insertWidget, addSpacing, indexOf). Hidden tools
// take no place; a gap (addSpacing, addStretch) separates tools of one row and never opens a row; a
// stretch takes no width, since the rows are filled from the left.
#include <QBoxLayout>

namespace brisel::master {

class ToolStripLayout : public QHBoxLayout {
public:
    using QHBoxLayout::QHBoxLayout;

    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    int minimumHeightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize maximumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect &rect) override;

private:
    /// Lays the items out in `rect` (placing them only when `place`); the height the rows take.
    int arrange(const QRect &rect, bool place) const;
};

} // namespace brisel::master
