#pragma once
// A long walk over a screen's datasets (an export, a process behind the progress window) pumps the
// message loop so that its window paints and its stop button answers. Meanwhile nothing else may
// start on the same datasets: the walk's window is application-modal, and every click handler of
// the screen (guardedSlot), the navigator and the exports ask here first and are refused while a
// walk runs, so a click that still reaches them never moves the walk's cursor or starts a second
// file over the first.
// One user-interface thread: the count is not guarded.
#include <QString>

namespace brisel {

/// Marks a long walk for its lifetime. Walks may nest (an export inside a process).
class LongWorkScope {
public:
    LongWorkScope();
    ~LongWorkScope();
    LongWorkScope(const LongWorkScope &) = delete;
    LongWorkScope &operator=(const LongWorkScope &) = delete;
};

/// Whether a long walk runs now.
bool longWorkRunning();

/// The refusal's text.
QString longWorkRunningMessage();

/// Throws Exception(longWorkRunningMessage()) while a long walk runs.
void refuseDuringLongWork();

} // namespace brisel
