#pragma once

#include "platform/posix/common/unique_fd.h"
#include "platform/shared/network_address.h"
#include "platform/shared/network_session.h"

#include <memory>
#include <string>

namespace posix_platform {

// A TCP connection to a serial device server, non-blocking underneath, every wait against
// its deadline and the termination requests.
class SocketTransport : public platform_shared::NetworkTransport {
  public:
    SocketTransport(UniqueFd socket, std::string reached)
        : m_socket(std::move(socket)), m_reached(std::move(reached)) {}

    Result Send(const std::uint8_t* data, std::size_t length,
                const platform_shared::Deadline& until) override;
    Result Receive(std::uint8_t* buffer, std::size_t capacity,
                   const platform_shared::Deadline& until) override;
    std::string FailureText() const override { return m_failure; }
    std::string ReachedEndpoint() const override { return m_reached; }

  private:
    friend std::unique_ptr<SocketTransport>
    ConnectTransport(const platform_shared::NetworkAddress& address,
                     const platform_shared::Deadline& until);
    void AcknowledgeAtOnce();

    UniqueFd m_socket;
    std::string m_reached;
    std::string m_failure;
};

// Resolves and connects by `until` (the open's deadline), with TCP_NODELAY so that a command
// leaves in one segment at once. Null on failure, with the reason set
// ("cannot connect to 127.0.0.1:2217: Connection refused").
std::unique_ptr<SocketTransport> ConnectTransport(const platform_shared::NetworkAddress& address,
                                                  const platform_shared::Deadline& until);

} // namespace posix_platform
