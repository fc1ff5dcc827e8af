#include "network_address.h"

#include <algorithm>
#include <iterator>

namespace platform_shared {
namespace {

constexpr std::string_view kSchemeEnd = "://";

constexpr std::size_t kLongestLockName = 60;

// The longest name the resolver takes (a DNS name of 253 characters, with room for a
// trailing dot).
constexpr std::size_t kMaxHostLength = 254;

bool IsAsciiAlpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool IsAsciiDigit(char c) {
    return c >= '0' && c <= '9';
}

bool IsSchemeCharacter(char c) {
    return IsAsciiAlpha(c) || IsAsciiDigit(c) || c == '+' || c == '-' || c == '.';
}

bool IsNameCharacter(char c) {
    return IsAsciiAlpha(c) || IsAsciiDigit(c) || c == '-' || c == '.' || c == '_';
}

bool IsIpv6Character(char c) {
    return IsAsciiDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':' ||
           c == '.';
}

bool AllOf(std::string_view text, bool (*accepts)(char)) {
    for (const char c : text) {
        if (!accepts(c)) {
            return false;
        }
    }
    return true;
}

// 1-65535 in decimal, without sign or leading zero; 0 for anything else.
std::uint16_t PortOf(std::string_view text) {
    if (text.empty() || text.size() > 5 || text[0] == '0' || !AllOf(text, IsAsciiDigit)) {
        return 0;
    }
    std::uint32_t value = 0;
    for (const char c : text) {
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
    }
    return value <= 65535 ? static_cast<std::uint16_t>(value) : 0;
}

struct HostAndPort {
    std::string_view host;
    std::string_view port;
    bool bracketed = false;
    bool ok = false;
};

HostAndPort SplitHostAndPort(std::string_view rest) {
    HostAndPort split;
    std::size_t colon = std::string_view::npos;
    if (!rest.empty() && rest[0] == '[') {
        const std::size_t close = rest.find(']');
        if (close == std::string_view::npos || close + 1 >= rest.size() || rest[close + 1] != ':') {
            return split;
        }
        split.host = rest.substr(1, close - 1);
        split.bracketed = true;
        colon = close + 1;
    } else {
        colon = rest.find(':');
        if (colon == std::string_view::npos) {
            return split;
        }
        split.host = rest.substr(0, colon);
    }
    split.port = rest.substr(colon + 1);
    split.ok = true;
    return split;
}

std::string Ipv4Text(const std::uint8_t* bytes) {
    return std::to_string(bytes[0]) + "." + std::to_string(bytes[1]) + "." +
           std::to_string(bytes[2]) + "." + std::to_string(bytes[3]);
}

struct ZeroRun {
    int start = -1;
    int length = 0;
};

// The longest run of two or more zero groups, the first of equals; none has start -1.
ZeroRun LongestZeroRun(const std::array<unsigned, 8>& groups) {
    ZeroRun best;
    for (int i = 0; i < 8;) {
        int j = i;
        while (j < 8 && groups[static_cast<std::size_t>(j)] == 0) {
            ++j;
        }
        if (j - i > best.length && j - i >= 2) {
            best = {i, j - i};
        }
        i = j == i ? i + 1 : j;
    }
    return best;
}

std::string Ipv6Text(const std::array<std::uint8_t, 16>& bytes) {
    std::array<unsigned, 8> groups{};
    for (std::size_t i = 0; i < groups.size(); ++i) {
        groups[i] = (unsigned{bytes[2 * i]} << 8) | bytes[2 * i + 1];
    }
    const ZeroRun zeros = LongestZeroRun(groups);
    static const char kHex[] = "0123456789abcdef";
    std::string text;
    for (int i = 0; i < 8; ++i) {
        if (i == zeros.start) {
            text += "::";
            i += zeros.length - 1;
            continue;
        }
        if (!text.empty() && text.back() != ':') {
            text.push_back(':');
        }
        const unsigned group = groups[static_cast<std::size_t>(i)];
        bool started = false;
        for (int shift = 12; shift >= 0; shift -= 4) {
            const unsigned digit = (group >> shift) & 0xF;
            started = started || digit != 0 || shift == 0;
            if (started) {
                text.push_back(kHex[digit]);
            }
        }
    }
    return text;
}

NetworkAddressParse Failure(std::string_view field, const std::string& why) {
    NetworkAddressParse parse;
    parse.error = "\"" + std::string(field) + "\" is no network port: " + why;
    return parse;
}

} // namespace

bool LooksLikeUrl(std::string_view field) {
    const std::size_t end = field.find(kSchemeEnd);
    if (end == std::string_view::npos || end == 0) {
        return false;
    }
    return IsAsciiAlpha(field[0]) && AllOf(field.substr(0, end), IsSchemeCharacter);
}

NetworkAddressParse ParseNetworkAddress(std::string_view field) {
    const std::size_t schemeEnd = field.find(kSchemeEnd);
    if (schemeEnd == std::string_view::npos) {
        return Failure(field, "no scheme (rfc2217:// or socket:// wanted)");
    }
    const std::string_view scheme = field.substr(0, schemeEnd);
    NetworkAddressParse parse;
    if (scheme == "rfc2217") {
        parse.address.kind = NetworkKind::kRfc2217;
    } else if (scheme == "socket") {
        parse.address.kind = NetworkKind::kSocket;
    } else {
        return Failure(field, "unknown scheme (rfc2217:// or socket:// wanted)");
    }
    const HostAndPort split = SplitHostAndPort(field.substr(schemeEnd + kSchemeEnd.size()));
    if (!split.ok) {
        return Failure(field, "HOST:PORT wanted after the scheme");
    }
    if (split.host.empty() || split.host.size() > kMaxHostLength) {
        return Failure(field, "the host is empty or too long");
    }
    const bool hostOk =
        split.bracketed
            ? AllOf(split.host, IsIpv6Character) && split.host.find(':') != std::string_view::npos
            : AllOf(split.host, IsNameCharacter) && split.host[0] != '-';
    if (!hostOk) {
        return Failure(field, split.bracketed ? "the host is no IPv6 address"
                                              : "the host holds a character a name cannot have");
    }
    parse.address.port = PortOf(split.port);
    if (parse.address.port == 0) {
        return Failure(field, "the port is not a number from 1 to 65535");
    }
    parse.address.host = std::string(split.host);
    parse.address.url = std::string(field);
    return parse;
}

const char* DriverName(NetworkKind kind) {
    return kind == NetworkKind::kRfc2217 ? "rfc2217" : "socket";
}

std::string EndpointText(const NetworkAddress& address) {
    const bool ipv6 = address.host.find(':') != std::string::npos;
    const std::string host = ipv6 ? "[" + address.host + "]" : address.host;
    return host + ":" + std::to_string(address.port);
}

std::string CanonicalEndpoint(const PeerAddress& peer) {
    const std::string port = ":" + std::to_string(peer.port);
    const std::array<std::uint8_t, 16>& b = peer.bytes;
    if (peer.length == 4) {
        return Ipv4Text(b.data()) + port;
    }
    if (peer.length != 16) {
        return "unknown" + port;
    }
    static constexpr std::uint8_t kMappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    if (std::equal(std::begin(kMappedPrefix), std::end(kMappedPrefix), b.begin())) {
        return Ipv4Text(b.data() + 12) + port;
    }
    const std::string scope = peer.scope != 0 ? "%" + std::to_string(peer.scope) : std::string();
    return "[" + Ipv6Text(b) + scope + "]" + port;
}

std::u16string NetworkLockName(const std::string& endpoint) {
    std::string name = "net " + endpoint;
    if (name.size() > kLongestLockName) {
        // FNV-1a, 64 bits: stable across builds and platforms.
        std::uint64_t hash = 0xcbf29ce484222325ull;
        for (const char c : endpoint) {
            hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3ull;
        }
        static const char kHex[] = "0123456789abcdef";
        name = "net #";
        for (int shift = 60; shift >= 0; shift -= 4) {
            name.push_back(kHex[(hash >> shift) & 0xF]);
        }
    }
    return std::u16string(name.begin(), name.end());
}

} // namespace platform_shared
