#include "platform/posix/discovery/port_routes.h"

#include "platform/posix/common/stderr_note.h"
#include "platform/posix/discovery/ports_file_lookup.h"
#include "platform/posix/discovery/trusted_path.h"
#include "platform/shared/port_number.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace posix_platform {
namespace {

constexpr char kDeviceDirVariable[] = "TARROWIN_DEVICE_DIR";
constexpr char kDefaultPrefix[] = "/dev/ttyS";

struct DeviceDirSetting {
    std::string path;
    std::string refusal;
};

// Root would otherwise send the command wherever a user's links lead (sudo -E keeps the
// variable); a folder that is missing is left for the open to report.
std::string RootsRefusal(const std::string& deviceDir) {
    char resolved[PATH_MAX];
    struct stat status {};
    if (::geteuid() != 0 || ::realpath(deviceDir.c_str(), resolved) == nullptr ||
        ::stat(resolved, &status) != 0) {
        return {};
    }
    const std::string distrust = DistrustReason(resolved, status);
    return distrust.empty()
               ? std::string()
               : std::string(kDeviceDirVariable) + " " + deviceDir + " is not trusted: " + distrust;
}

std::optional<DeviceDirSetting> DeviceDir() {
    const char* deviceDir = std::getenv(kDeviceDirVariable);
    if (deviceDir == nullptr || deviceDir[0] == 0) {
        return std::nullopt;
    }
    return DeviceDirSetting{deviceDir, RootsRefusal(deviceDir)};
}

PortRoute DeviceDirRoute(const DeviceDirSetting& deviceDir, std::uint32_t port) {
    return {port, deviceDir.path + "/com" + std::to_string(port), PortRule::kDeviceDir,
            deviceDir.path, deviceDir.refusal};
}

PortRoute PortsFileRoute(const MappedPort& mapped) {
    return {mapped.port, mapped.path, PortRule::kPortsFile,
            mapped.file + ":" + std::to_string(mapped.line), mapped.refusal};
}

std::optional<PortRoute> PortsFileRouteOf(std::uint32_t port) {
    for (const MappedPort& mapped : ReadPortsFiles(PortsFilePaths())) {
        if (mapped.port == port) {
            return PortsFileRoute(mapped);
        }
    }
    return std::nullopt;
}

// The port numbers of the folder's entries named com<n>.
std::vector<std::uint32_t> DeviceDirPorts(const std::string& deviceDir) {
    std::vector<std::uint32_t> ports;
    const std::unique_ptr<DIR, int (*)(DIR*)> folder(::opendir(deviceDir.c_str()), ::closedir);
    if (!folder) {
        return ports;
    }
    while (const dirent* entry = ::readdir(folder.get())) {
        const std::string name = entry->d_name;
        // "com<n>" spelled as the port name would be, so that com05 or COM5 count as nothing.
        const std::u16string portName(name.begin(), name.end());
        const std::uint32_t port = name.compare(0, 3, "com") == 0
                                       ? platform_shared::PortNumberOf((portName + u":").c_str())
                                       : 0;
        if (port != 0) {
            ports.push_back(port);
        }
    }
    std::sort(ports.begin(), ports.end());
    return ports;
}

} // namespace

std::string RuleText(const PortRoute& route) {
    switch (route.rule) {
    case PortRule::kDeviceDir:
        return kDeviceDirVariable;
    case PortRule::kPortsFile:
        return route.origin;
    case PortRule::kDefault:
        break;
    }
    return "default (/dev/ttyS<n-1>)";
}

PortRoute DefaultRoute(std::uint32_t port) {
    return {port, kDefaultPrefix + std::to_string(port - 1), PortRule::kDefault, {}, {}};
}

std::uint32_t DefaultPortOfDevice(const std::string& device) {
    constexpr std::size_t kPrefixLength = sizeof(kDefaultPrefix) - 1;
    // Port names have nine digits at most.
    constexpr std::uint32_t kHighestPort = 999999999;
    std::uint32_t index = 0;
    const char* const end = device.data() + device.size();
    if (device.compare(0, kPrefixLength, kDefaultPrefix) != 0 ||
        std::from_chars(device.data() + kPrefixLength, end, index).ptr != end ||
        index >= kHighestPort) {
        return 0;
    }
    // The way back rules out ttyS02.
    return DefaultRoute(index + 1).path == device ? index + 1 : 0;
}

std::optional<PortRoute> RouteOfPortName(const char16_t* portName) {
    const std::uint32_t port = platform_shared::PortNumberOf(portName);
    if (port == 0) {
        return std::nullopt;
    }
    if (const std::optional<DeviceDirSetting> deviceDir = DeviceDir()) {
        return DeviceDirRoute(*deviceDir, port);
    }
    if (std::optional<PortRoute> route = PortsFileRouteOf(port)) {
        return route;
    }
    return DefaultRoute(port);
}

std::vector<PortRoute> MappedRoutes() {
    std::vector<PortRoute> routes;
    if (const std::optional<DeviceDirSetting> deviceDir = DeviceDir()) {
        if (!deviceDir->refusal.empty()) {
            NoteOnce(deviceDir->refusal + "; its ports are not listed");
            return routes;
        }
        for (const std::uint32_t port : DeviceDirPorts(deviceDir->path)) {
            routes.push_back(DeviceDirRoute(*deviceDir, port));
        }
        return routes;
    }
    // A skipped line leads nowhere; its note has said so.
    for (const MappedPort& mapped : ReadPortsFiles(PortsFilePaths())) {
        if (mapped.refusal.empty()) {
            routes.push_back(PortsFileRoute(mapped));
        }
    }
    return routes;
}

} // namespace posix_platform
