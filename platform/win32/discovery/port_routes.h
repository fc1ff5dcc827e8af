#pragma once

#include "platform/shared/network_address.h"

#include <cstdint>
#include <optional>
#include <string>

namespace win32_platform {

struct PortRoute {
    std::uint32_t port = 0; // the n of COM<n>:
    std::string device;     // "\\.\COM5", or the URL of a network port
    std::optional<platform_shared::NetworkAddress> network;
    std::string origin;  // the ports file and line of a port that a ports file names
    std::string refusal; // when not empty, the open fails with it
};

// Where a port name leads. "COM<n>:" (any case) is the network port that a ports file gives
// it, else \\.\COM<n> where no ports file names it (a skipped line names it, and its route
// carries the line's fault as the refusal). The \\.\ form is the one that opens every port:
// the bare name works only for COM1 to COM9 on Windows, and under Wine not even for those. Any
// other name leads nowhere.
std::optional<PortRoute> RouteOfPortName(const char16_t* portName);

// The route of the port the system itself names COM<n>.
PortRoute SystemRoute(std::uint32_t port);

} // namespace win32_platform
