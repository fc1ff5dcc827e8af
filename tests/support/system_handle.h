#pragma once

#include "platform/system.h"

// Owns a handle of the system layer for the length of a test: closed at scope end unless it
// is null or invalid, or closed before.
class SystemHandle {
  public:
    explicit SystemHandle(sys::Handle handle) : m_handle(handle) {}
    ~SystemHandle() { Close(); }
    SystemHandle(const SystemHandle&) = delete;
    SystemHandle& operator=(const SystemHandle&) = delete;

    sys::Handle Get() const { return m_handle; }
    void Close() {
        if (m_handle != sys::kNullHandle && m_handle != sys::kInvalidHandle) {
            sys::CloseHandle(m_handle);
        }
        m_handle = sys::kNullHandle;
    }

  private:
    sys::Handle m_handle;
};
