#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace linux_platform {

// Which rule led a port name to its device.
enum class PortRule { kDeviceDir, kPortsFile, kDefault };

struct PortRoute {
    std::uint32_t port = 0; // the n of COM<n>:
    std::string path;
    PortRule rule = PortRule::kDefault;
    std::string origin; // the ports file and line, for kPortsFile
};

// The rule as a person reads it: "TARROWIN_DEVICE_DIR", "/etc/tarrowin/ports.conf:3",
// "default (/dev/ttyS<n-1>)".
std::string RuleText(const PortRoute& route);

// Where a port name leads. "COM<n>:" (any case, n from 1, no leading zero) is looked up in
// turn in $TARROWIN_DEVICE_DIR (its entry com<n>, when the variable is set and that entry
// exists, even as a dangling link), in the ports files, and is /dev/ttyS<n-1> otherwise. Any
// other name leads nowhere.
std::optional<PortRoute> RouteOfPortName(const char16_t* portName);

// Every port name that some rule other than the default leads somewhere, each once, by the
// rule that wins for it.
std::vector<PortRoute> MappedRoutes();

// The default rule's route for a port number.
PortRoute DefaultRoute(std::uint32_t port);

} // namespace linux_platform
