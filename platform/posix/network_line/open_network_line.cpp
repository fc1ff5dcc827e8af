#include "platform/posix/network_line/open_network_line.h"

#include "platform/posix/common/failure_reason.h"
#include "platform/posix/locks/named_lock.h"
#include "platform/posix/network_line/socket_transport.h"
#include "platform/shared/network_line.h"

namespace posix_platform {

namespace {

// The lock of the server reached, not of the name that led there: every spelling of one server
// (127.1, localhost, [::ffff:127.0.0.1]) takes one lock.
std::unique_ptr<NamedLock> LineLock(const platform_shared::NetworkAddress& address,
                                    const std::string& reached) {
    std::unique_ptr<NamedLock> lock =
        NamedLock::Open(platform_shared::NetworkLockName(reached).c_str());
    if (lock && lock->Wait(0) != NamedLock::WaitResult::kOwned) {
        SetFailureReason("cannot open " + address.url +
                         ": another program on this host has it open (the lock " + lock->Path() +
                         " of " + reached + " is held)");
        return nullptr;
    }
    return lock;
}

} // namespace

std::shared_ptr<platform_shared::Line>
OpenNetworkLine(const platform_shared::NetworkAddress& address) {
    const platform_shared::Deadline openUntil =
        platform_shared::Deadline::AfterMs(platform_shared::kOpenLimitMs);
    std::unique_ptr<SocketTransport> transport = ConnectTransport(address, openUntil);
    if (!transport) {
        return nullptr;
    }
    std::unique_ptr<NamedLock> lineLock = LineLock(address, transport->ReachedEndpoint());
    if (!lineLock) {
        return nullptr;
    }
    auto session =
        std::make_unique<platform_shared::NetworkSession>(address, std::move(transport), openUntil);
    if (!session->Open()) {
        SetFailureReason("cannot open " + address.url + ": " + session->FailureReason());
        return nullptr;
    }
    return std::make_shared<platform_shared::NetworkLine>(std::move(lineLock), std::move(session));
}

} // namespace posix_platform
