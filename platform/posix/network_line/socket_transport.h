#pragma once

#include "platform/posix/unique_fd.h"
#include "platform/shared/network_address.h"
#include "platform/shared/network_session.h"

#include <memory>
#include <string>

namespace posix_platform {

// A TCP connection to a serial device server, non-blocking underneath, every wait against
// its deadline and the termination requests.
class SocketTransport : public platform_shared::NetworkTransport {
  public:
    explicit SocketTransport(UniqueFd socket) : m_socket(std::move(socket)) {}

    Result Send(const std::uint8_t* data, std::size_t length,
                platform_shared::Until until) override;
    Result Receive(std::uint8_t* buffer, std::size_t capacity,
                   platform_shared::Until until) override;
    std::string FailureText() const override { return m_failure; }

  private:
    friend std::unique_ptr<SocketTransport>
    ConnectTransport(const platform_shared::NetworkAddress& address);
    void AcknowledgeAtOnce();

    UniqueFd m_socket;
    std::string m_failure;
};

// Resolves and connects within platform_shared::kConnectTimeoutMs, with TCP_NODELAY so that a
// command leaves in one segment at once. Null on failure, with the reason set
// ("cannot connect to 127.0.0.1:2217: Connection refused").
std::unique_ptr<SocketTransport> ConnectTransport(const platform_shared::NetworkAddress& address);

} // namespace posix_platform
