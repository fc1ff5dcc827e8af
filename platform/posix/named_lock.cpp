#include "named_lock.h"

#include "deadline.h"
#include "lock_directory.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>

namespace linux_platform {
namespace {

constexpr std::uint32_t kNoTimeLimit = 0xFFFFFFFF;
constexpr char kFilePrefix[] = "mutex-";
// Four hex digits per UTF-16 unit; with the prefix this stays below NAME_MAX (255).
constexpr std::size_t kLongestName = 60;
constexpr mode_t kLockFileMode = 0644;
// flock has no timed form: non-blocking attempts with pauses that grow to this.
constexpr auto kLongestPause = std::chrono::milliseconds(8);

// Hex of every UTF-16 unit: whatever the name holds ('/', "..", any unit), the file name is
// made of [0-9a-f] only.
std::string FileNameOf(const char16_t* name) {
    static const char kHex[] = "0123456789abcdef";
    std::string fileName = kFilePrefix;
    for (std::size_t i = 0; name[i] != 0; ++i) {
        if (i == kLongestName) {
            return std::string();
        }
        for (int shift = 12; shift >= 0; shift -= 4) {
            fileName.push_back(kHex[(name[i] >> shift) & 0xF]);
        }
    }
    return fileName;
}

// Never follows a planted link, never truncates, never blocks on a planted FIFO; read access
// is enough for flock, so a file that another user made serves as well.
UniqueFd OpenLockFile(int directory, const std::string& fileName) {
    constexpr int kOpenFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    UniqueFd file(::openat(directory, fileName.c_str(), kOpenFlags));
    if (!file.Valid() && errno == ENOENT) {
        file = UniqueFd(
            ::openat(directory, fileName.c_str(), kOpenFlags | O_CREAT | O_EXCL, kLockFileMode));
        if (file.Valid()) {
            ::fchmod(file.Get(), kLockFileMode);
        } else if (errno == EEXIST) {
            file = UniqueFd(::openat(directory, fileName.c_str(), kOpenFlags));
        }
    }
    struct stat status {};
    if (!file.Valid() || ::fstat(file.Get(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return UniqueFd();
    }
    return file;
}

bool TryLock(int fd) {
    int result = 0;
    do {
        result = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

Deadline DeadlineOf(std::uint32_t milliseconds) {
    return milliseconds == kNoTimeLimit ? Deadline::Never() : Deadline::AfterMs(milliseconds);
}

} // namespace

std::unique_ptr<NamedLock> NamedLock::Open(const char16_t* name) {
    const std::string fileName = FileNameOf(name);
    if (fileName.empty()) {
        return nullptr;
    }
    const UniqueFd directory = OpenLockDirectory();
    if (!directory.Valid()) {
        return nullptr;
    }
    UniqueFd file = OpenLockFile(directory.Get(), fileName);
    return file.Valid() ? std::make_unique<NamedLock>(std::move(file)) : nullptr;
}

NamedLock::WaitResult NamedLock::Wait(std::uint32_t milliseconds) {
    const Deadline deadline = DeadlineOf(milliseconds);
    std::unique_lock<std::mutex> guard(m_mutex);
    const std::thread::id self = std::this_thread::get_id();
    if (m_owner == self) {
        ++m_depth;
        return WaitResult::kOwned;
    }
    // Threads of this process share the one flock of this handle: they take turns here first.
    while (m_owner != std::thread::id()) {
        if (deadline.Passed()) {
            return WaitResult::kTimedOut;
        }
        const int timeout = deadline.PollTimeoutMs();
        if (timeout < 0) {
            m_released.wait(guard);
        } else {
            m_released.wait_for(guard, std::chrono::milliseconds(timeout));
        }
    }
    m_owner = self;
    guard.unlock();

    auto pause = std::chrono::milliseconds(1);
    bool locked = TryLock(m_file.Get());
    while (!locked && !deadline.Passed()) {
        const int timeout = deadline.PollTimeoutMs();
        const auto remaining = std::chrono::milliseconds(timeout < 0 ? pause.count() : timeout);
        std::this_thread::sleep_for(std::min(pause, remaining));
        pause = std::min(pause * 2, kLongestPause);
        locked = TryLock(m_file.Get());
    }

    guard.lock();
    if (!locked) {
        m_owner = std::thread::id();
        m_released.notify_one();
        return WaitResult::kTimedOut;
    }
    m_depth = 1;
    return WaitResult::kOwned;
}

bool NamedLock::Release() {
    const std::lock_guard<std::mutex> guard(m_mutex);
    if (m_owner != std::this_thread::get_id() || m_depth == 0) {
        return false;
    }
    if (--m_depth == 0) {
        ::flock(m_file.Get(), LOCK_UN);
        m_owner = std::thread::id();
        m_released.notify_one();
    }
    return true;
}

} // namespace linux_platform
