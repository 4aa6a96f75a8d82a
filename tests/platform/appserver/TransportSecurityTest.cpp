// Which peers plain TCP may serve: loopback, and the networks a setting names as trusted.
#include "platform/appserver/TransportSecurity.h"
#include "platform/core/Exceptions.h"

#include <gtest/gtest.h>

using namespace brisel;

TEST(TransportNetworks, TrustedNetworksAreReadAndMatched)
{
    // The setting mixes commas, a semicolon and outer blanks as separators, plus a bare host
    // address with no prefix length, and must still give three networks.
    const QList<transport::Network> nets = transport::parseNetworks(QStringLiteral(" 192.168.10.0/24, 10.1.2.3;fd00::/8 "));
    ASSERT_EQ(nets.size(), 3);
    struct Case {
        const char *peer;
        bool plain;
    };
    // Loopback always passes, including its IPv4-mapped IPv6 form. A mapped IPv4 peer is matched
    // against the IPv4 network. The next /24 and the neighbour of a single listed host are
    // refused.
    for (const Case &k : {Case{"127.0.0.1", true}, Case{"::1", true}, Case{"::ffff:127.0.0.1", true}, Case{"192.168.10.77", true},
                          Case{"::ffff:192.168.10.77", true}, Case{"192.168.11.1", false}, Case{"10.1.2.3", true}, Case{"10.1.2.4", false},
                          Case{"fd12::1", true}, Case{"2001:db8::1", false}}) {
        EXPECT_EQ(transport::plainAllowed(QHostAddress(QString::fromLatin1(k.peer)), nets), k.plain) << k.peer;
    }
    // With no trusted networks, a private address is refused.
    EXPECT_FALSE(transport::plainAllowed(QHostAddress(QStringLiteral("192.168.10.77")), {}));
    // One unreadable entry fails the whole setting rather than being skipped.
    EXPECT_THROW(transport::parseNetworks(QStringLiteral("192.168.1.0/24, la-oficina")), Exception);
}
