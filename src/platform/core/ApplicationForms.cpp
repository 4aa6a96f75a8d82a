#include "platform/core/ApplicationForms.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QWidget>

namespace brisel {

namespace {

class FormRecorder : public QObject {
public:
    using QObject::QObject;
    QList<QPointer<QWidget>> forms;

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::PolishRequest && watched->isWidgetType()) {
            auto *w = static_cast<QWidget *>(watched);
            if (w->isWindow() && !forms.contains(w))
                forms.append(w);
        }
        return false;
    }

    void compact()
    {
        forms.removeIf([](const QPointer<QWidget> &p) { return p.isNull(); });
    }
};

QPointer<FormRecorder> &recorder()
{
    static QPointer<FormRecorder> r;
    return r;
}

void installRecorder()
{
    auto *app = QCoreApplication::instance();
    if (!app || recorder())
        return;
    auto *r = new FormRecorder(app);
    app->installEventFilter(r);
    recorder() = r;
}

} // namespace

// Installed as the application object is built, before any widget can exist.
Q_COREAPP_STARTUP_FUNCTION(installRecorder)

QList<QWidget *> applicationForms()
{
    installRecorder();
    QList<QWidget *> out;
    FormRecorder *r = recorder();
    if (!r)
        return out;
    // Widgets created since the event loop last ran still have their polish request queued.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::PolishRequest);
    r->compact();
    for (const QPointer<QWidget> &w : std::as_const(r->forms)) {
        if (w->isWindow())
            out.append(w.data());
    }
    // Windows created before the recorder (none in a normal run) come last, in Qt's order.
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (!out.contains(w) && !r->forms.contains(w))
            out.append(w);
    }
    return out;
}

} // namespace brisel
