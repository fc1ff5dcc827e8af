#include "port_names.h"

#include <cstdint>
#include <cstdlib>

namespace linux_platform {
namespace {

constexpr char kDeviceDirVariable[] = "TARROWIN_DEVICE_DIR";
// Nine digits cannot overflow 32 bits; no serial port has a larger number.
constexpr int kMostDigits = 9;

bool IsLetter(char16_t unit, char16_t upper) {
    return unit == upper || unit == static_cast<char16_t>(upper + (u'a' - u'A'));
}

bool IsDigit(char16_t unit) {
    return unit >= u'0' && unit <= u'9';
}

// The port number of "COM<n>:", or 0. Reads no further than the first unit that does not fit,
// so any zero-terminated text is safe.
std::uint32_t PortNumberOf(const char16_t* name) {
    if (!IsLetter(name[0], u'C') || !IsLetter(name[1], u'O') || !IsLetter(name[2], u'M')) {
        return 0;
    }
    const char16_t* digit = name + 3;
    if (*digit == u'0') {
        return 0;
    }
    std::uint32_t number = 0;
    int digits = 0;
    for (; IsDigit(*digit); ++digit) {
        if (++digits > kMostDigits) {
            return 0;
        }
        number = number * 10 + static_cast<std::uint32_t>(*digit - u'0');
    }
    if (digits == 0 || digit[0] != u':' || digit[1] != 0) {
        return 0;
    }
    return number;
}

} // namespace

std::optional<std::string> DevicePathOfPortName(const char16_t* portName) {
    if (portName == nullptr) {
        return std::nullopt;
    }
    const std::uint32_t number = PortNumberOf(portName);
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
