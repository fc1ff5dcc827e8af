#include "platform/posix/network_line/socket_transport.h"

#include "platform/posix/common/descriptor_wait.h"
#include "platform/posix/common/failure_reason.h"
#include "platform/posix/common/termination.h"
#include "platform/shared/socket_peer.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace posix_platform {
namespace {

using platform_shared::Deadline;
using Status = platform_shared::NetworkTransport::Status;

// A name lookup that cannot be bounded itself is waited for in slices, so that a termination
// request ends the wait soon.
constexpr std::chrono::milliseconds kResolveSlice{50};

struct Resolution {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    int status = 0;
    addrinfo* addresses = nullptr;

    ~Resolution() {
        if (addresses != nullptr) {
            ::freeaddrinfo(addresses);
        }
    }
};

// getaddrinfo has no time-out of its own: it runs on a thread of its own, which is left to
// finish by itself when the wait ends first.
std::shared_ptr<Resolution> Resolve(const platform_shared::NetworkAddress& address,
                                    const Deadline& until) {
    auto resolution = std::make_shared<Resolution>();
    std::thread([resolution, host = address.host, port = std::to_string(address.port)] {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_flags = AI_ADDRCONFIG | AI_NUMERICSERV;
        addrinfo* found = nullptr;
        const int status = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
        const std::lock_guard<std::mutex> guard(resolution->mutex);
        resolution->status = status;
        resolution->addresses = found;
        resolution->finished = true;
        resolution->done.notify_all();
    }).detach();
    std::unique_lock<std::mutex> lock(resolution->mutex);
    while (!resolution->finished && !until.Passed() && TerminationRequest() == 0) {
        resolution->done.wait_for(lock, until.RemainingAtMost(kResolveSlice));
    }
    return resolution;
}

struct Attempt {
    UniqueFd socket;
    std::string failure;
    std::string reached;
};

// The far end the kernel connected, in the one text of each address; empty when it is gone.
std::string ReachedEndpoint(int fd) {
    sockaddr_storage storage{};
    socklen_t length = sizeof storage;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&storage), &length) != 0) {
        return {};
    }
    const platform_shared::PeerAddress peer =
        platform_shared::PeerAddressOf<sockaddr_in, sockaddr_in6>(storage, AF_INET, AF_INET6);
    return peer.length == 0 ? std::string() : platform_shared::CanonicalEndpoint(peer);
}

Attempt ConnectTo(const addrinfo& candidate, const Deadline& until) {
    Attempt attempt;
    attempt.socket =
        UniqueFd(::socket(candidate.ai_family, candidate.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                          candidate.ai_protocol));
    if (!attempt.socket.Valid()) {
        attempt.failure = ErrorText(errno);
        return attempt;
    }
    const int fd = attempt.socket.Get();
    if (::connect(fd, candidate.ai_addr, candidate.ai_addrlen) != 0 && errno != EINPROGRESS) {
        attempt.failure = ErrorText(errno);
        attempt.socket = UniqueFd();
        return attempt;
    }
    const Readiness readiness = WaitForDescriptor(fd, POLLOUT, until);
    int error = 0;
    socklen_t length = sizeof error;
    if (readiness == Readiness::kTerminated) {
        attempt.failure = "interrupted by a termination request";
    } else if (readiness == Readiness::kTimedOut) {
        attempt.failure =
            "no answer within " + std::to_string(platform_shared::kOpenLimitMs) + " ms";
    } else if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
        attempt.failure = ErrorText(error != 0 ? error : errno);
    } else if (attempt.reached = ReachedEndpoint(fd); attempt.reached.empty()) {
        attempt.failure = ErrorText(errno);
    }
    if (!attempt.failure.empty()) {
        attempt.socket = UniqueFd();
    }
    return attempt;
}

} // namespace

std::unique_ptr<SocketTransport> ConnectTransport(const platform_shared::NetworkAddress& address,
                                                  const Deadline& until) {
    const std::string prefix = "cannot connect to " + platform_shared::EndpointText(address) + ": ";
    const std::shared_ptr<Resolution> resolution = Resolve(address, until);
    const std::lock_guard<std::mutex> guard(resolution->mutex);
    if (!resolution->finished) {
        SetFailureReason(prefix +
                         (TerminationRequest() != 0
                              ? std::string("interrupted by a termination request")
                              : "the name did not resolve within " +
                                    std::to_string(platform_shared::kOpenLimitMs) + " ms"));
        return nullptr;
    }
    if (resolution->status != 0) {
        SetFailureReason(prefix + ::gai_strerror(resolution->status));
        return nullptr;
    }
    std::string failure = "no address";
    for (const addrinfo* candidate = resolution->addresses; candidate != nullptr;
         candidate = candidate->ai_next) {
        Attempt attempt = ConnectTo(*candidate, until);
        if (attempt.socket.Valid()) {
            const int on = 1;
            ::setsockopt(attempt.socket.Get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            auto transport = std::make_unique<SocketTransport>(std::move(attempt.socket),
                                                               std::move(attempt.reached));
            transport->AcknowledgeAtOnce();
            return transport;
        }
        failure = attempt.failure;
        if (until.Passed() || TerminationRequest() != 0) {
            break;
        }
    }
    SetFailureReason(prefix + failure);
    return nullptr;
}

// A server that leaves Nagle's algorithm on holds its next small segment (an acknowledgement,
// a reply's tail) until we acknowledge the last one, and delayed acknowledgements would make
// that wait up to 40 ms. The kernel turns quick acknowledgement off again by itself, so it is
// asked for after every receive.
void SocketTransport::AcknowledgeAtOnce() {
    const int on = 1;
    ::setsockopt(m_socket.Get(), IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
}

platform_shared::NetworkTransport::Result
SocketTransport::Send(const std::uint8_t* data, std::size_t length, const Deadline& until) {
    std::size_t count = 0;
    while (count < length) {
        if (TerminationRequest() != 0) {
            return {Status::kTerminated, count};
        }
        const ssize_t sent = ::send(m_socket.Get(), data + count, length - count, MSG_NOSIGNAL);
        if (sent > 0) {
            count += static_cast<std::size_t>(sent);
            continue;
        }
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            m_failure = ErrorText(errno);
            return {errno == EPIPE || errno == ECONNRESET ? Status::kClosed : Status::kFailed,
                    count};
        }
        // A hang-up counts as ready: the next send tells what it was.
        const Readiness readiness = WaitForDescriptor(m_socket.Get(), POLLOUT, until);
        if (readiness == Readiness::kTimedOut || readiness == Readiness::kTerminated) {
            return {readiness == Readiness::kTimedOut ? Status::kTimedOut : Status::kTerminated,
                    count};
        }
    }
    return {Status::kOk, count};
}

platform_shared::NetworkTransport::Result
SocketTransport::Receive(std::uint8_t* buffer, std::size_t capacity, const Deadline& until) {
    for (;;) {
        if (TerminationRequest() != 0) {
            return {Status::kTerminated, 0};
        }
        const ssize_t got = ::recv(m_socket.Get(), buffer, capacity, 0);
        if (got > 0) {
            AcknowledgeAtOnce();
            return {Status::kOk, static_cast<std::size_t>(got)};
        }
        if (got == 0) {
            m_failure = "the server closed the connection";
            return {Status::kClosed, 0};
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            m_failure = ErrorText(errno);
            // A server that closes with our bytes unread resets: for us it hung up all the same.
            return {errno == ECONNRESET ? Status::kClosed : Status::kFailed, 0};
        }
        if (until.Passed()) {
            return {Status::kTimedOut, 0};
        }
        const Readiness readiness = WaitForDescriptor(m_socket.Get(), POLLIN, until);
        if (readiness == Readiness::kTerminated) {
            return {Status::kTerminated, 0};
        }
        if (readiness == Readiness::kTimedOut) {
            return {Status::kTimedOut, 0};
        }
    }
}

} // namespace posix_platform
