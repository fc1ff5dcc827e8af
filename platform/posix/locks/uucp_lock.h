#pragma once

#include <optional>
#include <string>

namespace posix_platform {

// A UUCP lock file "LCK..<device>" in the system lock directory, in the HDB format (the pid as
// ten characters right-aligned and a newline), named as minicom names it: /dev/pts/5 gives
// LCK..pts_5, /dev/ttyS1 LCK..ttyS1. Removed at scope end while it still carries our pid.
class UucpLock {
  public:
    // The lock for a device path; none when another live process holds it. A stale lock (its
    // process gone) is taken over. When the lock directory cannot be written, or a stale lock
    // is another user's that the sticky directory keeps us from removing, the lock is taken
    // without a file, as long as no live lock exists. A live lock file whose owner could
    // not have opened the device counts for nothing: it is left alone, noted once on standard
    // error, and the lock is taken without a file.
    static std::optional<UucpLock> Take(const std::string& devicePath);

    ~UucpLock();
    UucpLock(UucpLock&& other) noexcept;
    UucpLock& operator=(UucpLock&&) = delete;
    UucpLock(const UucpLock&) = delete;
    UucpLock& operator=(const UucpLock&) = delete;

    // The lock file's path, empty when the lock is held without a file.
    const std::string& Path() const { return m_path; }

  private:
    explicit UucpLock(std::string path) : m_path(std::move(path)) {}

    std::string m_path;
};

// The process whose live lock file claims a device: its pid, or 0 for a lock file still being
// written or unreadable; none when no live lock file of an owner who could open the device
// exists.
std::optional<long> LiveLockHolder(const std::string& devicePath);

// The lock file name for a device path, as minicom forms it.
std::string UucpLockNameOf(const std::string& devicePath);

} // namespace posix_platform
