#pragma once
// One ancestor library per program. Each ancestor library (master form with company, master form without
// company, process form) carries its own copy of the framework and the suite's globals; two of them in
// one process share those names, so one copy's globals would be built and destroyed twice. Each library
// claims the process as it loads: a second, different library ends the program at once with a message
// that names both, before anything runs.

namespace brisel {

/// Called by an ancestor library's load-time initialiser with its library name. Returns true; when
/// another ancestor library has already claimed the process, prints the message to standard error and
/// ends the process with code 1 (no destructor runs).
bool claimAncestorLibrary(const char *library) noexcept;

} // namespace brisel
