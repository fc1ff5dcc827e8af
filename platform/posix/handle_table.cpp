#include "platform/posix/handle_table.h"

namespace posix_platform {

HandleTable& HandleTable::Instance() {
    static HandleTable table;
    return table;
}

sys::Handle HandleTable::Add(std::shared_ptr<platform_shared::Line> line) {
    return Insert(std::move(line));
}

sys::Handle HandleTable::Add(std::shared_ptr<NamedLock> lock) {
    return Insert(std::move(lock));
}

sys::Handle HandleTable::Insert(Entry entry) {
    const std::lock_guard<std::mutex> guard(m_mutex);
    const sys::Handle handle = m_next++;
    m_entries.emplace(handle, std::move(entry));
    return handle;
}

template <typename T> std::shared_ptr<T> HandleTable::Find(sys::Handle handle) const {
    const std::lock_guard<std::mutex> guard(m_mutex);
    const auto found = m_entries.find(handle);
    if (found == m_entries.end()) {
        return nullptr;
    }
    const auto* object = std::get_if<std::shared_ptr<T>>(&found->second);
    return object != nullptr ? *object : nullptr;
}

std::shared_ptr<platform_shared::Line> HandleTable::Line(sys::Handle handle) const {
    return Find<platform_shared::Line>(handle);
}

std::shared_ptr<NamedLock> HandleTable::Lock(sys::Handle handle) const {
    return Find<NamedLock>(handle);
}

bool HandleTable::Remove(sys::Handle handle) {
    Entry removed;
    {
        const std::lock_guard<std::mutex> guard(m_mutex);
        const auto found = m_entries.find(handle);
        if (found == m_entries.end()) {
            return false;
        }
        removed = std::move(found->second);
        m_entries.erase(found);
    }
    // The object goes, closing its descriptor, outside the table's lock.
    return true;
}

} // namespace posix_platform
