#pragma once
// Process-wide settings of the web-service clients, and the limits every reply is held to. A reply is a
// peer's input: its size and the time it may take are bounded while it is read, before it is kept.
#include <QtGlobal>

namespace brisel::soap {

/// Default time a call may go without data moving before it is given up.
inline constexpr int kDefaultTransferTimeoutMs = 15000;
/// Default time a whole call may take, however steadily data moves: a server that sends a byte now and
/// then must not hold the caller (whose input is blocked meanwhile) for ever.
inline constexpr int kDefaultTotalTimeoutMs = 60000;
/// Default size of the largest reply read: well above a dictionary document or a stored file the
/// services send, far below what would put the client's memory at risk.
inline constexpr qint64 kDefaultMaxReplySize = 16 * 1024 * 1024;

/// Elements of one reply read into a tree: a reply of empty elements costs tens of times its bytes once
/// read, so the byte limit alone does not bound the memory (a stored file's reply has a handful).
inline constexpr qint64 kMaxReplyElements = 200 * 1000;
/// Attributes of one element of a reply: the XML reader compares each with every other one of its tag.
inline constexpr int kMaxReplyAttributes = 32;
/// Time reading one reply (or service description) may take once it has arrived.
inline constexpr int kMaxReplyReadMs = 10 * 1000;

/// Milliseconds a web-service call may go without any data moving before it is given up.
int transferTimeout();
/// Sets the time-out of later calls; zero or less restores the default (15 s).
void setTransferTimeout(int milliseconds);

/// Milliseconds a whole web-service call may take (never less than the transfer time-out).
int totalTimeout();
/// Sets the total time of later calls; zero or less restores the default (60 s).
void setTotalTimeout(int milliseconds);

/// Bytes of the largest reply body read; a larger one fails the call as soon as it passes the limit.
qint64 maxReplySize();
/// Sets the largest reply of later calls; zero or less restores the default (16 MB).
void setMaxReplySize(qint64 bytes);

} // namespace brisel::soap
