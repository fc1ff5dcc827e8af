#include "platform/posix/network_line/open_network_line.h"

#include "platform/posix/failure_reason.h"
#include "platform/posix/locks/named_lock.h"
#include "platform/posix/network_line/socket_transport.h"
#include "platform/shared/network_line.h"

namespace posix_platform {

namespace {

std::unique_ptr<NamedLock> LineLock(const platform_shared::NetworkAddress& address) {
    std::unique_ptr<NamedLock> lock =
        NamedLock::Open(platform_shared::NetworkLockName(address).c_str());
    if (lock && lock->Wait(0) != NamedLock::WaitResult::kOwned) {
        SetFailureReason("cannot open " + address.url +
                         ": another program on this host has it open (the lock " + lock->Path() +
                         " is held)");
        return nullptr;
    }
    return lock;
}

} // namespace

std::shared_ptr<platform_shared::Line>
OpenNetworkLine(const platform_shared::NetworkAddress& address) {
    std::unique_ptr<NamedLock> lineLock = LineLock(address);
    if (!lineLock) {
        return nullptr;
    }
    std::unique_ptr<SocketTransport> transport = ConnectTransport(address);
    if (!transport) {
        return nullptr;
    }
    auto session = std::make_unique<platform_shared::NetworkSession>(address, std::move(transport));
    if (!session->Open()) {
        SetFailureReason("cannot open " + address.url + ": " + session->FailureReason());
        return nullptr;
    }
    return std::make_shared<platform_shared::NetworkLine>(std::move(lineLock), std::move(session));
}

} // namespace posix_platform
