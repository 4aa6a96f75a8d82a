#pragma once
// Which peers the application server's TCP transport may reach without encryption: loopback always,
// and the networks a setting names as trusted; every other road is TLS (1.2 or newer) with a verified
// server certificate. The program's transport and brisel-appserver read the setting the same way.
#include <QHostAddress>
#include <QList>
#include <QPair>
#include <QString>

namespace brisel::transport {

using Network = QPair<QHostAddress, int>;

/// The first byte of every TLS record that opens a handshake; a frame of ours starts with its length's
/// high byte, never this, so one byte tells the two apart.
constexpr char kTlsHandshakeRecord = 0x16;

/// "192.168.10.0/24, 10.1.2.3": networks where plain TCP is allowed. Throws brisel::Exception naming
/// the entry it cannot read.
QList<Network> parseNetworks(const QString &text);

/// The networks named by BRISEL_APPSERVER_PLAIN_NETWORKS (none when unset).
QList<Network> plainNetworksFromEnvironment();

/// True for a loopback peer or one inside `trusted` (IPv4 peers seen as IPv6-mapped count as IPv4).
bool plainAllowed(const QHostAddress &peer, const QList<Network> &trusted);

} // namespace brisel::transport
