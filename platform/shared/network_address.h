#pragma once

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

// The name of the system-wide lock that an open network line holds for as long as it is open,
// so that the programs of one host never share a line, whichever port names lead to it. At
// most 60 characters: a long host name is replaced by a hash of it.
std::u16string NetworkLockName(const NetworkAddress& address);

} // namespace platform_shared
