#pragma once

#include "platform/system.h"
#include "platform/win32/discovery/port_routes.h"
#include "platform/win32/handle_table.h"

namespace win32_platform {

// Connects to the network port a route leads to and negotiates it, as opening a local port
// opens the device. kInvalidHandle on failure, with the reason recorded.
sys::Handle OpenNetworkPort(const PortRoute& route);

// The seam's port operations on a network port; a failure records its reason.
sys::LineSettings NetworkLineSettings(NetworkLine& line);
void SetNetworkTimeouts(NetworkLine& line, const sys::PortTimeouts& timeouts);
bool ApplyNetworkLineSettings(NetworkLine& line, const sys::LineSettings& settings);
bool PurgeNetworkPort(NetworkLine& line, std::uint32_t flags);
sys::QueueStatus NetworkQueueStatus(NetworkLine& line);
std::uint32_t ReadNetworkPort(NetworkLine& line, std::uint8_t* buffer, std::uint32_t length);
bool WriteNetworkPort(NetworkLine& line, const std::uint8_t* data, std::uint32_t length,
                      std::uint32_t* written);

} // namespace win32_platform
