#pragma once

#include "platform/serial_types.h"

#include <cstdint>

namespace posix_platform {

// Reads up to `length` bytes from a non-blocking tty. The read ends when `length` bytes have
// arrived; when the interval limit has passed after the last byte; when the total limit has
// passed; or at once when the device hangs up or fails, or a termination request comes
// (then nothing more is read). Returns the bytes read.
std::uint32_t ReadWithTimeouts(int fd, std::uint8_t* buffer, std::uint32_t length,
                               const sys::PortTimeouts& timeouts);

struct TransferOutcome {
    bool ok;             // false when the device failed or hung up
    std::uint32_t count; // bytes that went out
};

// Writes to a non-blocking tty until all bytes went out, the total write limit passed or a
// termination request came (the same outcome as the time-out: ok, fewer bytes).
TransferOutcome WriteWithTimeouts(int fd, const std::uint8_t* data, std::uint32_t length,
                               const sys::PortTimeouts& timeouts);

} // namespace posix_platform
