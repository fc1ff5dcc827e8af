#include "platform/win32/handle_table.h"

#include "platform/win32/common/failure_reason.h"

namespace win32_platform {

HandleTable& HandleTable::Instance() {
    static HandleTable table;
    return table;
}

sys::Handle HandleTable::Add(std::shared_ptr<platform_shared::Line> line) {
    UniqueHandle identity(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!identity.Valid()) {
        SetSystemFailureReason("cannot open " + line->Name());
        return sys::kInvalidHandle;
    }
    const auto handle = reinterpret_cast<sys::Handle>(identity.Get());
    std::string name = line->Name();
    const std::lock_guard<std::mutex> guard(m_mutex);
    m_entries[handle] = Entry{std::move(name), std::move(line), std::move(identity)};
    return handle;
}

sys::Handle HandleTable::Add(HANDLE mutex, std::string name) {
    const auto handle = reinterpret_cast<sys::Handle>(mutex);
    const std::lock_guard<std::mutex> guard(m_mutex);
    m_entries[handle] = Entry{std::move(name), nullptr, UniqueHandle()};
    return handle;
}

std::shared_ptr<platform_shared::Line> HandleTable::Line(sys::Handle handle) const {
    const std::lock_guard<std::mutex> guard(m_mutex);
    const auto found = m_entries.find(handle);
    return found != m_entries.end() ? found->second.line : nullptr;
}

HANDLE HandleTable::Mutex(sys::Handle handle) const {
    const std::lock_guard<std::mutex> guard(m_mutex);
    const auto found = m_entries.find(handle);
    return found != m_entries.end() && !found->second.line ? reinterpret_cast<HANDLE>(handle)
                                                           : nullptr;
}

std::string HandleTable::NameOf(sys::Handle handle) const {
    const std::lock_guard<std::mutex> guard(m_mutex);
    const auto found = m_entries.find(handle);
    return found != m_entries.end()
               ? found->second.name
               : "handle " + std::to_string(static_cast<std::uintptr_t>(handle));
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
    // Its identity goes, and with the last call on it the line, outside the table's lock.
    return true;
}

} // namespace win32_platform
