#include "port_names.h"

#include "platform/shared/port_number.h"

#include <cstdint>
#include <cstdlib>

namespace linux_platform {
namespace {

constexpr char kDeviceDirVariable[] = "TARROWIN_DEVICE_DIR";

} // namespace

std::optional<std::string> DevicePathOfPortName(const char16_t* portName) {
    const std::uint32_t number = platform_shared::PortNumberOf(portName);
    if (number == 0) {
        return std::nullopt;
    }
    const char* deviceDir = std::getenv(kDeviceDirVariable);
    if (deviceDir != nullptr && deviceDir[0] != 0) {
        return std::string(deviceDir) + "/com" + std::to_string(number);
    }
    return "/dev/ttyS" + std::to_string(number - 1);
}

} // namespace linux_platform
