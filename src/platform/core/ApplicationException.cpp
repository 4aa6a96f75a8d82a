/*
 * Routes every exception that reaches an event-loop boundary to one replaceable handler, kept in a
 * function-local static and guarded by a mutex. handleApplicationException drops a silent Abort,
 * copies the installed handler under the lock and calls it outside the lock. With no handler
 * installed, the error goes to an error box. If the handler throws, its failure and the original
 * error are shown together. handleCurrentException turns the exception in flight into a
 * std::exception so that foreign and unknown throws reach the same path.
 */
#include "platform/core/ApplicationException.h"

#include "platform/core/Dialogs.h"
#include "platform/core/Exceptions.h"

#include <QMutex>
#include <QString>

namespace brisel {

namespace {

QMutex &handlerMutex()
{
    static QMutex m;
    return m;
}

ApplicationExceptionHandler &installed()
{
    static ApplicationExceptionHandler h;
    return h;
}

QString textOf(const std::exception &error)
{
    // A platform Exception gives its own message; any other std::exception gives its what() text,
    // read as UTF-8.
    const auto *e = dynamic_cast<const Exception *>(&error);
    return e ? e->message() : QString::fromUtf8(error.what());
}

void defaultHandler(const std::exception &error) noexcept
{
    try {
        MessageBox(textOf(error), QString(), MB_OK | MB_ICONERROR);
    } catch (...) {
        // Nothing more can be told: the box itself failed.
    }
}

// The handler itself failed (the error library could not be loaded, say): the user reads why, and
// still the error it was to show.
void failedHandler(const std::exception &failure, const std::exception &error) noexcept
{
    try {
        const QString why = textOf(failure);
        const QString what = textOf(error);
        // When the texts match or the error's text is blank, only the failure is shown; otherwise
        // the two are joined by a blank line.
        MessageBox(why == what || what.trimmed().isEmpty() ? why : why + QStringLiteral("\n\n") + what, QString(),
                   MB_OK | MB_ICONERROR);
    } catch (...) {
    }
}

} // namespace

ApplicationExceptionHandler setApplicationExceptionHandler(ApplicationExceptionHandler handler)
{
    QMutexLocker lock(&handlerMutex());
    // std::exchange hands back the previous handler, which may be empty.
    return std::exchange(installed(), std::move(handler));
}

void handleApplicationException(const std::exception &error) noexcept
{
    if (dynamic_cast<const Abort *>(&error))
        return;
    ApplicationExceptionHandler h;
    {
        QMutexLocker lock(&handlerMutex());
        // The handler is copied so that it runs without the mutex held, and a handler that
        // installs another handler does not block on the lock.
        h = installed();
    }
    if (!h) {
        defaultHandler(error);
        return;
    }
    try {
        h(error);
    } catch (const std::exception &failure) {
        // An Abort thrown by the handler itself stays silent too.
        if (!dynamic_cast<const Abort *>(&failure))
            failedHandler(failure, error);
    } catch (...) {
        defaultHandler(error);
    }
}

void handleCurrentException() noexcept
{
    try {
        // Rethrows the exception being handled, so this must be called inside a catch block.
        throw;
    } catch (const std::exception &e) {
        handleApplicationException(e);
    } catch (...) {
        handleApplicationException(Exception(QStringLiteral("Excepción desconocida.")));
    }
}

} // namespace brisel
