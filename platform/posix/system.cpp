// The system operations on Linux: thin glue from the handle-based interface to the objects
// that do the work.

#include "platform/system.h"

#include "platform/shared/printable_text.h"

#include "platform/posix/common/failure_reason.h"
#include "platform/posix/common/signal_name.h"
#include "platform/posix/common/termination.h"
#include "platform/posix/discovery/port_routes.h"
#include "platform/posix/handle_table.h"
#include "platform/posix/locks/exclusive_tty.h"
#include "platform/posix/locks/named_lock.h"
#include "platform/posix/network_line/open_network_line.h"
#include "platform/posix/serial_line/serial_line.h"

#include "platform/shared/network_address.h"
#include "platform/shared/opened_line.h"

namespace sys {
namespace {

using platform_shared::Line;
using platform_shared::TransferOutcome;

posix_platform::HandleTable& Handles() {
    return posix_platform::HandleTable::Instance();
}

std::shared_ptr<Line> LineOf(Handle handle) {
    std::shared_ptr<Line> line = Handles().Line(handle);
    if (!line) {
        posix_platform::SetFailureReason("handle " + std::to_string(handle) + " is no open port");
    }
    return line;
}

bool Failed(const std::string& reason) {
    posix_platform::SetFailureReason(reason);
    return false;
}

std::shared_ptr<Line> OpenLine(const posix_platform::PortRoute& route) {
    if (route.rule == posix_platform::PortRule::kPortsFile &&
        platform_shared::LooksLikeUrl(route.path)) {
        const platform_shared::NetworkAddressParse parse =
            platform_shared::ParseNetworkAddress(route.path);
        if (!parse.error.empty()) {
            Failed(parse.error);
            return nullptr;
        }
        return posix_platform::OpenNetworkLine(parse.address);
    }
    std::unique_ptr<posix_platform::ExclusiveTty> tty =
        posix_platform::ExclusiveTty::Open(route.path);
    if (!tty) {
        return nullptr;
    }
    return std::make_shared<posix_platform::SerialLine>(std::move(tty), route.path);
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
    const std::shared_ptr<Line> line = Handles().Line(handle);
    if (!Handles().Remove(handle)) {
        return Failed("handle " + std::to_string(handle) + " is not open");
    }
    return line == nullptr || line->Close();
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
    std::shared_ptr<Line> line = OpenLine(*route);
    return line ? Handles().Add(platform_shared::Opened(std::move(line), portName))
                : kInvalidHandle;
}

bool SetQueueSizes(Handle port, std::uint32_t inputBytes, std::uint32_t outputBytes) {
    const auto line = LineOf(port);
    return line && line->SetQueueSizes(inputBytes, outputBytes);
}

bool GetLineSettings(Handle port, LineSettings* settings) {
    const auto line = LineOf(port);
    return line && settings != nullptr && line->GetLineSettings(*settings);
}

bool SetLineSettings(Handle port, const LineSettings* settings) {
    const auto line = LineOf(port);
    return line && settings != nullptr && line->SetLineSettings(*settings);
}

bool SetPortTimeouts(Handle port, const PortTimeouts* timeouts) {
    const auto line = LineOf(port);
    return line && timeouts != nullptr && line->SetTimeouts(*timeouts);
}

bool SetEventMask(Handle port, std::uint32_t mask) {
    const auto line = LineOf(port);
    return line && line->SetEventMask(mask);
}

bool PurgePort(Handle port, std::uint32_t flags) {
    const auto line = LineOf(port);
    return line && line->Purge(flags);
}

bool ClearLineErrors(Handle port, std::uint32_t* errors, QueueStatus* status) {
    const auto line = LineOf(port);
    return line && errors != nullptr && status != nullptr && line->ClearErrors(*errors, *status);
}

bool ReadPort(Handle port, void* buffer, std::uint32_t length, std::uint32_t* bytesRead) {
    const auto line = LineOf(port);
    if (!line || bytesRead == nullptr || (buffer == nullptr && length != 0)) {
        return false;
    }
    const TransferOutcome outcome = line->Read(static_cast<std::uint8_t*>(buffer), length, nullptr);
    platform_shared::NoteLoss(*line, outcome);
    *bytesRead = outcome.count;
    return outcome.ok;
}

bool WritePort(Handle port, const void* data, std::uint32_t length, std::uint32_t* bytesWritten) {
    const auto line = LineOf(port);
    if (!line || bytesWritten == nullptr || (data == nullptr && length != 0)) {
        return false;
    }
    const TransferOutcome outcome = line->Write(static_cast<const std::uint8_t*>(data), length);
    platform_shared::NoteLoss(*line, outcome);
    *bytesWritten = outcome.count;
    return outcome.ok;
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
