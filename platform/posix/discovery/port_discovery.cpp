// The serial lines on Linux: udev's, plus those that only a port name leads to (a
// pseudo-terminal behind a link), each with its use now and the name that reaches it.

#include "platform/port_discovery.h"

#include "platform/posix/common/stderr_note.h"
#include "platform/posix/devices/tty_drivers.h"
#include "platform/posix/discovery/device_node.h"
#include "platform/posix/discovery/port_discovery_udev.h"
#include "platform/posix/discovery/port_routes.h"
#include "platform/posix/discovery/port_use.h"

#include "platform/shared/network_address.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>

namespace sys {
namespace {

using posix_platform::DeviceNode;
using posix_platform::PortRoute;

std::optional<std::string> Resolved(const std::string& path) {
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) == nullptr) {
        return std::nullopt;
    }
    return std::string(resolved);
}

bool Contains(const std::vector<std::string>& links, const std::string& path) {
    return std::find(links.begin(), links.end(), path) != links.end();
}

// Where a route's path leads now, its links followed once: the node's own path and the node
// at that path. Following the links again later could meet another node (a link swapped to
// the pseudo-terminal multiplexer in the meantime).
struct RouteTarget {
    std::string device;
    std::optional<DeviceNode> node;
};

RouteTarget TargetOf(const std::string& path) {
    RouteTarget target;
    if (const std::optional<std::string> resolved = Resolved(path)) {
        target.device = *resolved;
        target.node = posix_platform::DeviceNodeAt(*resolved);
    }
    return target;
}

// A route's path may be the node or one of its stable links, as named, or any other link to
// the node, which only its target tells.
bool NamedAs(const std::string& path, const SerialPortInfo& line) {
    return path == line.device || Contains(line.byId, path) || Contains(line.byPath, path);
}

bool LeadsTo(const RouteTarget& target, const SerialPortInfo& line) {
    const std::optional<DeviceNode> lineNode = posix_platform::DeviceNodeAt(line.device);
    return target.node && lineNode && target.node->SameNode(*lineNode);
}

std::string PortNameOf(std::uint32_t port) {
    return "COM" + std::to_string(port) + ":";
}

void Name(SerialPortInfo& line, const PortRoute& route) {
    line.portName = PortNameOf(route.port);
    line.portNameRule = posix_platform::RuleText(route);
}

// A line no udev device stands for: listed only when it is a serial line the open would take,
// under the name of the device itself.
std::optional<SerialPortInfo> LineOnlyNamed(const RouteTarget& target) {
    const posix_platform::TtyDriver driver =
        target.node ? posix_platform::DriverOfDevice(target.node->device)
                    : posix_platform::TtyDriver{};
    if (driver.kind != posix_platform::TtyKind::kSerialLine) {
        return std::nullopt;
    }
    SerialPortInfo line;
    line.device = target.device;
    line.driver = driver.name;
    return line;
}

bool IsNetworkRoute(const PortRoute& route) {
    return route.rule == posix_platform::PortRule::kPortsFile &&
           platform_shared::LooksLikeUrl(route.path);
}

// A serial device server's line: the URL is its device; whether another client uses the line
// only the server knows.
std::vector<SerialPortInfo> NetworkLines(const std::vector<PortRoute>& mapped) {
    std::vector<SerialPortInfo> lines;
    for (const PortRoute& route : mapped) {
        if (!IsNetworkRoute(route)) {
            continue;
        }
        const platform_shared::NetworkAddressParse parse =
            platform_shared::ParseNetworkAddress(route.path);
        SerialPortInfo line;
        line.device = route.path;
        line.driver = platform_shared::DriverName(parse.address.kind);
        line.use = PortUse::kUnknown;
        line.useNote = "a network port: only the server knows whether its line is in use";
        Name(line, route);
        lines.push_back(std::move(line));
    }
    return lines;
}

void NameMappedLines(const std::vector<PortRoute>& mapped, std::vector<SerialPortInfo>& lines) {
    for (const PortRoute& route : mapped) {
        if (IsNetworkRoute(route)) {
            continue;
        }
        auto reached = std::find_if(lines.begin(), lines.end(), [&](const SerialPortInfo& l) {
            return NamedAs(route.path, l);
        });
        const RouteTarget target = reached == lines.end() ? TargetOf(route.path) : RouteTarget{};
        if (reached == lines.end()) {
            reached = std::find_if(lines.begin(), lines.end(),
                                   [&](const SerialPortInfo& l) { return LeadsTo(target, l); });
        }
        if (reached != lines.end()) {
            if (reached->portName.empty()) {
                Name(*reached, route);
            }
            continue;
        }
        std::optional<SerialPortInfo> named = LineOnlyNamed(target);
        if (!named) {
            posix_platform::NoteOnce(PortNameOf(route.port) + " (" + RuleText(route) +
                                     ") leads to " + route.path + ", which is no serial line");
            continue;
        }
        Name(*named, route);
        lines.push_back(std::move(*named));
    }
}

// /dev/ttyS<n-1> is COM<n>: where the lookup itself comes to its default for that name.
void NameByDefault(std::vector<SerialPortInfo>& lines) {
    for (SerialPortInfo& line : lines) {
        const std::uint32_t port =
            line.portName.empty() ? posix_platform::DefaultPortOfDevice(line.device) : 0;
        if (port == 0) {
            continue;
        }
        const std::string name = PortNameOf(port);
        const std::optional<PortRoute> route =
            posix_platform::RouteOfPortName(std::u16string(name.begin(), name.end()).c_str());
        if (route && route->rule == posix_platform::PortRule::kDefault) {
            Name(line, *route);
        }
    }
}

// ttyS2 before ttyS10: runs of digits compare as numbers.
bool NaturalLess(const std::string& a, const std::string& b) {
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        if (std::isdigit(static_cast<unsigned char>(a[i])) &&
            std::isdigit(static_cast<unsigned char>(b[j]))) {
            const std::size_t endA = a.find_first_not_of("0123456789", i);
            const std::size_t endB = b.find_first_not_of("0123456789", j);
            const std::string numberA = a.substr(i, endA - i);
            const std::string numberB = b.substr(j, endB - j);
            if (numberA != numberB) {
                return numberA.size() != numberB.size() ? numberA.size() < numberB.size()
                                                        : numberA < numberB;
            }
            i = endA == std::string::npos ? a.size() : endA;
            j = endB == std::string::npos ? b.size() : endB;
        } else if (a[i] != b[j]) {
            return a[i] < b[j];
        } else {
            ++i;
            ++j;
        }
    }
    return a.size() - i < b.size() - j;
}

} // namespace

SerialPortListing ListSerialPorts() {
    SerialPortListing listing;
    posix_platform::UdevSerialLines(listing.ports, listing.failure);
    const std::vector<PortRoute> mapped = posix_platform::MappedRoutes();
    NameMappedLines(mapped, listing.ports);
    NameByDefault(listing.ports);
    std::vector<SerialPortInfo> present;
    const posix_platform::PortUseView uses;
    for (SerialPortInfo& line : listing.ports) {
        posix_platform::PortUseNow now = uses.UseOf(line.device);
        line.use = now.use;
        line.lockPid = now.lockPid;
        line.holder = std::move(now.holder);
        line.useNote = std::move(now.note);
        if (!now.gone) {
            present.push_back(std::move(line));
        }
    }
    for (SerialPortInfo& line : NetworkLines(mapped)) {
        present.push_back(std::move(line));
    }
    listing.ports = std::move(present);
    std::sort(listing.ports.begin(), listing.ports.end(),
              [](const SerialPortInfo& a, const SerialPortInfo& b) {
                  return NaturalLess(a.device, b.device);
              });
    return listing;
}

} // namespace sys
