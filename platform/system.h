#pragma once

// The system operations the serial port and its power control need. Each program links its
// system's implementation (platform/posix/ or platform/win32/, as the build picks); unit tests
// link a recording fake in its place.

#include "serial_types.h"

#include <cstdint>
#include <string>

namespace sys {

using Handle = std::intptr_t;
constexpr Handle kInvalidHandle = -1; // a closed port
constexpr Handle kNullHandle = 0;     // a mutex that could not be had

// Results of WaitForObject.
constexpr std::uint32_t kWaitObject0 = 0;
constexpr std::uint32_t kWaitAbandoned = 0x80;
constexpr std::uint32_t kWaitTimeout = 0x102;
constexpr std::uint32_t kWaitFailed = 0xFFFFFFFF;

// Named mutex, system-wide: creates it or opens it, never owned initially. Null on failure.
Handle CreateNamedMutex(const char16_t* name);
std::uint32_t WaitForObject(Handle handle, std::uint32_t milliseconds);
bool ReleaseNamedMutex(Handle handle);

// Closes a mutex or a port handle.
bool CloseHandle(Handle handle);

// Opens an existing serial device by port name for exclusive reading and writing.
Handle OpenDevice(const char16_t* portName);
bool SetQueueSizes(Handle port, std::uint32_t inputBytes, std::uint32_t outputBytes);
bool GetLineSettings(Handle port, LineSettings* settings);
bool SetLineSettings(Handle port, const LineSettings* settings);
bool SetPortTimeouts(Handle port, const PortTimeouts* timeouts);
bool SetEventMask(Handle port, std::uint32_t mask);
bool PurgePort(Handle port, std::uint32_t flags);
bool ClearLineErrors(Handle port, std::uint32_t* errors, QueueStatus* status);
bool ReadPort(Handle port, void* buffer, std::uint32_t length, std::uint32_t* bytesRead);
bool WritePort(Handle port, const void* data, std::uint32_t length, std::uint32_t* bytesWritten);

// Device power query by device name; flags 1 means the device is given by name.
// Returns 0 on success and then fills the state.
constexpr std::uint32_t kPowerNameFlag = 1;
std::uint32_t GetDevicePowerByName(const char16_t* deviceName, std::uint32_t flags,
                                   std::int32_t* state);

// Why this thread's last failed operation failed, in the system's words and naming the
// device or lock it concerns, as in "cannot open /dev/pts/2: Permission denied". A failing
// operation sets it; a successful one leaves it as it was.
std::string LastFailureReason();

// How the line went away during this thread's reads and writes since its last opened port: a
// hang-up, an unplugged adapter, a device that fails. The read or write itself ends as it
// would without it (fewer bytes), so that the verdict stays what it is; this tells a silent
// modem from a line that is gone. Both texts empty when the line stayed.
struct LineLoss {
    std::string device; // "/dev/ttyUSB0"
    std::string reason; // the system's words: "Input/output error"
};
LineLoss LastLineLoss();

// From now on the termination requests (SIGINT, SIGTERM, SIGHUP, SIGQUIT and every other
// signal that would end the process but its own faults; on Windows the console's break,
// close, logoff and shutdown events) do not end the process at once: the first is recorded,
// and a lock wait, read or write in progress or started later ends early, as on its
// time-out, so that the caller closes the port the normal way and then ends the process.
void CatchTerminationRequests();
// The signal number of the recorded request (SIGINT for a console break), or 0.
int TerminationRequest();

} // namespace sys
