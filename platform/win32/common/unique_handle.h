#pragma once

#include <windows.h>

#include <utility>

namespace win32_platform {

// Owns one system object of a kind that `Traits` describes (its value type, the value that
// means none, how it closes), closed on destruction.
template <typename Traits> class UniqueObject {
  public:
    using Value = typename Traits::Value;

    UniqueObject() = default;
    explicit UniqueObject(Value value) : m_value(value) {}
    ~UniqueObject() {
        if (Valid()) {
            Traits::Close(m_value);
        }
    }
    UniqueObject(const UniqueObject&) = delete;
    UniqueObject& operator=(const UniqueObject&) = delete;
    UniqueObject(UniqueObject&& other) noexcept
        : m_value(std::exchange(other.m_value, Traits::None())) {}
    UniqueObject& operator=(UniqueObject&& other) noexcept {
        if (this != &other) {
            UniqueObject old(std::exchange(m_value, std::exchange(other.m_value, Traits::None())));
        }
        return *this;
    }

    Value Get() const { return m_value; }
    bool Valid() const { return Traits::Valid(m_value); }

  private:
    Value m_value = Traits::None();
};

// A kernel object handle (an event, a thread, a file). Null and INVALID_HANDLE_VALUE both
// mean none.
struct KernelHandleTraits {
    using Value = HANDLE;
    static HANDLE None() { return nullptr; }
    static bool Valid(HANDLE handle) { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }
    static void Close(HANDLE handle) { ::CloseHandle(handle); }
};
using UniqueHandle = UniqueObject<KernelHandleTraits>;

} // namespace win32_platform
