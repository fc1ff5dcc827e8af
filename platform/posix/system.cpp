// The system operations on Linux: thin glue from the handle-based interface to the objects
// that do the work.

#include "platform/system.h"

#include "platform/shared/printable_text.h"

#include "platform/posix/discovery/port_routes.h"
#include "platform/posix/failure_reason.h"
#include "platform/posix/handle_table.h"
#include "platform/posix/locks/exclusive_tty.h"
#include "platform/posix/locks/named_lock.h"
#include "platform/posix/serial_line/line_settings.h"
#include "platform/posix/serial_line/port_io.h"
#include "platform/posix/serial_line/serial_port.h"
#include "platform/posix/serial_line/termination.h"

#include <cerrno>
#include <csignal>
#include <string.h>
#include <sys/ioctl.h>
#include <termios.h>

namespace sys {
namespace {

posix_platform::HandleTable& Handles() {
    return posix_platform::HandleTable::Instance();
}

std::shared_ptr<posix_platform::SerialPort> PortOf(Handle handle) {
    std::shared_ptr<posix_platform::SerialPort> port = Handles().Port(handle);
    if (!port) {
        posix_platform::SetFailureReason("handle " + std::to_string(handle) + " is no open port");
    }
    return port;
}

bool Failed(const std::string& reason) {
    posix_platform::SetFailureReason(reason);
    return false;
}

// The name for a message: ASCII as it is, anything else as '?'.
std::string SignalName(int signal) {
    const char* const abbreviation = ::sigabbrev_np(signal);
    if (abbreviation != nullptr) {
        return std::string("SIG") + abbreviation;
    }
    // The C library names no real-time signal: named as kill -l names them.
    if (signal >= SIGRTMIN && signal <= SIGRTMAX) {
        const bool upperHalf = signal > (SIGRTMIN + SIGRTMAX) / 2;
        const int offset = upperHalf ? SIGRTMAX - signal : signal - SIGRTMIN;
        const std::string base = upperHalf ? "SIGRTMAX" : "SIGRTMIN";
        return offset == 0 ? base : base + (upperHalf ? "-" : "+") + std::to_string(offset);
    }
    return "signal " + std::to_string(signal);
}

bool QueueBytes(int fd, unsigned long request, std::uint32_t& bytes) {
    int count = 0;
    if (::ioctl(fd, request, &count) != 0 || count < 0) {
        return false;
    }
    bytes = static_cast<std::uint32_t>(count);
    return true;
}

} // namespace

Handle CreateNamedMutex(const char16_t* name) {
    if (name == nullptr) {
        Failed("a lock without a name");
        return kNullHandle;
    }
    std::shared_ptr<posix_platform::NamedLock> lock = posix_platform::NamedLock::Open(name);
    return lock ? Handles().Add(std::move(lock)) : kNullHandle;
}

std::uint32_t WaitForObject(Handle handle, std::uint32_t milliseconds) {
    const std::shared_ptr<posix_platform::NamedLock> lock = Handles().Lock(handle);
    if (!lock) {
        Failed("handle " + std::to_string(handle) + " is no lock");
        return kWaitFailed;
    }
    if (lock->Wait(milliseconds) == posix_platform::NamedLock::WaitResult::kOwned) {
        return kWaitObject0;
    }
    if (TerminationRequest() != 0) {
        Failed("interrupted by " + SignalName(TerminationRequest()) +
               " while waiting for the port lock " + lock->Path());
    } else {
        Failed("the port lock " + lock->Path() + " is held by another process (waited " +
               std::to_string(milliseconds) + " ms)");
    }
    return kWaitTimeout;
}

bool ReleaseNamedMutex(Handle handle) {
    const std::shared_ptr<posix_platform::NamedLock> lock = Handles().Lock(handle);
    if (!lock) {
        return Failed("handle " + std::to_string(handle) + " is no lock");
    }
    return lock->Release() || Failed("the port lock " + lock->Path() + " is not this thread's");
}

bool CloseHandle(Handle handle) {
    return Handles().Remove(handle) || Failed("handle " + std::to_string(handle) + " is not open");
}

Handle OpenDevice(const char16_t* portName) {
    const std::optional<posix_platform::PortRoute> route =
        posix_platform::RouteOfPortName(portName);
    if (!route) {
        Failed(platform_shared::PrintableName(portName) + " names no port (COM<n>: wanted)");
        return kInvalidHandle;
    }
    if (!route->refusal.empty()) {
        Failed(route->refusal);
        return kInvalidHandle;
    }
    std::unique_ptr<posix_platform::ExclusiveTty> tty =
        posix_platform::ExclusiveTty::Open(route->path);
    if (!tty) {
        return kInvalidHandle;
    }
    posix_platform::ClearLineLoss();
    return Handles().Add(std::make_shared<posix_platform::SerialPort>(std::move(tty), route->path));
}

// The tty driver sizes its own queues; the request is accepted as a hint and dropped.
bool SetQueueSizes(Handle port, std::uint32_t, std::uint32_t) {
    return PortOf(port) != nullptr;
}

bool GetLineSettings(Handle port, LineSettings* settings) {
    const auto open = PortOf(port);
    termios attributes{};
    if (!open || settings == nullptr) {
        return false;
    }
    if (::tcgetattr(open->Fd(), &attributes) != 0) {
        return Failed(std::string("cannot read the line settings: ") +
                      posix_platform::ErrorText(errno));
    }
    *settings = posix_platform::LineSettingsFromTermios(attributes, open->KeptLineSettings());
    return true;
}

bool SetLineSettings(Handle port, const LineSettings* settings) {
    const auto open = PortOf(port);
    if (!open || settings == nullptr) {
        return false;
    }
    if (!posix_platform::ApplyLineSettings(open->Fd(), *settings)) {
        return Failed("the line cannot take these settings (" + std::to_string(settings->baudRate) +
                      " baud, " + std::to_string(settings->byteSize) + " data bits, parity " +
                      std::to_string(settings->parity) + ")");
    }
    open->KeepLineSettings(*settings);
    return true;
}

bool SetPortTimeouts(Handle port, const PortTimeouts* timeouts) {
    const auto open = PortOf(port);
    if (!open || timeouts == nullptr) {
        return false;
    }
    open->SetTimeouts(*timeouts);
    return true;
}

// No line events are reported on this system: any mask is accepted.
bool SetEventMask(Handle port, std::uint32_t) {
    return PortOf(port) != nullptr;
}

bool PurgePort(Handle port, std::uint32_t flags) {
    const auto open = PortOf(port);
    if (!open) {
        return false;
    }
    const bool input = (flags & kPurgeInput) != 0;
    const bool output = (flags & kPurgeOutput) != 0;
    if (!input && !output) {
        return true;
    }
    const int queue = input && output ? TCIOFLUSH : (input ? TCIFLUSH : TCOFLUSH);
    return ::tcflush(open->Fd(), queue) == 0 ||
           Failed(std::string("cannot purge the port: ") + posix_platform::ErrorText(errno));
}

bool ClearLineErrors(Handle port, std::uint32_t* errors, QueueStatus* status) {
    const auto open = PortOf(port);
    if (!open || errors == nullptr || status == nullptr) {
        return false;
    }
    QueueStatus queues{};
    if (!QueueBytes(open->Fd(), TIOCINQ, queues.inQueue) ||
        !QueueBytes(open->Fd(), TIOCOUTQ, queues.outQueue)) {
        return false;
    }
    *errors = 0;
    *status = queues;
    return true;
}

bool ReadPort(Handle port, void* buffer, std::uint32_t length, std::uint32_t* bytesRead) {
    const auto open = PortOf(port);
    if (!open || bytesRead == nullptr || (buffer == nullptr && length != 0)) {
        return false;
    }
    const posix_platform::ReadOutcome outcome = posix_platform::ReadWithTimeouts(
        open->Fd(), static_cast<std::uint8_t*>(buffer), length, open->Timeouts());
    if (!outcome.lost.empty()) {
        posix_platform::SetLineLoss(open->Device(), outcome.lost);
    }
    *bytesRead = outcome.count;
    return true;
}

bool WritePort(Handle port, const void* data, std::uint32_t length, std::uint32_t* bytesWritten) {
    const auto open = PortOf(port);
    if (!open || bytesWritten == nullptr || (data == nullptr && length != 0)) {
        return false;
    }
    const posix_platform::TransferOutcome outcome = posix_platform::WriteWithTimeouts(
        open->Fd(), static_cast<const std::uint8_t*>(data), length, open->Timeouts());
    *bytesWritten = outcome.count;
    if (!outcome.lost.empty()) {
        posix_platform::SetLineLoss(open->Device(), outcome.lost);
    }
    return outcome.ok || Failed("the line hung up or failed while writing");
}

std::string LastFailureReason() {
    return posix_platform::FailureReason();
}

LineLoss LastLineLoss() {
    const auto& [device, reason] = posix_platform::LineLoss();
    return {device, reason};
}

void CatchTerminationRequests() {
    posix_platform::CatchTerminationRequests();
}

int TerminationRequest() {
    return posix_platform::TerminationRequest();
}

} // namespace sys
