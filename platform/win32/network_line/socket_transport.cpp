// Winsock's headers go before anything that includes windows.h, winsock2.h first of them.
#include <winsock2.h>

#include <mstcpip.h>
#include <ws2tcpip.h>

#include "platform/win32/network_line/socket_transport.h"

#include "platform/shared/socket_peer.h"
#include "platform/win32/common/failure_reason.h"
#include "platform/win32/common/termination.h"
#include "platform/win32/common/unique_handle.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <memory>
#include <thread>
#include <utility>

namespace win32_platform {
namespace {

using platform_shared::Deadline;
using platform_shared::NetworkTransport;
using Status = NetworkTransport::Status;

// A socket, closed on destruction.
struct SocketTraits {
    using Value = SOCKET;
    static SOCKET None() { return INVALID_SOCKET; }
    static bool Valid(SOCKET socket) { return socket != INVALID_SOCKET; }
    static void Close(SOCKET socket) { ::closesocket(socket); }
};
using UniqueSocket = UniqueObject<SocketTraits>;

struct AddrinfoDeleter {
    void operator()(addrinfo* list) const { ::freeaddrinfo(list); }
};
using Addresses = std::unique_ptr<addrinfo, AddrinfoDeleter>;

// Winsock 2.2, which getaddrinfo and the socket options here need. Winsock counts starts, so
// the dialog's own start beside this one does no harm; both end with the process.
int StartSockets() {
    static const int kStarted = [] {
        WSADATA data{};
        return ::WSAStartup(MAKEWORD(2, 2), &data);
    }();
    return kStarted;
}

DWORD WaitMs(const Deadline& until) {
    const int ms = until.WaitMs();
    return ms < 0 ? INFINITE : static_cast<DWORD>(ms);
}

bool TerminationRequested() {
    return ::WaitForSingleObject(TerminationEvent(), 0) != WAIT_TIMEOUT;
}

// Waits for the socket's event, a termination request or `until`; the request wins. A deadline
// further off than one system wait can reach is waited for in turns.
Status AwaitEvent(HANDLE event, const Deadline& until) {
    const HANDLE objects[] = {TerminationEvent(), event};
    for (;;) {
        switch (::WaitForMultipleObjects(2, objects, FALSE, WaitMs(until))) {
        case WAIT_OBJECT_0 + 1:
            return Status::kOk;
        case WAIT_TIMEOUT:
            if (until.Passed()) {
                return Status::kTimedOut;
            }
            break;
        default:
            return Status::kTerminated;
        }
    }
}

// The resolver cannot be given a time-out, so it runs on a thread of its own that is left to
// finish alone when the connect time-out comes first; the result it shares outlives it.
struct Resolution {
    UniqueHandle done{::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    int error = 0;
    Addresses addresses;
};

std::shared_ptr<Resolution> Resolve(const platform_shared::NetworkAddress& address) {
    auto resolution = std::make_shared<Resolution>();
    if (!resolution->done.Valid()) {
        resolution->error = static_cast<int>(::GetLastError());
        return resolution;
    }
    std::thread([resolution, host = address.host, port = std::to_string(address.port)] {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_protocol = IPPROTO_TCP;
        addrinfo* list = nullptr;
        resolution->error = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &list);
        resolution->addresses.reset(list);
        ::SetEvent(resolution->done.Get());
    }).detach();
    return resolution;
}

class SocketTransport final : public NetworkTransport {
  public:
    SocketTransport(UniqueSocket socket, UniqueHandle event, std::string reached)
        : m_socket(std::move(socket)), m_event(std::move(event)), m_reached(std::move(reached)) {}

    Result Send(const std::uint8_t* data, std::size_t length, const Deadline& until) override {
        std::size_t sent = 0;
        while (sent < length) {
            if (TerminationRequested()) {
                return {Status::kTerminated, sent};
            }
            const int piece = static_cast<int>(std::min<std::size_t>(length - sent, INT_MAX));
            const int done =
                ::send(m_socket.Get(), reinterpret_cast<const char*>(data + sent), piece, 0);
            if (done > 0) {
                sent += static_cast<std::size_t>(done);
                continue;
            }
            const Status status = AfterRefusal(FD_WRITE, until);
            if (status != Status::kOk) {
                return {status, sent};
            }
        }
        return {Status::kOk, sent};
    }

    Result Receive(std::uint8_t* buffer, std::size_t capacity, const Deadline& until) override {
        for (;;) {
            if (TerminationRequested()) {
                return {Status::kTerminated, 0};
            }
            const int room = static_cast<int>(std::min<std::size_t>(capacity, INT_MAX));
            const int got = ::recv(m_socket.Get(), reinterpret_cast<char*>(buffer), room, 0);
            if (got > 0) {
                return {Status::kOk, static_cast<std::size_t>(got)};
            }
            if (got == 0) {
                m_error = WSAEDISCON;
                return {Status::kClosed, 0};
            }
            const Status status = AfterRefusal(FD_READ, until);
            if (status != Status::kOk) {
                return {status, 0};
            }
        }
    }

    std::string FailureText() const override { return ErrorText(m_error); }
    std::string ReachedEndpoint() const override { return m_reached; }

  private:
    // After a send or recv that did not go through: a failure ends the stream (a reset, as a
    // server that closes with our bytes unread sends, is a hang-up all the same); "would block"
    // waits for the network event that lets the call be tried again. Reading the recorded
    // events resets the event object first, so that an event which came between the call and
    // the reset is seen and none is waited for twice.
    Status AfterRefusal(long wanted, const Deadline& until) {
        const int error = ::WSAGetLastError();
        if (error != WSAEWOULDBLOCK) {
            m_error = error;
            return error == WSAECONNRESET || error == WSAECONNABORTED ? Status::kClosed
                                                                      : Status::kFailed;
        }
        WSANETWORKEVENTS recorded{};
        if (::WSAEnumNetworkEvents(m_socket.Get(), m_event.Get(), &recorded) != 0) {
            m_error = ::WSAGetLastError();
            return Status::kFailed;
        }
        if ((recorded.lNetworkEvents & (wanted | FD_CLOSE)) != 0) {
            return Status::kOk;
        }
        return AwaitEvent(m_event.Get(), until);
    }

    UniqueSocket m_socket;
    UniqueHandle m_event;
    std::string m_reached;
    int m_error = 0;
};

// The far end Winsock connected, in the one text of each address; empty when it is gone.
std::string ReachedEndpoint(SOCKET socket) {
    sockaddr_storage storage{};
    int length = sizeof storage;
    if (::getpeername(socket, reinterpret_cast<sockaddr*>(&storage), &length) != 0) {
        return {};
    }
    const platform_shared::PeerAddress peer =
        platform_shared::PeerAddressOf<sockaddr_in, sockaddr_in6>(storage, AF_INET, AF_INET6);
    return peer.length == 0 ? std::string() : platform_shared::CanonicalEndpoint(peer);
}

// One attempt on one address: 0 once connected, else the error.
int ConnectOnce(const addrinfo& candidate, const Deadline& until, UniqueSocket& connected,
                UniqueHandle& event, std::string& reached) {
    UniqueSocket socket(::WSASocketW(candidate.ai_family, candidate.ai_socktype,
                                     candidate.ai_protocol, nullptr, 0, WSA_FLAG_OVERLAPPED));
    UniqueHandle ready(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!socket.Valid() || !ready.Valid()) {
        return ::WSAGetLastError();
    }
    // Event selection makes the socket non-blocking; it stays selected for the stream.
    if (::WSAEventSelect(socket.Get(), ready.Get(), FD_CONNECT | FD_READ | FD_WRITE | FD_CLOSE) !=
        0) {
        return ::WSAGetLastError();
    }
    if (::connect(socket.Get(), candidate.ai_addr, static_cast<int>(candidate.ai_addrlen)) != 0 &&
        ::WSAGetLastError() != WSAEWOULDBLOCK) {
        return ::WSAGetLastError();
    }
    WSANETWORKEVENTS recorded{};
    for (;;) {
        if (::WSAEnumNetworkEvents(socket.Get(), ready.Get(), &recorded) != 0) {
            return ::WSAGetLastError();
        }
        if ((recorded.lNetworkEvents & FD_CONNECT) != 0) {
            break;
        }
        const Status status = AwaitEvent(ready.Get(), until);
        if (status == Status::kTimedOut) {
            return WSAETIMEDOUT;
        }
        if (status == Status::kTerminated) {
            return WSAEINTR;
        }
    }
    if (recorded.iErrorCode[FD_CONNECT_BIT] != 0) {
        return recorded.iErrorCode[FD_CONNECT_BIT];
    }
    reached = ReachedEndpoint(socket.Get());
    if (reached.empty()) {
        return ::WSAGetLastError();
    }
    const BOOL noDelay = TRUE;
    ::setsockopt(socket.Get(), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay),
                 sizeof(noDelay));
    // A server that leaves Nagle's algorithm on holds its next small segment (an
    // acknowledgement, a reply's tail) until we acknowledge the last one, which Windows delays
    // up to 200 ms, past a read's interval limit: every segment is acknowledged at once instead.
    // Best effort: Windows 8 and later know the request; Wine refuses it (WSAEOPNOTSUPP).
    DWORD everySegment = 1;
    DWORD returned = 0;
    ::WSAIoctl(socket.Get(), SIO_TCP_SET_ACK_FREQUENCY, &everySegment, sizeof(everySegment),
               nullptr, 0, &returned, nullptr, nullptr);
    connected = std::move(socket);
    event = std::move(ready);
    return 0;
}

// Why no address connected; our own two limits in the words they have on Linux.
std::string ConnectFailure(int error) {
    if (error == WSAETIMEDOUT) {
        return "no answer within " + std::to_string(platform_shared::kOpenLimitMs) + " ms";
    }
    if (error == WSAEINTR) {
        return "interrupted by a termination request";
    }
    return ErrorText(static_cast<unsigned long>(error));
}

} // namespace

std::unique_ptr<NetworkTransport> ConnectTransport(const platform_shared::NetworkAddress& address,
                                                   const Deadline& until, std::string& failure) {
    const std::string what = "cannot connect to " + platform_shared::EndpointText(address);
    if (const int error = StartSockets()) {
        failure = what + ": " + ErrorText(static_cast<unsigned long>(error));
        return nullptr;
    }
    const std::shared_ptr<Resolution> resolution = Resolve(address);
    if (!resolution->done.Valid()) {
        failure = what + ": " + ErrorText(static_cast<unsigned long>(resolution->error));
        return nullptr;
    }
    switch (AwaitEvent(resolution->done.Get(), until)) {
    case Status::kOk:
        break;
    case Status::kTimedOut:
        failure = what + ": the name did not resolve within " +
                  std::to_string(platform_shared::kOpenLimitMs) + " ms";
        return nullptr;
    default:
        failure = what + ": interrupted by a termination request";
        return nullptr;
    }
    if (resolution->error != 0) {
        failure = what + ": " + ErrorText(static_cast<unsigned long>(resolution->error));
        return nullptr;
    }
    int error = WSAHOST_NOT_FOUND;
    for (const addrinfo* candidate = resolution->addresses.get(); candidate != nullptr;
         candidate = candidate->ai_next) {
        UniqueSocket socket;
        UniqueHandle event;
        std::string reached;
        error = ConnectOnce(*candidate, until, socket, event, reached);
        if (error == 0) {
            return std::make_unique<SocketTransport>(std::move(socket), std::move(event),
                                                     std::move(reached));
        }
        if (error == WSAETIMEDOUT || error == WSAEINTR) {
            break;
        }
    }
    failure = what + ": " + ConnectFailure(error);
    return nullptr;
}

} // namespace win32_platform
