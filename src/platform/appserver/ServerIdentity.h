#pragma once
// The class identities under which the stand-in application server is known to its clients: the
// server registers itself under them, and a module program's launch values name them by default.
#include <QUuid>

namespace brisel::server {

/// Class id and program id of the application server (the identity used with the protocol "DCOM").
inline constexpr QUuid kServerClassId{0x3b7c5e21, 0x9a4d, 0x4f6b, 0x8e, 0x12, 0x5d, 0x7a, 0x90, 0xc3, 0x41, 0x2f};
inline constexpr const char *kServerProgId = "BriselSrv.BriselAppServer";
/// The second identity: the local server object used with any other protocol.
inline constexpr QUuid kServerClassIdNet{0x8f2a6d44, 0x1c3b, 0x4e7a, 0xb5, 0x90, 0x2e, 0x61, 0xd8, 0x47, 0x0a, 0x93};
inline constexpr const char *kServerProgIdNet = "BriselSrv.BriselAppServerNet";

} // namespace brisel::server
