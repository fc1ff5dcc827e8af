// The system operations on Windows: the seam was shaped after Win32, so each is close to one
// call. Handles are the system's own; the layer keeps a note of which it gave out and of what
// kind, so that the wrong kind fails as it does on Linux. A port handle's operations are its
// line's, whatever carries it.

#include "platform/system.h"

#include "platform/shared/opened_line.h"
#include "platform/shared/printable_text.h"

#include "platform/win32/common/failure_reason.h"
#include "platform/win32/common/termination.h"
#include "platform/win32/common/text_encoding.h"
#include "platform/win32/discovery/port_routes.h"
#include "platform/win32/handle_table.h"
#include "platform/win32/network_line/open_network_line.h"
#include "platform/win32/serial_line/serial_line.h"

#include <windows.h>

#include <optional>

namespace sys {
namespace {

using platform_shared::Line;
using platform_shared::TransferOutcome;
using win32_platform::SetSystemFailureReason;

win32_platform::HandleTable& Handles() {
    return win32_platform::HandleTable::Instance();
}

std::string Quoted(const char16_t* text) {
    return "\"" + win32_platform::Utf8OfUnits(text) + "\"";
}

// The line of `handle`, or null with the failure recorded.
std::shared_ptr<Line> LineOf(Handle handle, const char* doing) {
    std::shared_ptr<Line> line = Handles().Line(handle);
    if (!line) {
        SetSystemFailureReason(std::string("cannot ") + doing + " " + Handles().NameOf(handle),
                               ERROR_INVALID_HANDLE);
    }
    return line;
}

// The system handle of a mutex of ours, or null with the failure recorded: the invalid value
// would name the process itself to the system.
HANDLE MutexOf(Handle handle, const char* doing) {
    const HANDLE mutex = Handles().Mutex(handle);
    if (mutex == nullptr) {
        SetSystemFailureReason(std::string("cannot ") + doing + " " + Handles().NameOf(handle),
                               ERROR_INVALID_HANDLE);
    }
    return mutex;
}

// A Win32 result, with the failure recorded when it is one.
bool Checked(BOOL done, const std::string& what) {
    if (!done) {
        SetSystemFailureReason("cannot " + what);
    }
    return done != FALSE;
}

// Share mode 0: no other open of the port while we hold it, by us or anyone else.
// Overlapped, so that a termination request can end a read or write early.
std::shared_ptr<Line> OpenLine(const win32_platform::PortRoute& route) {
    if (route.network) {
        return win32_platform::OpenNetworkLine(route);
    }
    const std::wstring path(route.device.begin(), route.device.end());
    const HANDLE port = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (port == INVALID_HANDLE_VALUE) {
        SetSystemFailureReason("cannot open " + route.device);
        return nullptr;
    }
    return std::make_shared<win32_platform::SerialLine>(port, route.device);
}

} // namespace

Handle CreateNamedMutex(const char16_t* name) {
    if (name == nullptr) {
        win32_platform::SetFailureReason("a lock without a name");
        return kNullHandle;
    }
    const HANDLE mutex = ::CreateMutexW(nullptr, FALSE, reinterpret_cast<const wchar_t*>(name));
    if (mutex == nullptr) {
        SetSystemFailureReason("cannot create lock " + Quoted(name));
        return kNullHandle;
    }
    return Handles().Add(mutex, "lock " + Quoted(name));
}

// A termination request ends the wait as its time-out would; it comes first in the list, so
// that it wins over a mutex that is free at the same moment.
std::uint32_t WaitForObject(Handle handle, std::uint32_t milliseconds) {
    const HANDLE mutex = MutexOf(handle, "wait for");
    if (mutex == nullptr) {
        return kWaitFailed;
    }
    const HANDLE objects[] = {win32_platform::TerminationEvent(), mutex};
    switch (::WaitForMultipleObjects(2, objects, FALSE, milliseconds)) {
    case WAIT_OBJECT_0 + 1:
        return kWaitObject0;
    case WAIT_ABANDONED_0 + 1:
        return kWaitAbandoned;
    case WAIT_OBJECT_0:
        win32_platform::SetFailureReason("interrupted while waiting for the port " +
                                         Handles().NameOf(handle));
        return kWaitTimeout;
    case WAIT_TIMEOUT:
        win32_platform::SetFailureReason("the port " + Handles().NameOf(handle) +
                                         " is held by another process (waited " +
                                         std::to_string(milliseconds) + " ms)");
        return kWaitTimeout;
    default:
        SetSystemFailureReason("cannot take " + Handles().NameOf(handle));
        return kWaitFailed;
    }
}

bool ReleaseNamedMutex(Handle handle) {
    const HANDLE mutex = MutexOf(handle, "release");
    return mutex != nullptr &&
           Checked(::ReleaseMutex(mutex), "release " + Handles().NameOf(handle));
}

// The invalid value would name the process itself to Win32: only our handles are closed.
// Closing does not give up an owned mutex (its thread's end would, as abandoned).
bool CloseHandle(Handle handle) {
    const std::shared_ptr<Line> line = Handles().Line(handle);
    const HANDLE mutex = Handles().Mutex(handle);
    const std::string name = Handles().NameOf(handle);
    if (!Handles().Remove(handle)) {
        SetSystemFailureReason("cannot close " + name, ERROR_INVALID_HANDLE);
        return false;
    }
    return line ? line->Close() : Checked(::CloseHandle(mutex), "close " + name);
}

Handle OpenDevice(const char16_t* portName) {
    const std::optional<win32_platform::PortRoute> route =
        win32_platform::RouteOfPortName(portName);
    if (!route) {
        win32_platform::SetFailureReason(platform_shared::PrintableName(portName) +
                                         " names no port (COM<n>: wanted)");
        return kInvalidHandle;
    }
    if (!route->refusal.empty()) {
        win32_platform::SetFailureReason(route->refusal);
        return kInvalidHandle;
    }
    std::shared_ptr<Line> line = OpenLine(*route);
    return line ? Handles().Add(platform_shared::Opened(std::move(line), portName))
                : kInvalidHandle;
}

// A network port takes the queue sizes and the event mask as a pseudo-terminal does on Linux:
// accepted, as there is no driver to give them to.
bool SetQueueSizes(Handle port, std::uint32_t inputBytes, std::uint32_t outputBytes) {
    const auto line = LineOf(port, "size the queues of");
    return line && line->SetQueueSizes(inputBytes, outputBytes);
}

bool GetLineSettings(Handle port, LineSettings* settings) {
    const auto line = LineOf(port, "read the line settings of");
    return line && settings != nullptr && line->GetLineSettings(*settings);
}

bool SetLineSettings(Handle port, const LineSettings* settings) {
    const auto line = LineOf(port, "apply the line settings to");
    return line && settings != nullptr && line->SetLineSettings(*settings);
}

bool SetPortTimeouts(Handle port, const PortTimeouts* timeouts) {
    const auto line = LineOf(port, "apply the time-outs to");
    return line && timeouts != nullptr && line->SetTimeouts(*timeouts);
}

bool SetEventMask(Handle port, std::uint32_t mask) {
    const auto line = LineOf(port, "set the event mask of");
    return line && line->SetEventMask(mask);
}

bool PurgePort(Handle port, std::uint32_t flags) {
    const auto line = LineOf(port, "purge");
    return line && line->Purge(flags);
}

bool ClearLineErrors(Handle port, std::uint32_t* errors, QueueStatus* status) {
    const auto line = LineOf(port, "read the queue status of");
    return line && errors != nullptr && status != nullptr && line->ClearErrors(*errors, *status);
}

bool ReadPort(Handle port, void* buffer, std::uint32_t length, std::uint32_t* bytesRead) {
    const auto line = LineOf(port, "read from");
    if (!line || bytesRead == nullptr || (buffer == nullptr && length != 0)) {
        return false;
    }
    const TransferOutcome outcome = line->Read(static_cast<std::uint8_t*>(buffer), length, nullptr);
    platform_shared::NoteLoss(*line, outcome);
    *bytesRead = outcome.count;
    return outcome.ok;
}

bool WritePort(Handle port, const void* data, std::uint32_t length, std::uint32_t* bytesWritten) {
    const auto line = LineOf(port, "write to");
    if (!line || bytesWritten == nullptr || (data == nullptr && length != 0)) {
        return false;
    }
    const TransferOutcome outcome = line->Write(static_cast<const std::uint8_t*>(data), length);
    platform_shared::NoteLoss(*line, outcome);
    *bytesWritten = outcome.count;
    return outcome.ok;
}

std::string LastFailureReason() {
    return win32_platform::FailureReason();
}

LineLoss LastLineLoss() {
    const auto& [device, reason] = win32_platform::LineLoss();
    return {device, reason};
}

void CatchTerminationRequests() {
    win32_platform::CatchTerminationRequests();
}

int TerminationRequest() {
    return win32_platform::TerminationRequest();
}

} // namespace sys
