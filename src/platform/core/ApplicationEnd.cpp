#include "platform/core/ApplicationEnd.h"

#include <QCoreApplication>
#include <QMutex>
#include <cstdlib>

namespace brisel {

namespace {

void defaultEnd(int exitCode)
{
    if (QCoreApplication::instance())
        QCoreApplication::exit(exitCode);
    else
        std::exit(exitCode);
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
