#pragma once
// A session start that does not finish (a refusal of the start's failure table, a user without
// companies, any failure of a later step) leaves no screen that reads or writes data: every control
// and menu item of the form is switched off but those that only help or close it, and the session the
// log-in opened is ended on the server. The three ancestors call these from their start's failure road.
#include <QList>
#include <QString>

class QAction;
class QWidget;
class SDCOMConnection;

namespace brisel::session {

/// Disables every widget of `form` and every action it owns, but `keepWidgets` and `keepActions`. The
/// containers that hold a kept widget, and the menus that hold a kept action, stay enabled so that it
/// can be reached; their other children are disabled one by one.
void disableAllBut(QWidget *form, const QList<QWidget *> &keepWidgets, const QList<QAction *> &keepActions);

/// Ends the log-in's session: the server is told the program left (ActualizarSalidas) and the
/// connection is dropped, which ends the session itself. Nothing when the connection is not open;
/// failures change nothing (the server may be why the start failed).
void endSession(SDCOMConnection &connection, const QString &program) noexcept;

} // namespace brisel::session
