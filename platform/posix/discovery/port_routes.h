#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace posix_platform {

// Which rule led a port name to its device.
enum class PortRule { kDeviceDir, kPortsFile, kDefault };

struct PortRoute {
    std::uint32_t port = 0; // the n of COM<n>:
    std::string path;
    PortRule rule = PortRule::kDefault;
    std::string origin;  // the ports file and line, for kPortsFile
    std::string refusal; // when not empty, why the route may not be taken
};

// The rule as a person reads it: "TARROWIN_DEVICE_DIR", "/etc/tarrowin/ports.conf:3",
// "default (/dev/ttyS<n-1>)".
std::string RuleText(const PortRoute& route);

// Where a port name leads. "COM<n>:" (any case, n from 1, no leading zero) is
// $TARROWIN_DEVICE_DIR/com<n> while that variable is set: the folder stands for all ports, so
// that a folder of simulators never reaches a real line. Otherwise the ports files are looked
// up in turn, and it is /dev/ttyS<n-1> where none names it (a skipped line names it, and its
// route carries the line's fault as the refusal). Any other name leads nowhere. For
// root the folder must be one that only root could have filled (trusted_path.h); a route into
// another carries its refusal, and no rule stands in for it.
std::optional<PortRoute> RouteOfPortName(const char16_t* portName);

// Every port name that some rule other than the default leads somewhere, each once, by the
// rule that wins for it: the folder's com<n> entries while it is set, else the ports files'.
std::vector<PortRoute> MappedRoutes();

// The default rule's route for a port number.
PortRoute DefaultRoute(std::uint32_t port);

// The port number whose default route is this device: 3 for /dev/ttyS2; 0 for any other.
std::uint32_t DefaultPortOfDevice(const std::string& device);

} // namespace posix_platform
