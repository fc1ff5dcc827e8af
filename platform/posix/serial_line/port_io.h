#pragma once

#include "platform/serial_types.h"

#include <cstdint>
#include <string>

namespace posix_platform {

// Reads up to `length` bytes from a non-blocking tty. The read ends when `length` bytes have
// arrived; when the interval limit has passed after the last byte; when the total limit has
// passed; or at once when the device hangs up or fails, or a termination request comes
// (then nothing more is read).
struct ReadOutcome {
    std::uint32_t count; // bytes read
    std::string lost;    // why the line went away, in the system's words; empty when it did not
};
ReadOutcome ReadWithTimeouts(int fd, std::uint8_t* buffer, std::uint32_t length,
                             const sys::PortTimeouts& timeouts);

struct TransferOutcome {
    bool ok;             // false when the device failed or hung up
    std::uint32_t count; // bytes that went out
    std::string lost;    // as for a read
};

// Writes to a non-blocking tty until all bytes went out, the total write limit passed or a
// termination request came (the same outcome as the time-out: ok, fewer bytes).
TransferOutcome WriteWithTimeouts(int fd, const std::uint8_t* data, std::uint32_t length,
                               const sys::PortTimeouts& timeouts);

} // namespace posix_platform
