#pragma once

#include "platform/shared/line.h"
#include "platform/system.h"
#include "platform/win32/common/unique_handle.h"

#include <windows.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace win32_platform {

// The handles this layer gave out and has not closed, so that an operation on the wrong kind
// of handle fails as it does on Linux rather than act on whatever object the value names. A
// line's handle is an event object of the table's own, unique among the process's handles; a
// mutex's is the system's. Safe to use from any thread; a line lives on while a call is using
// it even when another thread closes its handle meanwhile.
class HandleTable {
  public:
    static HandleTable& Instance();

    // kInvalidHandle, with the reason set, when the system has no event object to give.
    sys::Handle Add(std::shared_ptr<platform_shared::Line> line);
    // `name` ("lock \"COM2:\"") names it in the failure reasons.
    sys::Handle Add(HANDLE mutex, std::string name);
    // Null when the handle is not open or of the other kind.
    std::shared_ptr<platform_shared::Line> Line(sys::Handle handle) const;
    HANDLE Mutex(sys::Handle handle) const;
    // "\\.\COM2", "lock \"COM2:\"", "rfc2217://gw:2217", or "handle N" for one not open.
    std::string NameOf(sys::Handle handle) const;
    // False for a handle that is not in the table.
    bool Remove(sys::Handle handle);

  private:
    struct Entry {
        std::string name;
        std::shared_ptr<platform_shared::Line> line; // null for a mutex
        UniqueHandle identity;                       // a line's handle value
    };

    mutable std::mutex m_mutex;
    std::map<sys::Handle, Entry> m_entries;
};

} // namespace win32_platform
