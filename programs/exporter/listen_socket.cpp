#include "listen_socket.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace {

constexpr int kBacklog = 1024;

struct HostPort {
    std::string host;
    std::string port;
    bool valid = false;
};

HostPort SplitHostPort(const std::string& address) {
    const std::size_t colon = address.rfind(':');
    if (colon == std::string::npos || colon + 1 == address.size()) {
        return {};
    }
    std::string host = address.substr(0, colon);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    } else if (host.find(':') != std::string::npos) {
        return {}; // an IPv6 literal needs its brackets
    }
    return {host, address.substr(colon + 1), true};
}

using AddressList = std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)>;

std::string BoundAddress(int fd) {
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length) != 0) {
        return "?";
    }
    char host[INET6_ADDRSTRLEN] = {};
    if (bound.ss_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&bound);
        ::inet_ntop(AF_INET6, &v6->sin6_addr, host, sizeof host);
        return "[" + std::string(host) + "]:" + std::to_string(ntohs(v6->sin6_port));
    }
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(&bound);
    ::inet_ntop(AF_INET, &v4->sin_addr, host, sizeof host);
    return std::string(host) + ":" + std::to_string(ntohs(v4->sin_port));
}

posix_platform::UniqueFd BoundSocket(const addrinfo& candidate, std::string& error) {
    posix_platform::UniqueFd fd(
        ::socket(candidate.ai_family, candidate.ai_socktype | SOCK_CLOEXEC, candidate.ai_protocol));
    if (!fd.Valid()) {
        error = std::string("socket: ") + std::strerror(errno);
        return fd;
    }
    const int on = 1;
    const int off = 0;
    ::setsockopt(fd.Get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (candidate.ai_family == AF_INET6) {
        ::setsockopt(fd.Get(), IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
    }
    if (::bind(fd.Get(), candidate.ai_addr, candidate.ai_addrlen) != 0 ||
        ::listen(fd.Get(), kBacklog) != 0) {
        error = std::string(std::strerror(errno));
        fd.Reset();
    }
    return fd;
}

} // namespace

ListenSocket OpenListenSocket(const std::string& listenAddress) {
    ListenSocket result;
    const HostPort split = SplitHostPort(listenAddress);
    if (!split.valid) {
        result.error = "listen address " + listenAddress + " is not [HOST]:PORT";
        return result;
    }
    addrinfo hints{};
    hints.ai_family = split.host.empty() ? AF_INET6 : AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    int status = ::getaddrinfo(split.host.empty() ? nullptr : split.host.c_str(),
                               split.port.c_str(), &hints, &found);
    if (status != 0 && split.host.empty()) { // a system without IPv6
        hints.ai_family = AF_INET;
        status = ::getaddrinfo(nullptr, split.port.c_str(), &hints, &found);
    }
    if (status != 0) {
        result.error = "cannot listen on " + listenAddress + ": " + ::gai_strerror(status);
        return result;
    }
    const AddressList list(found, &::freeaddrinfo);
    std::string error = "no address";
    for (const addrinfo* candidate = list.get(); candidate; candidate = candidate->ai_next) {
        result.fd = BoundSocket(*candidate, error);
        if (result.fd.Valid()) {
            result.address = BoundAddress(result.fd.Get());
            return result;
        }
    }
    result.error = "cannot listen on " + listenAddress + ": " + error;
    return result;
}
