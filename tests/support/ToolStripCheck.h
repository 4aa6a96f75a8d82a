#pragma once
// What the master forms' tests check on the top tool strip at a given window width: that each tool a
// user needs is on screen, whole, and clear of the others.
#include <QAbstractButton>
#include <QRect>
#include <QStringList>
#include <QTest>
#include <QWidget>
#include <string>
#include <gtest/gtest.h>

namespace brisel::test {

/// Resizes `form` to `width` (the height kept) and lets its layouts settle.
inline void showAtWidth(QWidget *form, int width)
{
    if (!form->isVisible())
        form->show();
    form->resize(width, form->height());
    QTest::qWait(20); // the resize and the layout requests it posts
}

/// Whether `w` shows whole: visible, and inside every widget around it up to `form` (a tool pushed past
/// the end of its strip, or a button past the end of its squeezed navigator, is cut off by its parent).
inline bool shownWhole(const QWidget *form, const QWidget *w)
{
    if (!w->isVisible())
        return false;
    QRect r = w->rect();
    for (const QWidget *at = w; at != form; at = at->parentWidget()) {
        r.translate(at->pos());
        if (!at->parentWidget() || !at->parentWidget()->rect().contains(r))
            return false;
    }
    return true;
}

/// The tools of `names` a user cannot reach on `form` as it stands: missing, hidden or cut off (their
/// own buttons too, as a navigator's), or covered by another tool of the list; joined by ", ", empty
/// when all are reachable.
inline std::string unreachableTools(const QWidget *form, const QStringList &names)
{
    QStringList out;
    QList<QRect> taken;
    for (const QString &name : names) {
        const QWidget *tool = form->findChild<QWidget *>(name);
        bool reachable = tool && shownWhole(form, tool);
        if (reachable) {
            for (const QAbstractButton *b : tool->findChildren<QAbstractButton *>()) {
                if (b->isVisibleTo(tool) && !shownWhole(form, b))
                    reachable = false;
            }
            const QRect r(tool->mapTo(form, QPoint(0, 0)), tool->size());
            for (const QRect &other : std::as_const(taken)) {
                if (other.intersects(r))
                    reachable = false;
            }
            taken << r;
        }
        if (!reachable)
            out << name;
    }
    return out.join(QStringLiteral(", ")).toStdString();
}

/// Whether the tools of `names` stand on `form` in one row, left to right in the order listed.
inline bool inOneRow(const QWidget *form, const QStringList &names)
{
    QRect previous;
    for (const QString &name : names) {
        const QWidget *tool = form->findChild<QWidget *>(name);
        if (!tool)
            return false;
        const QRect r(tool->mapTo(form, QPoint(0, 0)), tool->size());
        if (previous.isValid() && (r.left() <= previous.right() || r.bottom() < previous.top() || r.top() > previous.bottom()))
            return false;
        previous = r;
    }
    return true;
}

/// On `form` at the width users met (1000 pixels) and at the narrowest the form allows: every tool of
/// `tools` is reachable, and `dateButton` opens `datePanel` whole, clear of the tools and above `below`
/// (the grid, which the strip must push down rather than cover). The panel is left open.
inline void expectToolsWithinReachWhenNarrow(QWidget *form, const QStringList &tools, QAbstractButton *dateButton,
                                             QWidget *datePanel, QWidget *below)
{
    for (const int width : {1000, form->minimumSizeHint().width()}) {
        SCOPED_TRACE(width);
        showAtWidth(form, width);
        EXPECT_EQ(form->width(), width);
        EXPECT_EQ(unreachableTools(form, tools), "");
        dateButton->click();
        QTest::qWait(20);
        EXPECT_EQ(unreachableTools(form, QStringList(tools) << datePanel->objectName()), "");
        EXPECT_LE(datePanel->mapTo(form, QPoint(0, datePanel->height())).y(), below->mapTo(form, QPoint(0, 0)).y());
    }
}

} // namespace brisel::test
