#pragma once
// What a refused row change's ApplyError::errorCode tells the client beyond the server's message:
// the codes a client acts on. The stand-in server gives these numbers (and its own for the rest).

namespace brisel {

/// Someone else changed the record meanwhile; the server tells its current record among the
/// apply's per-change values where it can read it.
inline constexpr int ApplyErrorRecordChanged = 2;
/// The server no longer holds the record (another user deleted it): the client's copy is stale and
/// leaves the screen when the change is dropped.
inline constexpr int ApplyErrorRecordGone = 4;

} // namespace brisel
