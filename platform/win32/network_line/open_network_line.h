#pragma once

#include "platform/shared/line.h"
#include "platform/win32/discovery/port_routes.h"

#include <memory>

namespace win32_platform {

// Takes the server's line lock, connects to the network port a route leads to and negotiates
// it, as opening a local port opens the device. Null on failure, with the reason recorded.
std::shared_ptr<platform_shared::Line> OpenNetworkLine(const PortRoute& route);

} // namespace win32_platform
