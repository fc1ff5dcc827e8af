#include "platform/shared/network_address.h"

#include <gtest/gtest.h>

#include <initializer_list>

namespace {

using platform_shared::NetworkKind;
using platform_shared::ParseNetworkAddress;

struct GoodCase {
    const char* field;
    NetworkKind kind;
    const char* host;
    unsigned port;
    const char* endpoint;
};

TEST(NetworkAddress, ParsesNamesAndAddressesOfBothKinds) {
    const GoodCase cases[] = {
        {"rfc2217://127.0.0.1:2217", NetworkKind::kRfc2217, "127.0.0.1", 2217, "127.0.0.1:2217"},
        {"socket://gw-3.example.net:1", NetworkKind::kSocket, "gw-3.example.net", 1,
         "gw-3.example.net:1"},
        {"rfc2217://[::1]:65535", NetworkKind::kRfc2217, "::1", 65535, "[::1]:65535"},
        {"socket://[fe80::1:2]:4001", NetworkKind::kSocket, "fe80::1:2", 4001, "[fe80::1:2]:4001"},
        {"socket://localhost:7000", NetworkKind::kSocket, "localhost", 7000, "localhost:7000"},
    };
    for (const GoodCase& c : cases) {
        const auto parse = ParseNetworkAddress(c.field);
        ASSERT_EQ(parse.error, "") << c.field;
        EXPECT_EQ(parse.address.kind, c.kind) << c.field;
        EXPECT_EQ(parse.address.host, c.host) << c.field;
        EXPECT_EQ(parse.address.port, c.port) << c.field;
        EXPECT_EQ(parse.address.url, c.field);
        EXPECT_EQ(platform_shared::EndpointText(parse.address), c.endpoint);
    }
}

TEST(NetworkAddress, RejectsMalformedFieldsWithTheReason) {
    const std::pair<const char*, const char*> cases[] = {
        {"telnet://host:23", "unknown scheme"},
        {"RFC2217://host:23", "unknown scheme"},
        {"rfc2217://host", "HOST:PORT wanted"},
        {"rfc2217://:2217", "host is empty"},
        {"rfc2217://host:0", "port is not a number"},
        {"rfc2217://host:65536", "port is not a number"},
        {"rfc2217://host:02217", "port is not a number"},
        {"rfc2217://host:22x", "port is not a number"},
        {"rfc2217://host:", "port is not a number"},
        {"rfc2217://host:2217/", "port is not a number"},
        {"rfc2217://host:2217?ign_set_control", "port is not a number"},
        {"socket://ho st:1", "character a name cannot have"},
        {"socket://user@host:1", "character a name cannot have"},
        {"socket://-host:1", "character a name cannot have"},
        {"socket://::1:80", "host is empty"},
        {"socket://[::1:80", "HOST:PORT wanted"},
        {"socket://[::1]80", "HOST:PORT wanted"},
        {"socket://[]:80", "host is empty"},
        {"socket://[g::1]:80", "no IPv6 address"},
        {"socket://[127.0.0.1]:80", "no IPv6 address"},
    };
    for (const auto& [field, reason] : cases) {
        const auto parse = ParseNetworkAddress(field);
        EXPECT_NE(parse.error.find(reason), std::string::npos) << field << ": " << parse.error;
        EXPECT_NE(parse.error.find(field), std::string::npos) << parse.error;
    }
    EXPECT_NE(
        ParseNetworkAddress("socket://" + std::string(255, 'a') + ":1").error.find("too long"),
        std::string::npos);
}

TEST(NetworkAddress, TellsUrlsFromDevicePaths) {
    EXPECT_TRUE(platform_shared::LooksLikeUrl("rfc2217://x:1"));
    EXPECT_TRUE(platform_shared::LooksLikeUrl("telnet://x:1"));
    EXPECT_FALSE(platform_shared::LooksLikeUrl("/dev/ttyS0"));
    EXPECT_FALSE(platform_shared::LooksLikeUrl("://x:1"));
    EXPECT_FALSE(platform_shared::LooksLikeUrl("ttyUSB0"));
    EXPECT_FALSE(platform_shared::LooksLikeUrl("/dev/by-path/a://b"));
}

} // namespace

namespace {

platform_shared::PeerAddress Peer(std::initializer_list<int> bytes, std::uint16_t port,
                                  std::uint32_t scope = 0) {
    platform_shared::PeerAddress peer;
    std::size_t i = 0;
    for (const int byte : bytes) {
        peer.bytes[i++] = static_cast<std::uint8_t>(byte);
    }
    peer.length = i;
    peer.port = port;
    peer.scope = scope;
    return peer;
}

TEST(NetworkAddress, OneEndpointTextForEverySpellingOfAnAddress) {
    struct Case {
        platform_shared::PeerAddress peer;
        const char* text;
    };
    const Case cases[] = {
        {Peer({127, 0, 0, 1}, 2217), "127.0.0.1:2217"},
        {Peer({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 127, 0, 0, 1}, 2217), "127.0.0.1:2217"},
        {Peer({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 1), "[::1]:1"},
        {Peer({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 9), "[::]:9"},
        {Peer({0x20, 0x01, 0x0D, 0xB8, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1}, 4001),
         "[2001:db8::1:0:0:1]:4001"},
        {Peer({0x20, 0x01, 0x0D, 0xB8, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0xAB, 0xCD}, 4001),
         "[2001:db8:0:1::abcd]:4001"},
        {Peer({0xFE, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 2217, 3), "[fe80::1%3]:2217"},
        {Peer({0x20, 0x01, 0x0D, 0xB8, 0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6}, 65535),
         "[2001:db8:1:2:3:4:5:6]:65535"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform_shared::CanonicalEndpoint(c.peer), c.text);
    }
    EXPECT_EQ(platform_shared::NetworkLockName("127.0.0.1:2217"), u"net 127.0.0.1:2217");
    const std::u16string hashed = platform_shared::NetworkLockName(
        "[ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff%4294967295]:65535");
    EXPECT_EQ(hashed.size(), 21u);
    EXPECT_EQ(hashed.substr(0, 5), u"net #");
}

} // namespace
