#pragma once
// How brisel-appserver secures its TCP connections: with a certificate and its key every connection
// speaks TLS (1.2 or newer); without them plain TCP, served to loopback and to the networks named as
// trusted only, since a password or a payroll row in clear is readable by anyone on the network.
#include "platform/appserver/TransportSecurity.h"

#include <QHostAddress>
#include <QSslConfiguration>

namespace brisel::server {

struct TransportSecurity {
    /// The server's certificate and key; null: plain TCP.
    QSslConfiguration tls;
    /// Networks a plain server also serves (BRISEL_APPSERVER_PLAIN_NETWORKS, --plain-networks).
    QList<transport::Network> plainNetworks;

    bool encrypted() const { return !tls.isNull(); }
    /// Why listening on `address` is refused (plain TCP on an address the network reaches, no trusted
    /// network named); empty when it is allowed.
    QString listenRefusal(const QHostAddress &address) const;

    /// The TLS configuration from PEM files: the certificate (then its chain) and an unencrypted
    /// private key. Throws brisel::Exception saying which file cannot be used and why.
    static QSslConfiguration loadCertificate(const QString &certificateFile, const QString &keyFile);
};

} // namespace brisel::server
