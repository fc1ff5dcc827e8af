#pragma once

#include "platform/serial_types.h"

#include <cstdint>

namespace linux_platform {

// Reads up to `length` bytes from a non-blocking tty. The read ends when `length` bytes have
// arrived; when the interval limit has passed after the last byte; when the total limit has
// passed; or at once when the device hangs up or fails. Returns the bytes read.
std::uint32_t ReadWithTimeouts(int fd, std::uint8_t* buffer, std::uint32_t length,
                               const sys::PortTimeouts& timeouts);

struct WriteOutcome {
    bool ok;             // false when the device failed or hung up
    std::uint32_t count; // bytes that went out
};

// Writes to a non-blocking tty until all bytes went out or the total write limit passed.
WriteOutcome WriteWithTimeouts(int fd, const std::uint8_t* data, std::uint32_t length,
                               const sys::PortTimeouts& timeouts);

} // namespace linux_platform
