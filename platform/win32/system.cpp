// The system operations on Windows: the seam was shaped after Win32, so each is close to one
// call. Handles are the system's own; the layer keeps a note of which it gave out and of what
// kind, so that the wrong kind fails as it does on Linux.

#include "platform/system.h"

#include "platform/shared/printable_text.h"

#include "platform/win32/discovery/port_routes.h"
#include "platform/win32/failure_reason.h"
#include "platform/win32/handle_table.h"
#include "platform/win32/network_line/network_port.h"
#include "platform/win32/serial_line/line_settings.h"
#include "platform/win32/serial_line/port_io.h"
#include "platform/win32/serial_line/termination.h"
#include "platform/win32/text_encoding.h"

#include <windows.h>

#include <cstring>
#include <optional>

namespace sys {
namespace {

using win32_platform::HandleKind;
using win32_platform::NameOfHandle;
using win32_platform::SetSystemFailureReason;

HANDLE SystemHandle(Handle handle) {
    return reinterpret_cast<HANDLE>(handle);
}

std::string Quoted(const char16_t* text) {
    return "\"" + win32_platform::Utf8OfUnits(text) + "\"";
}

// A name that names no port, for a message: ASCII as it is, anything else as '?', as on Linux.
// The system handle when `handle` is one of ours of that kind. Otherwise null, with the
// failure recorded: the invalid value would name the process itself to the system.
HANDLE HandleOfKind(Handle handle, HandleKind kind, const char* doing) {
    const HANDLE system = SystemHandle(handle);
    const auto entry = win32_platform::EntryOf(system);
    if (!entry || entry->kind != kind) {
        SetSystemFailureReason(std::string("cannot ") + doing + " " + NameOfHandle(system),
                               ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return system;
}

HANDLE PortHandle(Handle handle, const char* doing) {
    return HandleOfKind(handle, HandleKind::kPort, doing);
}

// The line behind `handle` when it is a network port, else null.
std::shared_ptr<win32_platform::NetworkLine> NetworkLineOf(Handle handle) {
    const auto entry = win32_platform::EntryOf(SystemHandle(handle));
    return entry && entry->kind == HandleKind::kNetworkPort ? entry->network : nullptr;
}

// A port handle is a network line or a system port; neither (with the failure recorded) for
// any other handle.
struct AnyPort {
    std::shared_ptr<win32_platform::NetworkLine> network;
    HANDLE system = nullptr;
    explicit operator bool() const { return network != nullptr || system != nullptr; }
};

AnyPort AnyPortOf(Handle handle, const char* doing) {
    if (std::shared_ptr<win32_platform::NetworkLine> network = NetworkLineOf(handle)) {
        return {std::move(network), nullptr};
    }
    return {nullptr, PortHandle(handle, doing)};
}

// A Win32 result, with the failure recorded when it is one.
bool Checked(BOOL done, HANDLE port, const char* doing) {
    if (!done) {
        SetSystemFailureReason(std::string("cannot ") + doing + " " + NameOfHandle(port));
    }
    return done != FALSE;
}

// What the line was at open, or nothing when the port does not say.
std::optional<win32_platform::FoundLine> FoundLineOf(HANDLE port) {
    win32_platform::FoundLine found{};
    found.dcb.DCBlength = sizeof(found.dcb);
    if (!::GetCommState(port, &found.dcb) || !::GetCommTimeouts(port, &found.timeouts)) {
        return std::nullopt;
    }
    return found;
}

// The line goes back as it was found, as on Linux: another program (or the next run of a
// terminal) expects its own settings there, not ours.
void PutBack(HANDLE port, const win32_platform::FoundLine& found) {
    DCB dcb = found.dcb;
    COMMTIMEOUTS timeouts = found.timeouts;
    ::SetCommState(port, &dcb);
    ::SetCommTimeouts(port, &timeouts);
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
    win32_platform::AddHandle(mutex, {HandleKind::kMutex, "lock " + Quoted(name)});
    return reinterpret_cast<Handle>(mutex);
}

// A termination request ends the wait as its time-out would; it comes first in the list, so
// that it wins over a mutex that is free at the same moment.
std::uint32_t WaitForObject(Handle handle, std::uint32_t milliseconds) {
    const HANDLE mutex = HandleOfKind(handle, HandleKind::kMutex, "wait for");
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
                                         NameOfHandle(mutex));
        return kWaitTimeout;
    case WAIT_TIMEOUT:
        win32_platform::SetFailureReason("the port " + NameOfHandle(mutex) +
                                         " is held by another process (waited " +
                                         std::to_string(milliseconds) + " ms)");
        return kWaitTimeout;
    default:
        SetSystemFailureReason("cannot take " + NameOfHandle(mutex));
        return kWaitFailed;
    }
}

bool ReleaseNamedMutex(Handle handle) {
    const HANDLE mutex = HandleOfKind(handle, HandleKind::kMutex, "release");
    return mutex != nullptr && Checked(::ReleaseMutex(mutex), mutex, "release");
}

bool CloseHandle(Handle handle) {
    const HANDLE system = SystemHandle(handle);
    const auto entry = win32_platform::EntryOf(system);
    if (!entry) {
        SetSystemFailureReason("cannot close " + NameOfHandle(system), ERROR_INVALID_HANDLE);
        return false;
    }
    // A network port's identity handle closes with its line, once no call holds that.
    if (entry->network) {
        win32_platform::RemoveHandle(system);
        return true;
    }
    if (entry->found) {
        PutBack(system, *entry->found);
    }
    const bool closed = Checked(::CloseHandle(system), system, "close");
    win32_platform::RemoveHandle(system);
    return closed;
}

// Share mode 0: no other open of the port while we hold it, by us or anyone else.
// Overlapped, so that a termination request can end a read or write early.
Handle OpenDevice(const char16_t* portName) {
    const std::optional<win32_platform::PortRoute> route =
        win32_platform::RouteOfPortName(portName);
    if (!route) {
        win32_platform::SetFailureReason(platform_shared::PrintableName(portName) +
                                         " names no port (COM<n>: wanted)");
        return kInvalidHandle;
    }
    if (route->network) {
        return win32_platform::OpenNetworkPort(*route);
    }
    const std::wstring path(route->device.begin(), route->device.end());
    const HANDLE port = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (port == INVALID_HANDLE_VALUE) {
        SetSystemFailureReason("cannot open " + route->device);
        return kInvalidHandle;
    }
    win32_platform::AddHandle(port, {HandleKind::kPort, route->device, FoundLineOf(port)});
    win32_platform::ClearLineLoss();
    return reinterpret_cast<Handle>(port);
}

// A network port takes the queue sizes and the event mask as a pseudo-terminal does on Linux:
// accepted, as there is no driver to give them to.
bool SetQueueSizes(Handle port, std::uint32_t inputBytes, std::uint32_t outputBytes) {
    const AnyPort open = AnyPortOf(port, "size the queues of");
    if (!open || open.network) {
        return static_cast<bool>(open);
    }
    return Checked(::SetupComm(open.system, inputBytes, outputBytes), open.system,
                   "size the queues of");
}

bool GetLineSettings(Handle port, LineSettings* settings) {
    const AnyPort open = AnyPortOf(port, "read the line settings of");
    if (!open || settings == nullptr) {
        return false;
    }
    if (open.network) {
        *settings = win32_platform::NetworkLineSettings(*open.network);
        return true;
    }
    DCB dcb{};
    dcb.DCBlength = sizeof(dcb);
    if (!Checked(::GetCommState(open.system, &dcb), open.system, "read the line settings of")) {
        return false;
    }
    *settings = win32_platform::LineSettingsOfDcb(dcb);
    return true;
}

bool SetLineSettings(Handle port, const LineSettings* settings) {
    const AnyPort open = AnyPortOf(port, "apply the line settings to");
    if (!open || settings == nullptr) {
        return false;
    }
    if (open.network) {
        return win32_platform::ApplyNetworkLineSettings(*open.network, *settings);
    }
    DCB dcb = win32_platform::DcbOfLineSettings(*settings);
    return Checked(::SetCommState(open.system, &dcb), open.system, "apply the line settings to");
}

bool SetPortTimeouts(Handle port, const PortTimeouts* timeouts) {
    const AnyPort open = AnyPortOf(port, "apply the time-outs to");
    if (!open || timeouts == nullptr) {
        return false;
    }
    if (open.network) {
        win32_platform::SetNetworkTimeouts(*open.network, *timeouts);
        return true;
    }
    COMMTIMEOUTS comm{timeouts->readInterval, timeouts->readTotalPerByte,
                      timeouts->readTotalConstant, timeouts->writeTotalPerByte,
                      timeouts->writeTotalConstant};
    return Checked(::SetCommTimeouts(open.system, &comm), open.system, "apply the time-outs to");
}

bool SetEventMask(Handle port, std::uint32_t mask) {
    const AnyPort open = AnyPortOf(port, "set the event mask of");
    if (!open || open.network) {
        return static_cast<bool>(open);
    }
    return Checked(::SetCommMask(open.system, mask), open.system, "set the event mask of");
}

bool PurgePort(Handle port, std::uint32_t flags) {
    const AnyPort open = AnyPortOf(port, "purge");
    if (!open) {
        return false;
    }
    if (open.network) {
        return win32_platform::PurgeNetworkPort(*open.network, flags);
    }
    return Checked(::PurgeComm(open.system, flags), open.system, "purge");
}

bool ClearLineErrors(Handle port, std::uint32_t* errors, QueueStatus* status) {
    const AnyPort open = AnyPortOf(port, "read the queue status of");
    if (!open || errors == nullptr || status == nullptr) {
        return false;
    }
    if (open.network) {
        *errors = 0;
        *status = win32_platform::NetworkQueueStatus(*open.network);
        return true;
    }
    DWORD flags = 0;
    COMSTAT comstat{};
    if (!Checked(::ClearCommError(open.system, &flags, &comstat), open.system,
                 "read the queue status of")) {
        return false;
    }
    *errors = flags;
    std::memcpy(&status->flags, &comstat, sizeof(status->flags)); // the COMSTAT bit fields
    status->inQueue = comstat.cbInQue;
    status->outQueue = comstat.cbOutQue;
    return true;
}

bool ReadPort(Handle port, void* buffer, std::uint32_t length, std::uint32_t* bytesRead) {
    const AnyPort open = AnyPortOf(port, "read from");
    if (!open || bytesRead == nullptr || (buffer == nullptr && length != 0)) {
        return false;
    }
    if (open.network) {
        *bytesRead = win32_platform::ReadNetworkPort(*open.network,
                                                     static_cast<std::uint8_t*>(buffer), length);
        return true;
    }
    const win32_platform::TransferOutcome outcome =
        win32_platform::ReadWithTimeouts(open.system, buffer, length);
    *bytesRead = outcome.count;
    return outcome.ok;
}

bool WritePort(Handle port, const void* data, std::uint32_t length, std::uint32_t* bytesWritten) {
    const AnyPort open = AnyPortOf(port, "write to");
    if (!open || bytesWritten == nullptr || (data == nullptr && length != 0)) {
        return false;
    }
    if (open.network) {
        return win32_platform::WriteNetworkPort(
            *open.network, static_cast<const std::uint8_t*>(data), length, bytesWritten);
    }
    const win32_platform::TransferOutcome outcome =
        win32_platform::WriteWithTimeouts(open.system, data, length);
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
