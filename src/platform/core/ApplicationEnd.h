#pragma once
// Ending the application on a fatal set-up fault (a screen described wrongly, a session that cannot
// start). Behind a replaceable call so that tests record the request and go on; the default asks the
// event loop to stop, as a program's own "terminate" does: the caller's code runs on until it returns.
// Asked before the event loop runs, the request is kept and the loop ends as soon as it starts.
#include <functional>

namespace brisel {

/// What ending the application does; receives the exit code.
using ApplicationEndHandler = std::function<void(int exitCode)>;

/// Asks the application to end with `exitCode` (through the installed handler). Returns to the caller.
void endApplication(int exitCode = 0);
/// Installs a handler; returns the one it replaces. An empty handler restores the default
/// (QCoreApplication::exit, or std::exit when there is no application object).
ApplicationEndHandler setApplicationEndHandler(ApplicationEndHandler handler);

} // namespace brisel
