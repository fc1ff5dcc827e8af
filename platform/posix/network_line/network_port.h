#pragma once

#include "platform/posix/locks/named_lock.h"
#include "platform/serial_types.h"
#include "platform/shared/network_address.h"
#include "platform/shared/network_session.h"

#include <memory>
#include <mutex>

namespace posix_platform {

// An open port that is a line on a serial device server: the session over a TCP connection.
// Closing it closes the connection, which the server takes as the line's hang-up. There is no
// device, so no UUCP lock file: the named lock of the port name keeps this host's programs
// from opening at once, and a second named lock, of the server's line, held while the port is
// open, keeps them from sharing it.
class NetworkPort {
  public:
    // Connects and negotiates; null on failure, with the reason set.
    static std::shared_ptr<NetworkPort> Open(const platform_shared::NetworkAddress& address);

    NetworkPort(std::unique_ptr<NamedLock> lineLock,
                std::unique_ptr<platform_shared::NetworkSession> session)
        : m_lineLock(std::move(lineLock)), m_session(std::move(session)) {}

    // Each call runs with the session to itself; false sets the failure reason.
    sys::LineSettings LineSettings() const;
    bool ApplyLineSettings(const sys::LineSettings& settings);
    void SetTimeouts(const sys::PortTimeouts& timeouts);
    bool Purge(std::uint32_t flags);
    std::uint32_t PendingInput() const;
    std::uint32_t Read(std::uint8_t* buffer, std::uint32_t length);
    platform_shared::NetworkWriteOutcome Write(const std::uint8_t* data, std::uint32_t length);
    // How the connection went away during reads and writes; empty while it stays.
    std::string LossReason() const;
    // Fixed at open, so read without the session's lock.
    const std::string& Url() const { return m_session->Address().url; }

  private:
    std::unique_ptr<NamedLock> m_lineLock;
    mutable std::mutex m_mutex;
    std::unique_ptr<platform_shared::NetworkSession> m_session;
};

} // namespace posix_platform
