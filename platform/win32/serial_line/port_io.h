#pragma once

#include <windows.h>

#include <cstdint>

namespace win32_platform {

// One read or write on a port opened for overlapped use, ended by the port's time-outs, by an
// error, or early by a termination request (then cancelled, with the bytes moved so far).
struct TransferOutcome {
    bool ok;
    std::uint32_t count;
};

TransferOutcome ReadWithTimeouts(HANDLE port, void* buffer, std::uint32_t length);
TransferOutcome WriteWithTimeouts(HANDLE port, const void* data, std::uint32_t length);

} // namespace win32_platform
