#include "platform/win32/discovery/port_routes.h"

#include "platform/shared/port_number.h"

namespace win32_platform {

std::optional<std::wstring> DevicePathOfPortName(const char16_t* portName) {
    const std::uint32_t number = platform_shared::PortNumberOf(portName);
    if (number == 0) {
        return std::nullopt;
    }
    return L"\\\\.\\COM" + std::to_wstring(number);
}

} // namespace win32_platform
