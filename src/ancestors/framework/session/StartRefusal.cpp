#include "ancestors/framework/session/StartRefusal.h"

#include "components/data/SDCOMConnection.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QSet>
#include <QWidget>

namespace brisel::session {

namespace {

bool holdsKept(const QWidget *w, const QList<QWidget *> &keep)
{
    for (const QWidget *k : keep) {
        if (k && (k == w || w->isAncestorOf(k)))
            return true;
    }
    return false;
}

void disableUnder(QWidget *parent, const QList<QWidget *> &keep)
{
    for (QObject *o : parent->children()) {
        auto *w = qobject_cast<QWidget *>(o);
        // Menus are reached through their actions; windows of their own (pop-ups, dialogs) are not the form's controls.
        if (!w || w->isWindow() || qobject_cast<QMenuBar *>(w) || qobject_cast<QMenu *>(w) || keep.contains(w))
            continue;
        if (holdsKept(w, keep))
            disableUnder(w, keep);
        else
            w->setEnabled(false);
    }
}

// A kept item's menu, and the menus above it, stay reachable.
void keepMenusOf(QAction *action, QSet<QAction *> &kept)
{
    for (QObject *o : action->associatedObjects()) {
        if (auto *menu = qobject_cast<QMenu *>(o); menu && !kept.contains(menu->menuAction())) {
            kept.insert(menu->menuAction());
            keepMenusOf(menu->menuAction(), kept);
        }
    }
}

} // namespace

void disableAllBut(QWidget *form, const QList<QWidget *> &keepWidgets, const QList<QAction *> &keepActions)
{
    if (!form)
        return;
    disableUnder(form, keepWidgets);
    QSet<QAction *> kept;
    for (QAction *a : keepActions) {
        if (a) {
            kept.insert(a);
            keepMenusOf(a, kept);
        }
    }
    // Each action explicitly: a disabled menu would still let its items' shortcuts and triggers through.
    for (QAction *a : form->findChildren<QAction *>()) {
        if (!kept.contains(a))
            a->setEnabled(false);
    }
}

void endSession(SDCOMConnection &connection, const QString &program) noexcept
{
    if (!connection.connected())
        return;
    try {
        QVariantList args{program};
        connection.AppServerCall(QStringLiteral("ActualizarSalidas"), args);
    } catch (...) {
    }
    try {
        connection.setConnected(false);
    } catch (...) {
    }
}

} // namespace brisel::session
