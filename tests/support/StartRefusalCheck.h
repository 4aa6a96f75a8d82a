#pragma once
// What the ancestors' tests check on a screen whose session start did not finish: which controls a
// user can still reach, and every road a user has to the data tried on it.
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QMenuBar>
#include <QStringList>
#include <QTest>
#include <QWidget>
#include <string>

namespace brisel::test {

/// The menu bar's own buttons (its overflow arrow) stand for the menus, which the actions cover.
inline bool insideMenuBar(const QWidget *w)
{
    for (const QWidget *p = w->parentWidget(); p; p = p->parentWidget()) {
        if (qobject_cast<const QMenuBar *>(p))
            return true;
    }
    return false;
}

/// The enabled actions (menu items, and the menus that hold them) and the enabled controls that take
/// input, by objectName (an action without one by its text, a control by its class), sorted and joined by ", ".
inline std::string usableControls(QWidget *form)
{
    QStringList out;
    for (QAction *a : form->findChildren<QAction *>()) {
        // An item with neither name nor caption is Qt's own (the menu bar's overflow menu).
        if (a->isEnabled() && !a->isSeparator() && !(a->objectName().isEmpty() && a->text().isEmpty()))
            out << (a->objectName().isEmpty() ? a->text() : a->objectName());
    }
    for (QWidget *w : form->findChildren<QWidget *>()) {
        if (w->isWindow() || !w->isEnabled() || insideMenuBar(w))
            continue;
        if (qobject_cast<QAbstractButton *>(w) || qobject_cast<QComboBox *>(w) || qobject_cast<QAbstractItemView *>(w)
            || qobject_cast<QLineEdit *>(w) || qobject_cast<QAbstractSpinBox *>(w))
            out << (w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName());
    }
    out.sort();
    return out.join(QStringLiteral(", ")).toStdString();
}

/// Triggers every action but `spare`, clicks every button but `spare`, and types into the views, the
/// edits and the lists as a user would (a view also gets Insert and Down, the grid's append keys).
inline void tryEveryControl(QWidget *form, const QList<QObject *> &spare)
{
    for (QAction *a : form->findChildren<QAction *>()) {
        if (!spare.contains(a) && !a->menu())
            a->trigger();
    }
    for (QAbstractButton *b : form->findChildren<QAbstractButton *>()) {
        if (!spare.contains(b) && !insideMenuBar(b))
            b->click();
    }
    for (QAbstractItemView *v : form->findChildren<QAbstractItemView *>()) {
        QTest::keyClick(v, Qt::Key_Insert);
        QTest::keyClick(v, Qt::Key_Down);
        QTest::keyClicks(v, QStringLiteral("ZZ"));
    }
    for (QLineEdit *e : form->findChildren<QLineEdit *>())
        QTest::keyClicks(e, QStringLiteral("1"));
    for (QComboBox *c : form->findChildren<QComboBox *>())
        QTest::keyClick(c, Qt::Key_Down);
}

} // namespace brisel::test
