#include "port_number.h"

namespace platform_shared {
namespace {

// Nine digits cannot overflow 32 bits; no serial port has a larger number.
constexpr int kMostDigits = 9;

bool IsLetter(char16_t unit, char16_t upper) {
    return unit == upper || unit == static_cast<char16_t>(upper + (u'a' - u'A'));
}

bool IsDigit(char16_t unit) {
    return unit >= u'0' && unit <= u'9';
}

} // namespace

std::uint32_t PortNumberOf(const char16_t* portName) {
    if (portName == nullptr || !IsLetter(portName[0], u'C') || !IsLetter(portName[1], u'O') ||
        !IsLetter(portName[2], u'M')) {
        return 0;
    }
    const char16_t* digit = portName + 3;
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

} // namespace platform_shared
