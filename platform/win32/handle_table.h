#pragma once

#include "platform/shared/network_session.h"
#include "platform/win32/network_line/line_lock.h"
#include "platform/win32/unique_handle.h"

#include <windows.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace win32_platform {

enum class HandleKind { kPort, kMutex, kNetworkPort };

// A port reached over the network: its session, one call at a time, and an event object of
// its own whose handle value is the port's, unique among the process's handles.
struct NetworkLine {
    NetworkLine(UniqueHandle handle, LineLock held, platform_shared::NetworkSession opened)
        : identity(std::move(handle)), lineLock(std::move(held)), session(std::move(opened)) {}
    UniqueHandle identity;
    LineLock lineLock;
    std::mutex guard;
    platform_shared::NetworkSession session;
};

// A port's line settings and time-outs as the open found them, put back at its close.
struct FoundLine {
    DCB dcb;
    COMMTIMEOUTS timeouts;
};

struct HandleEntry {
    HandleKind kind;
    std::string name; // "\\.\COM2", "lock COM2:", "rfc2217://gw:2217", for the failure reasons
    std::optional<FoundLine> found = std::nullopt;
    // The line of a NetworkPort, kept alive by a call on it even when another thread closes it.
    std::shared_ptr<NetworkLine> network = nullptr;
};

// The handles this layer gave out and has not closed, so that an operation on the wrong kind
// of handle fails as it does on Linux rather than act on whatever object the value names.
// Safe to use from any thread.
void AddHandle(HANDLE handle, HandleEntry entry);
void RemoveHandle(HANDLE handle);
std::optional<HandleEntry> EntryOf(HANDLE handle);
std::string NameOfHandle(HANDLE handle);

} // namespace win32_platform
