#pragma once

#include "platform/shared/network_address.h"
#include "platform/shared/network_session.h"

#include <memory>
#include <string>

namespace win32_platform {

// A TCP connection to the server of `address`, by Winsock, started here on first use: the
// name resolved and one of its addresses connected by `until` (the open's deadline), with Nagle's
// delay off so that a command goes out as one segment. Every wait also ends on a termination
// request. Null on failure, with `failure` saying why ("cannot connect to HOST:PORT: ...").
std::unique_ptr<platform_shared::NetworkTransport>
ConnectTransport(const platform_shared::NetworkAddress& address,
                 const platform_shared::Deadline& until, std::string& failure);

} // namespace win32_platform
