#pragma once

#include "platform/shared/network_address.h"
#include "platform/win32/common/unique_handle.h"

#include <optional>
#include <string>

namespace win32_platform {

// The server's line, held while a network port is open, so that two COM names (or two
// programs) on this host never share it. A named semaphore of one, not a mutex: a mutex is its
// thread's, and the dialog may close a port on another thread than the one that opened it. The
// system ends the object with its last handle, so a killed holder leaves nothing behind.
class LineLock {
  public:
    // Takes the lock of the server reached (its canonical endpoint, whatever spelling of it
    // `address` gave) at once, or none with `failure` saying why.
    static std::optional<LineLock> Take(const platform_shared::NetworkAddress& address,
                                        const std::string& reached, std::string& failure);
    ~LineLock();
    LineLock(LineLock&& other) noexcept = default;
    LineLock& operator=(LineLock&&) = delete;
    LineLock(const LineLock&) = delete;
    LineLock& operator=(const LineLock&) = delete;

  private:
    explicit LineLock(UniqueHandle semaphore) : m_semaphore(std::move(semaphore)) {}
    UniqueHandle m_semaphore;
};

} // namespace win32_platform
