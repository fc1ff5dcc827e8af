#pragma once

#include "network_address.h"

#include <cstdint>
#include <cstring>

namespace platform_shared {

// The far end of a connection from the socket address the system filled in. Both systems spell
// sockaddr_in and sockaddr_in6 alike, so each passes its own types and family numbers; any
// other family gives an address of length 0.
template <typename In4, typename In6, typename Storage>
PeerAddress PeerAddressOf(const Storage& storage, int inet, int inet6) {
    PeerAddress peer;
    const auto portOf = [](const void* networkOrder) {
        std::uint8_t bytes[2];
        std::memcpy(bytes, networkOrder, 2);
        return static_cast<std::uint16_t>((bytes[0] << 8) | bytes[1]);
    };
    if (storage.ss_family == inet) {
        In4 v4;
        std::memcpy(&v4, &storage, sizeof v4);
        std::memcpy(peer.bytes.data(), &v4.sin_addr, 4);
        peer.length = 4;
        peer.port = portOf(&v4.sin_port);
    } else if (storage.ss_family == inet6) {
        In6 v6;
        std::memcpy(&v6, &storage, sizeof v6);
        std::memcpy(peer.bytes.data(), &v6.sin6_addr, 16);
        peer.length = 16;
        peer.scope = v6.sin6_scope_id;
        peer.port = portOf(&v6.sin6_port);
    }
    return peer;
}

} // namespace platform_shared
