#pragma once
// The application's exception handler. Exceptions never cross Qt's event loop: whatever a slot, an
// event handler or a control catches at that boundary goes to the one handler installed here. The
// default shows the message in an error box; a form replaces it with its own (the suite's error
// library). A silent abort never reaches the handler.
#include "platform/core/LongWork.h"

#include <exception>
#include <functional>
#include <utility>

namespace brisel {

/// Receives the exception (never null; a foreign exception comes as std::exception).
using ApplicationExceptionHandler = std::function<void(const std::exception &error)>;

/// Installs a handler; returns the one it replaces. An empty handler restores the default.
ApplicationExceptionHandler setApplicationExceptionHandler(ApplicationExceptionHandler handler);

/// Reports `error` through the installed handler; a silent abort is dropped. Never throws: a failure
/// of the handler itself falls back to the default box.
void handleApplicationException(const std::exception &error) noexcept;
/// The same for the exception being handled (call inside a catch block); unknown exceptions are
/// reported as a general one.
void handleCurrentException() noexcept;

/// Runs `action`; anything it throws goes to the application's handler. True when it ended normally.
template <class F>
bool runGuarded(F &&action) noexcept
{
    try {
        std::forward<F>(action)();
        return true;
    } catch (...) {
        handleCurrentException();
        return false;
    }
}

/// A callable for Qt's connect that runs `action` guarded (a button's click handler, a menu item's).
/// While a long walk runs (LongWork.h) the action is refused with its message: a click that reaches
/// the screen then must not start anything on the datasets the walk is going through.
template <class F>
auto guardedSlot(F action)
{
    return [action = std::move(action)](auto &&...) {
        runGuarded([&action] {
            refuseDuringLongWork();
            action();
        });
    };
}

} // namespace brisel
