#include "platform/win32/discovery/port_routes.h"

#include "platform/shared/port_number.h"
#include "platform/win32/discovery/ports_file_lookup.h"

namespace win32_platform {

PortRoute SystemRoute(std::uint32_t port) {
    return {port, "\\\\.\\COM" + std::to_string(port), std::nullopt, {}};
}

std::optional<PortRoute> RouteOfPortName(const char16_t* portName) {
    const std::uint32_t port = platform_shared::PortNumberOf(portName);
    if (port == 0) {
        return std::nullopt;
    }
    for (const MappedPort& mapped : ReadPortsFiles(PortsFilePaths())) {
        if (mapped.port == port) {
            return PortRoute{port, mapped.address.url, mapped.address,
                             mapped.file + ":" + std::to_string(mapped.line)};
        }
    }
    return SystemRoute(port);
}

} // namespace win32_platform
