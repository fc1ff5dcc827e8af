// The system operations on Linux: thin glue from the handle-based interface to the objects
// that do the work.

#include "platform/system.h"

#include "platform/shared/printable_text.h"

#include "platform/posix/discovery/port_routes.h"
#include "platform/posix/failure_reason.h"
#include "platform/posix/handle_table.h"
#include "platform/posix/locks/exclusive_tty.h"
#include "platform/posix/locks/named_lock.h"
#include "platform/posix/network_line/network_port.h"
#include "platform/posix/serial_line/line_settings.h"
#include "platform/posix/serial_line/port_io.h"
#include "platform/posix/serial_line/serial_port.h"
#include "platform/posix/serial_line/termination.h"
#include "platform/posix/signal_name.h"

#include "platform/shared/network_address.h"

#include <cerrno>
#include <sys/ioctl.h>
#include <termios.h>

namespace sys {
namespace {

posix_platform::HandleTable& Handles() {
    return posix_platform::HandleTable::Instance();
}

std::shared_ptr<posix_platform::NetworkPort> NetworkLineOf(Handle handle) {
    return Handles().NetworkLine(handle);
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

bool QueueBytes(int fd, unsigned long request, std::uint32_t& bytes) {
    int count = 0;
    if (::ioctl(fd, request, &count) != 0 || count < 0) {
        return false;
    }
    bytes = static_cast<std::uint32_t>(count);
    return true;
}

Handle OpenNetworkLine(const std::string& url) {
    const platform_shared::NetworkAddressParse parse = platform_shared::ParseNetworkAddress(url);
    if (!parse.error.empty()) {
        Failed(parse.error);
        return kInvalidHandle;
    }
    std::shared_ptr<posix_platform::NetworkPort> line =
        posix_platform::NetworkPort::Open(parse.address);
    if (!line) {
        return kInvalidHandle;
    }
    posix_platform::ClearLineLoss();
    return Handles().Add(std::move(line));
}

// A server that hangs up or resets is the network line's hang-up.
void NoteNetworkLoss(const posix_platform::NetworkPort& line) {
    if (std::string reason = line.LossReason(); !reason.empty()) {
        posix_platform::SetLineLoss(line.Url(), std::move(reason));
    }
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
        Failed("interrupted by " + posix_platform::SignalName(TerminationRequest()) +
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
    if (route->rule == posix_platform::PortRule::kPortsFile &&
        platform_shared::LooksLikeUrl(route->path)) {
        return OpenNetworkLine(route->path);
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
    return NetworkLineOf(port) != nullptr || PortOf(port) != nullptr;
}

bool GetLineSettings(Handle port, LineSettings* settings) {
    if (const auto line = NetworkLineOf(port)) {
        if (settings != nullptr) {
            *settings = line->LineSettings();
        }
        return settings != nullptr;
    }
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
    if (const auto line = NetworkLineOf(port)) {
        return settings != nullptr && line->ApplyLineSettings(*settings);
    }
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
    if (const auto line = NetworkLineOf(port); line && timeouts != nullptr) {
        line->SetTimeouts(*timeouts);
        return true;
    }
    const auto open = PortOf(port);
    if (!open || timeouts == nullptr) {
        return false;
    }
    open->SetTimeouts(*timeouts);
    return true;
}

// No line events are reported on this system: any mask is accepted.
bool SetEventMask(Handle port, std::uint32_t) {
    return NetworkLineOf(port) != nullptr || PortOf(port) != nullptr;
}

bool PurgePort(Handle port, std::uint32_t flags) {
    if (const auto line = NetworkLineOf(port)) {
        return line->Purge(flags);
    }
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
    if (const auto line = NetworkLineOf(port); line && errors != nullptr && status != nullptr) {
        *errors = 0;
        *status = QueueStatus{0, line->PendingInput(), 0};
        return true;
    }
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
    if (const auto line = NetworkLineOf(port)) {
        if (bytesRead == nullptr || (buffer == nullptr && length != 0)) {
            return false;
        }
        *bytesRead = line->Read(static_cast<std::uint8_t*>(buffer), length);
        NoteNetworkLoss(*line);
        return true;
    }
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
    if (const auto line = NetworkLineOf(port)) {
        if (bytesWritten == nullptr || (data == nullptr && length != 0)) {
            return false;
        }
        const platform_shared::NetworkWriteOutcome outcome =
            line->Write(static_cast<const std::uint8_t*>(data), length);
        *bytesWritten = outcome.count;
        NoteNetworkLoss(*line);
        return outcome.ok;
    }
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
