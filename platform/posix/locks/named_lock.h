#pragma once

#include "platform/posix/common/unique_fd.h"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace posix_platform {

// A system-wide mutex: flock on a lock file named after the mutex. The kernel holds the lock,
// so an owner that dies leaves nothing locked. Lock files are never deleted: deleting one
// would let a waiter lock an unlinked file while a newcomer locks a fresh one.
class NamedLock {
  public:
    enum class WaitResult { kOwned, kTimedOut };

    // Opens (making it if needed) the lock file of a name, without locking it. None, with the
    // failure reason set, when the name does not fit in a file name, no lock folder can be
    // had, or the file is not one that only the lock folder's group can use.
    static std::unique_ptr<NamedLock> Open(const char16_t* name);

    NamedLock(UniqueFd file, std::string path) : m_file(std::move(file)), m_path(std::move(path)) {}

    // Owns the lock within `milliseconds` (0xFFFFFFFF: no limit), or gives up early on a
    // termination request. The owning thread may wait again; it then has to release as often.
    WaitResult Wait(std::uint32_t milliseconds);
    // False when the calling thread does not own the lock.
    bool Release();

    const std::string& Path() const { return m_path; }

  private:
    UniqueFd m_file;
    std::string m_path;
    std::mutex m_mutex;
    std::condition_variable m_released;
    std::thread::id m_owner; // the thread that owns or is acquiring the flock
    unsigned m_depth = 0;    // times the owner obtained it
};

} // namespace posix_platform
