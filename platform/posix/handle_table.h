#pragma once

#include "platform/posix/locks/named_lock.h"
#include "platform/shared/line.h"
#include "platform/system.h"

#include <map>
#include <memory>
#include <mutex>
#include <variant>

namespace posix_platform {

// The process's handles of open ports (lines of any kind) and named mutexes. Safe to
// use from any thread. A handle value is never given out twice, and an object lives on while a call
// is using it even when another thread closes its handle meanwhile.
class HandleTable {
  public:
    static HandleTable& Instance();

    sys::Handle Add(std::shared_ptr<platform_shared::Line> line);
    sys::Handle Add(std::shared_ptr<NamedLock> lock);
    // Null when the handle is not open or of the other kind.
    std::shared_ptr<platform_shared::Line> Line(sys::Handle handle) const;
    std::shared_ptr<NamedLock> Lock(sys::Handle handle) const;
    // False for a handle that is not in the table.
    bool Remove(sys::Handle handle);

  private:
    using Entry = std::variant<std::shared_ptr<platform_shared::Line>, std::shared_ptr<NamedLock>>;

    sys::Handle Insert(Entry entry);
    template <typename T> std::shared_ptr<T> Find(sys::Handle handle) const;

    mutable std::mutex m_mutex;
    std::map<sys::Handle, Entry> m_entries;
    sys::Handle m_next = 1; // 0 and -1 mean no handle; 64 bits never run out
};

} // namespace posix_platform
