#pragma once

#include <windows.h>

#include <optional>
#include <string>

namespace win32_platform {

enum class HandleKind { kPort, kMutex };

// A port's line settings and time-outs as the open found them, put back at its close.
struct FoundLine {
    DCB dcb;
    COMMTIMEOUTS timeouts;
};

struct HandleEntry {
    HandleKind kind;
    std::string name; // "\\.\COM2", "lock COM2:", for the failure reasons
    std::optional<FoundLine> found = std::nullopt;
};

// The handles this layer gave out and has not closed, so that an operation on the wrong kind
// of handle fails as it does on Linux rather than act on whatever object the value names.
// Safe to use from any thread.
void AddHandle(HANDLE handle, HandleEntry entry);
void RemoveHandle(HANDLE handle);
std::optional<HandleEntry> EntryOf(HANDLE handle);
std::string NameOfHandle(HANDLE handle);

} // namespace win32_platform
