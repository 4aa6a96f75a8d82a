#pragma once
// The application's forms in the order they were created. Top-level widgets carry no creation order
// of their own (QApplication::topLevelWidgets() is unordered), so every widget created as a window
// is recorded when the application object exists; the first thing Qt queues for a new widget is its
// polish request, and queued events are delivered in queueing order, which is creation order.
#include <QList>

class QWidget;

namespace brisel {

/// Live top-level widgets in creation order (widgets that stopped being windows are left out).
/// Must be called from the GUI thread.
QList<QWidget *> applicationForms();

} // namespace brisel
