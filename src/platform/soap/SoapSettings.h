#pragma once
// Process-wide settings of the web-service clients.
namespace brisel::soap {

/// Default time a call may go without data moving before it is given up.
inline constexpr int kDefaultTransferTimeoutMs = 15000;

/// Milliseconds a web-service call may go without any data moving before it is given up.
int transferTimeout();
/// Sets the time-out of later calls; zero or less restores the default (15 s).
void setTransferTimeout(int milliseconds);

} // namespace brisel::soap
