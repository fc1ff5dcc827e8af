#pragma once

#include "platform/shared/line.h"

#include <windows.h>

#include <cstdint>
#include <string>

namespace win32_platform {

using platform_shared::TransferOutcome;

// One read or write on a port opened for overlapped use, ended by the port's time-outs, by an
// error, or early by a termination request (then cancelled, with the bytes moved so far). A
// failure records its reason, naming the port by `name`; `lost` says when the line went away.
TransferOutcome ReadWithTimeouts(HANDLE port, const std::string& name, void* buffer,
                                 std::uint32_t length);
TransferOutcome WriteWithTimeouts(HANDLE port, const std::string& name, const void* data,
                                  std::uint32_t length);

} // namespace win32_platform
