#pragma once

#include "platform/shared/line.h"
#include "platform/shared/network_address.h"

#include <memory>

namespace posix_platform {

// Takes the server's line lock, connects and negotiates, as opening a local port opens the
// device. Null on failure, with the reason set.
std::shared_ptr<platform_shared::Line>
OpenNetworkLine(const platform_shared::NetworkAddress& address);

} // namespace posix_platform
