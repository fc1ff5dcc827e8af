#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform_shared {

// How a line reached over the network speaks: telnet with the COM port option, or bare data.
enum class NetworkKind { kRfc2217, kSocket };

// A ports-file device field that leads to a serial device server.
struct NetworkAddress {
    NetworkKind kind = NetworkKind::kSocket;
    std::string host;       // a name, an IPv4 address, or an IPv6 address without its brackets
    std::uint16_t port = 0; // 1-65535
    std::string url;        // the field as written, for messages and listings
};

// The outcome of parsing: `error` is empty when `address` holds the parsed field.
struct NetworkAddressParse {
    NetworkAddress address;
    std::string error;
};

// True when the field starts with a scheme ("letters://"), so that it is meant as a URL and
// not as a device path.
bool LooksLikeUrl(std::string_view field);

// Parses "rfc2217://HOST:PORT" or "socket://HOST:PORT" (HOST a name, IPv4 or "[IPv6]").
// Anything else gets an error text that says what is wrong with it.
NetworkAddressParse ParseNetworkAddress(std::string_view field);

// "rfc2217" or "socket": the driver name that port listings show.
const char* DriverName(NetworkKind kind);

// "HOST:PORT", with an IPv6 address in brackets, as messages name the server.
std::string EndpointText(const NetworkAddress& address);

// The far end of a connection as the system reports it: 4 address bytes (IPv4) or 16 (IPv6,
// with the scope that tells the interfaces of a link-local address apart), and the port.
struct PeerAddress {
    std::array<std::uint8_t, 16> bytes{};
    std::size_t length = 0;
    std::uint32_t scope = 0;
    std::uint16_t port = 0;
};

// "a.b.c.d:PORT" or "[IPv6]:PORT" in one form for each address (lower case, the longest run of
// zero groups as "::", as RFC 5952 writes it), an IPv4-mapped IPv6 address as its IPv4 one:
// every spelling of a server that reaches one listener gives one text.
std::string CanonicalEndpoint(const PeerAddress& peer);

// The name of the system-wide lock that an open network line holds for as long as it is open,
// made from the canonical endpoint the connection reached, so that the programs of one host
// never share a line, whichever port names or spellings of the server lead to it. At most 60
// characters: a longer endpoint is replaced by a hash of it.
std::u16string NetworkLockName(const std::string& endpoint);

} // namespace platform_shared
