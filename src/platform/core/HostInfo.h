#pragma once
// Host name, first local address, machine and user names, cached for the process.
#include <QString>

namespace brisel {

QString hostName();
/// First non-loopback IPv4 address of the machine, or "127.0.0.1" when there is none.
QString localIPAddress();
/// Machine name as the environment gives it (COMPUTERNAME / host name).
QString machineName();
/// Login name of the user running the process.
QString osUserName();

} // namespace brisel
