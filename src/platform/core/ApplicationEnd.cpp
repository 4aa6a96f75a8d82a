#include "platform/core/ApplicationEnd.h"

#include <QCoreApplication>
#include <QMutex>
#include <QThread>
#include <cstdlib>

namespace brisel {

namespace {

void defaultEnd(int exitCode)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app) {
        std::exit(exitCode);
        return;
    }
    // Module programs install their screens' set-up before they start the event loop, where exit()
    // alone is lost: the request is kept as a queued call and honoured as soon as the loop starts.
    if (QThread::currentThread()->loopLevel() > 0)
        QCoreApplication::exit(exitCode);
    else
        QMetaObject::invokeMethod(app, [exitCode] { QCoreApplication::exit(exitCode); }, Qt::QueuedConnection);
}

QMutex &handlerMutex()
{
    static QMutex m;
    return m;
}

ApplicationEndHandler &installed()
{
    static ApplicationEndHandler h;
    return h;
}

} // namespace

void endApplication(int exitCode)
{
    ApplicationEndHandler h;
    {
        QMutexLocker lock(&handlerMutex());
        h = installed();
    }
    if (h)
        h(exitCode);
    else
        defaultEnd(exitCode);
}

ApplicationEndHandler setApplicationEndHandler(ApplicationEndHandler handler)
{
    QMutexLocker lock(&handlerMutex());
    ApplicationEndHandler old = std::move(installed());
    installed() = std::move(handler);
    return old;
}

} // namespace brisel
