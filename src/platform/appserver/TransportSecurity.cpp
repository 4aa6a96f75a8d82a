#include "platform/appserver/TransportSecurity.h"

#include "platform/core/Exceptions.h"

#include <QRegularExpression>

namespace brisel::transport {

QList<Network> parseNetworks(const QString &text)
{
    QList<Network> networks;
    // Commas, semicolons and whitespace all separate entries, and runs of them count as one; empty
    // text gives an empty list.
    const QStringList entries = text.split(QRegularExpression(QStringLiteral("[,;\\s]+")), Qt::SkipEmptyParts);
    for (const QString &entry : entries) {
        Network network = QHostAddress::parseSubnet(entry);
        if (network.first.isNull()) {
            QHostAddress single;
            if (!single.setAddress(entry))
                throw Exception(QStringLiteral("Red de confianza no válida: \"%1\" (se espera una dirección o una red como 192.168.1.0/24).").arg(entry));
            network = {single, single.protocol() == QAbstractSocket::IPv6Protocol ? 128 : 32};
        }
        networks.append(network);
    }
    return networks;
}

QList<Network> plainNetworksFromEnvironment()
{
    return parseNetworks(qEnvironmentVariable("BRISEL_APPSERVER_PLAIN_NETWORKS"));
}

bool plainAllowed(const QHostAddress &peer, const QList<Network> &trusted)
{
    QHostAddress address = peer;
    bool mapped = false;
    const quint32 v4 = peer.toIPv4Address(&mapped);
    if (mapped)
        address = QHostAddress(v4);
    if (address.isLoopback())
        return true;
    for (const Network &network : trusted) {
        if (address.isInSubnet(network))
            return true;
    }
    return false;
}

} // namespace brisel::transport
