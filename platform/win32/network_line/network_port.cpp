#include "platform/win32/network_line/network_port.h"

#include "platform/win32/failure_reason.h"
#include "platform/win32/network_line/socket_transport.h"

namespace win32_platform {
namespace {

using Hold = std::lock_guard<std::mutex>;

// A failure of the session: its reason names the server.
bool Failed(NetworkLine& line, const std::string& doing) {
    SetFailureReason(doing + line.session.FailureReason());
    return false;
}

// A server that hangs up or resets is the network line's hang-up.
void NoteLoss(const NetworkLine& line) {
    if (const std::string& reason = line.session.LossReason(); !reason.empty()) {
        SetLineLoss(line.session.Address().url, reason);
    }
}

} // namespace

sys::Handle OpenNetworkPort(const PortRoute& route) {
    std::string failure;
    const platform_shared::Deadline openUntil =
        platform_shared::Deadline::AfterMs(platform_shared::kOpenLimitMs);
    std::unique_ptr<platform_shared::NetworkTransport> transport =
        ConnectTransport(*route.network, openUntil, failure);
    if (!transport) {
        SetFailureReason(failure);
        return sys::kInvalidHandle;
    }
    std::optional<LineLock> lineLock =
        LineLock::Take(*route.network, transport->ReachedEndpoint(), failure);
    if (!lineLock) {
        SetFailureReason(failure);
        return sys::kInvalidHandle;
    }
    platform_shared::NetworkSession session(*route.network, std::move(transport), openUntil);
    if (!session.Open()) {
        SetFailureReason("cannot open " + route.device + ": " + session.FailureReason());
        return sys::kInvalidHandle;
    }
    UniqueHandle identity(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!identity.Valid()) {
        SetSystemFailureReason("cannot open " + route.device);
        return sys::kInvalidHandle;
    }
    const HANDLE handle = identity.Get();
    auto line = std::make_shared<NetworkLine>(std::move(identity), std::move(*lineLock),
                                              std::move(session));
    AddHandle(handle, {HandleKind::kNetworkPort, route.device, std::nullopt, std::move(line)});
    ClearLineLoss();
    return reinterpret_cast<sys::Handle>(handle);
}

sys::LineSettings NetworkLineSettings(NetworkLine& line) {
    const Hold hold(line.guard);
    return line.session.LineSettings();
}

void SetNetworkTimeouts(NetworkLine& line, const sys::PortTimeouts& timeouts) {
    const Hold hold(line.guard);
    line.session.SetTimeouts(timeouts);
}

bool ApplyNetworkLineSettings(NetworkLine& line, const sys::LineSettings& settings) {
    const Hold hold(line.guard);
    return line.session.ApplyLineSettings(settings) ||
           Failed(line, "cannot open " + line.session.Address().url + ": ");
}

bool PurgeNetworkPort(NetworkLine& line, std::uint32_t flags) {
    const Hold hold(line.guard);
    return line.session.Purge(flags) || Failed(line, "cannot purge the port: ");
}

sys::QueueStatus NetworkQueueStatus(NetworkLine& line) {
    const Hold hold(line.guard);
    return {0, line.session.PendingInput(), 0};
}

std::uint32_t ReadNetworkPort(NetworkLine& line, std::uint8_t* buffer, std::uint32_t length) {
    const Hold hold(line.guard);
    const std::uint32_t count = line.session.Read(buffer, length);
    NoteLoss(line);
    return count;
}

bool WriteNetworkPort(NetworkLine& line, const std::uint8_t* data, std::uint32_t length,
                      std::uint32_t* written) {
    const Hold hold(line.guard);
    const platform_shared::NetworkWriteOutcome outcome = line.session.Write(data, length);
    *written = outcome.count;
    NoteLoss(line);
    return outcome.ok || Failed(line, "");
}

} // namespace win32_platform
