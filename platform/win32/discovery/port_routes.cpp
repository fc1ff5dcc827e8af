#include "platform/win32/discovery/port_routes.h"

#include "platform/shared/port_number.h"
#include "platform/win32/discovery/ports_file_lookup.h"

namespace win32_platform {

namespace {

PortRoute PortsFileRoute(const MappedPort& mapped) {
    const std::string origin = mapped.file + ":" + std::to_string(mapped.line);
    if (!mapped.refusal.empty()) {
        return {mapped.port, {}, std::nullopt, origin, mapped.refusal};
    }
    return {mapped.port, mapped.address.url, mapped.address, origin, {}};
}

} // namespace

PortRoute SystemRoute(std::uint32_t port) {
    return {port, "\\\\.\\COM" + std::to_string(port), std::nullopt, {}, {}};
}

std::optional<PortRoute> RouteOfPortName(const char16_t* portName) {
    const std::uint32_t port = platform_shared::PortNumberOf(portName);
    if (port == 0) {
        return std::nullopt;
    }
    for (const MappedPort& mapped : ReadPortsFiles(PortsFilePaths())) {
        if (mapped.port == port) {
            return PortsFileRoute(mapped);
        }
    }
    return SystemRoute(port);
}

} // namespace win32_platform
