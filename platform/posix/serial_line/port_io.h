#pragma once

#include "platform/serial_types.h"
#include "platform/shared/line.h"

#include <cstdint>

namespace posix_platform {

using platform_shared::TransferOutcome;

// Reads up to `length` bytes from a non-blocking tty. The read ends when `length` bytes have
// arrived; when the interval limit has passed after the last byte; when the total limit has
// passed; or at once when the device hangs up or fails, or a termination request comes
// (then nothing more is read). Always ok; `lost` says how the line went away.
TransferOutcome ReadWithTimeouts(int fd, std::uint8_t* buffer, std::uint32_t length,
                                 const sys::PortTimeouts& timeouts,
                                 platform_shared::ArrivalObserver* observer);

// Writes to a non-blocking tty until all bytes went out, the total write limit passed or a
// termination request came (the same outcome as the time-out: ok, fewer bytes). Not ok when
// the device failed or hung up.
TransferOutcome WriteWithTimeouts(int fd, const std::uint8_t* data, std::uint32_t length,
                                  const sys::PortTimeouts& timeouts);

} // namespace posix_platform
