#pragma once

#include "platform/posix/common/unique_fd.h"

#include <string>

struct ListenSocket {
    posix_platform::UniqueFd fd; // invalid on failure
    std::string address;         // as bound, "127.0.0.1:9977", "[::]:9977"
    std::string error;
};

// A listening TCP socket at "[HOST]:PORT": no host is every address (IPv6 and IPv4 where the
// system has both), a name or a literal one address, "[::1]:PORT" an IPv6 literal.
ListenSocket OpenListenSocket(const std::string& listenAddress);
