#pragma once

#include <windows.h>

namespace win32_platform {

// Owns a kernel object handle (an event, a thread), closed on destruction. Null and
// INVALID_HANDLE_VALUE both mean none.
class UniqueHandle {
  public:
    UniqueHandle() = default;
    explicit UniqueHandle(HANDLE handle) : m_handle(handle) {}
    ~UniqueHandle();
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    UniqueHandle(UniqueHandle&& other) noexcept;
    UniqueHandle& operator=(UniqueHandle&& other) noexcept;

    HANDLE Get() const { return m_handle; }
    bool Valid() const { return m_handle != nullptr && m_handle != INVALID_HANDLE_VALUE; }

  private:
    HANDLE m_handle = nullptr;
};

} // namespace win32_platform
