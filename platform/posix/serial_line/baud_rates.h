#pragma once

#include <cstdint>
#include <optional>
#include <termios.h>

namespace posix_platform {

// The termios speed of a rate in bits per second; none for a rate the line cannot run at.
std::optional<speed_t> SpeedOfBaudRate(std::uint32_t baudRate);
// Bits per second of a termios speed; 0 for a speed without a rate (B0, hang up).
std::uint32_t BaudRateOfSpeed(speed_t speed);

} // namespace posix_platform
