#include "platform/posix/network_line/network_port.h"

#include "platform/posix/failure_reason.h"
#include "platform/posix/network_line/socket_transport.h"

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

std::shared_ptr<NetworkPort> NetworkPort::Open(const platform_shared::NetworkAddress& address) {
    const platform_shared::Deadline openUntil =
        platform_shared::Deadline::AfterMs(platform_shared::kOpenLimitMs);
    std::unique_ptr<SocketTransport> transport = SocketTransport::Connect(address, openUntil);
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
    return std::make_shared<NetworkPort>(std::move(lineLock), std::move(session));
}

sys::LineSettings NetworkPort::LineSettings() const {
    const std::lock_guard<std::mutex> guard(m_mutex);
    return m_session->LineSettings();
}

bool NetworkPort::ApplyLineSettings(const sys::LineSettings& settings) {
    const std::lock_guard<std::mutex> guard(m_mutex);
    if (!m_session->ApplyLineSettings(settings)) {
        SetFailureReason("cannot open " + Url() + ": " + m_session->FailureReason());
        return false;
    }
    return true;
}

void NetworkPort::SetTimeouts(const sys::PortTimeouts& timeouts) {
    const std::lock_guard<std::mutex> guard(m_mutex);
    m_session->SetTimeouts(timeouts);
}

bool NetworkPort::Purge(std::uint32_t flags) {
    const std::lock_guard<std::mutex> guard(m_mutex);
    if (!m_session->Purge(flags)) {
        SetFailureReason("cannot purge the port: " + m_session->FailureReason());
        return false;
    }
    return true;
}

std::uint32_t NetworkPort::PendingInput() const {
    const std::lock_guard<std::mutex> guard(m_mutex);
    return m_session->PendingInput();
}

std::string NetworkPort::LossReason() const {
    const std::lock_guard<std::mutex> guard(m_mutex);
    return m_session->LossReason();
}

std::uint32_t NetworkPort::Read(std::uint8_t* buffer, std::uint32_t length) {
    const std::lock_guard<std::mutex> guard(m_mutex);
    return m_session->Read(buffer, length);
}

platform_shared::NetworkWriteOutcome NetworkPort::Write(const std::uint8_t* data,
                                                        std::uint32_t length) {
    const std::lock_guard<std::mutex> guard(m_mutex);
    const platform_shared::NetworkWriteOutcome outcome = m_session->Write(data, length);
    if (!outcome.ok) {
        SetFailureReason(m_session->FailureReason());
    }
    return outcome;
}

} // namespace posix_platform
