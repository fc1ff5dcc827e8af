#include "platform/win32/network_line/open_network_line.h"

#include "platform/shared/network_line.h"
#include "platform/win32/common/failure_reason.h"
#include "platform/win32/network_line/line_lock.h"
#include "platform/win32/network_line/socket_transport.h"

namespace win32_platform {

// Connected first: the lock is the server reached, whatever spelling led there.
std::shared_ptr<platform_shared::Line> OpenNetworkLine(const PortRoute& route) {
    std::string failure;
    const platform_shared::Deadline openUntil =
        platform_shared::Deadline::AfterMs(platform_shared::kOpenLimitMs);
    std::unique_ptr<platform_shared::NetworkTransport> transport =
        ConnectTransport(*route.network, openUntil, failure);
    if (!transport) {
        SetFailureReason(failure);
        return nullptr;
    }
    std::optional<LineLock> lineLock =
        LineLock::Take(*route.network, transport->ReachedEndpoint(), failure);
    if (!lineLock) {
        SetFailureReason(failure);
        return nullptr;
    }
    auto session = std::make_unique<platform_shared::NetworkSession>(
        *route.network, std::move(transport), openUntil);
    if (!session->Open()) {
        SetFailureReason("cannot open " + route.device + ": " + session->FailureReason());
        return nullptr;
    }
    return std::make_shared<platform_shared::NetworkLine>(
        std::make_shared<LineLock>(std::move(*lineLock)), std::move(session));
}

} // namespace win32_platform
