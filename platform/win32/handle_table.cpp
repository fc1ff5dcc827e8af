#include "platform/win32/handle_table.h"

#include <cstdint>
#include <map>
#include <mutex>

namespace win32_platform {
namespace {

struct Entries {
    std::mutex guard;
    std::map<HANDLE, HandleEntry> byHandle;
};

Entries& TheEntries() {
    static Entries entries;
    return entries;
}

} // namespace

void AddHandle(HANDLE handle, HandleEntry entry) {
    Entries& entries = TheEntries();
    const std::lock_guard<std::mutex> hold(entries.guard);
    entries.byHandle[handle] = std::move(entry);
}

void RemoveHandle(HANDLE handle) {
    Entries& entries = TheEntries();
    const std::lock_guard<std::mutex> hold(entries.guard);
    entries.byHandle.erase(handle);
}

std::optional<HandleEntry> EntryOf(HANDLE handle) {
    Entries& entries = TheEntries();
    const std::lock_guard<std::mutex> hold(entries.guard);
    const auto found = entries.byHandle.find(handle);
    if (found == entries.byHandle.end()) {
        return std::nullopt;
    }
    return found->second;
}

std::string NameOfHandle(HANDLE handle) {
    const std::optional<HandleEntry> entry = EntryOf(handle);
    return entry ? entry->name
                 : "handle " + std::to_string(reinterpret_cast<std::uintptr_t>(handle));
}

} // namespace win32_platform
