#include "platform/win32/unique_handle.h"

#include <utility>

namespace win32_platform {

UniqueHandle::~UniqueHandle() {
    if (Valid()) {
        ::CloseHandle(m_handle);
    }
}

UniqueHandle::UniqueHandle(UniqueHandle&& other) noexcept
    : m_handle(std::exchange(other.m_handle, nullptr)) {}

UniqueHandle& UniqueHandle::operator=(UniqueHandle&& other) noexcept {
    if (this != &other) {
        UniqueHandle old(std::exchange(m_handle, std::exchange(other.m_handle, nullptr)));
    }
    return *this;
}

} // namespace win32_platform
