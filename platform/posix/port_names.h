#pragma once

#include <optional>
#include <string>

namespace linux_platform {

// The device path that a port name names: "COM<n>:" (any case, n from 1, no leading zero)
// is /dev/ttyS<n-1>, or $TARROWIN_DEVICE_DIR/com<n> when that variable is set. Any other
// name names no device.
std::optional<std::string> DevicePathOfPortName(const char16_t* portName);

} // namespace linux_platform
