#include "platform/posix/locks/named_lock.h"

#include "platform/posix/common/failure_reason.h"
#include "platform/posix/common/file_kind.h"
#include "platform/posix/common/termination.h"
#include "platform/posix/devices/access_hint.h"
#include "platform/posix/locks/lock_directory.h"
#include "platform/shared/deadline.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace posix_platform {
namespace {

using platform_shared::Deadline;

constexpr std::uint32_t kNoTimeLimit = 0xFFFFFFFF;
constexpr char kFilePrefix[] = "mutex-";
// Four hex digits per UTF-16 unit; with the prefix this stays below NAME_MAX (255).
constexpr std::size_t kLongestName = 60;
constexpr mode_t kLockFileMode = 0660;
// flock has no timed form: non-blocking attempts with pauses that grow to this.
constexpr auto kLongestPause = std::chrono::milliseconds(8);
// A signal handler cannot wake a condition variable: threads waiting for their turn look for a
// termination request this often.
constexpr auto kTurnSlice = std::chrono::milliseconds(20);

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
// is enough for flock, so a file that another member of the group made serves as well.
UniqueFd OpenOrMakeLockFile(int directory, const std::string& fileName) {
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
    return file;
}

// Only the folder's group may use a lock: a file that others could open (made by an older
// release, or by hand) is put right by root and refused to anyone else.
bool UsableByGroupOnly(int fd, struct stat& status, gid_t group) {
    const bool groupOnly =
        (status.st_mode & 07) == 0 &&
        (status.st_gid == group || status.st_uid == 0 || status.st_uid == ::geteuid());
    if (groupOnly) {
        return true;
    }
    return ::geteuid() == 0 && ::fchown(fd, 0, group) == 0 && ::fchmod(fd, kLockFileMode) == 0;
}

// Said in the user's terms: the folder and the group to join, not the lock file's coded name.
std::string DeniedLockReason(const LockDirectory& directory, const std::string& path) {
    const std::string fix = GroupFixUnlessMember(directory.group);
    if (fix.empty()) {
        return "cannot open lock file " + path + ": " + ErrorText(EACCES) +
               " (the port locks are for the folder's group alone)";
    }
    return "cannot take the port lock in " + directory.path + ": " + ErrorText(EACCES) + " " + fix;
}

UniqueFd OpenLockFile(const LockDirectory& directory, const std::string& fileName) {
    const std::string path = directory.path + "/" + fileName;
    UniqueFd file = OpenOrMakeLockFile(directory.fd.Get(), fileName);
    if (!file.Valid()) {
        const int error = errno;
        struct stat entry {};
        if (error == ELOOP &&
            ::fstatat(directory.fd.Get(), fileName.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0) {
            SetFailureReason("lock file " + path + " is " + FileKindText(entry.st_mode) +
                             ", not a regular file: remove it");
        } else {
            SetFailureReason(error == EACCES
                                 ? DeniedLockReason(directory, path)
                                 : "cannot open lock file " + path + ": " + ErrorText(error));
        }
        return UniqueFd();
    }
    struct stat status {};
    if (::fstat(file.Get(), &status) != 0 || !S_ISREG(status.st_mode)) {
        SetFailureReason("lock file " + path + " is " + FileKindText(status.st_mode) +
                         ", not a regular file: remove it");
        return UniqueFd();
    }
    if (!UsableByGroupOnly(file.Get(), status, directory.group)) {
        SetFailureReason("lock file " + path + " could be held by anyone (owner " +
                         std::to_string(status.st_uid) + ", group " +
                         std::to_string(status.st_gid) + "): a run as root puts it right");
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

// Sleeps for `pause`, or less when a termination request comes.
void Pause(std::chrono::milliseconds pause) {
    pollfd wake{TerminationWakeFd(), POLLIN, 0};
    ::poll(&wake, 1, static_cast<int>(pause.count()));
}

bool TerminationRequested() {
    return TerminationRequest() != 0;
}

Deadline DeadlineOf(std::uint32_t milliseconds) {
    return milliseconds == kNoTimeLimit ? Deadline::Never() : Deadline::AfterMs(milliseconds);
}

} // namespace

std::unique_ptr<NamedLock> NamedLock::Open(const char16_t* name) {
    const std::string fileName = FileNameOf(name);
    if (fileName.empty()) {
        SetFailureReason("a lock name of more than " + std::to_string(kLongestName) +
                         " characters");
        return nullptr;
    }
    const std::optional<LockDirectory> directory = OpenLockDirectory();
    if (!directory) {
        return nullptr;
    }
    UniqueFd file = OpenLockFile(*directory, fileName);
    if (!file.Valid()) {
        return nullptr;
    }
    return std::make_unique<NamedLock>(std::move(file), directory->path + "/" + fileName);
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
        if (deadline.Passed() || TerminationRequested()) {
            return WaitResult::kTimedOut;
        }
        const int timeout = deadline.WaitMs();
        const auto slice =
            timeout < 0 ? kTurnSlice : std::min(kTurnSlice, std::chrono::milliseconds(timeout));
        m_released.wait_for(guard, slice);
    }
    m_owner = self;
    guard.unlock();

    auto pause = std::chrono::milliseconds(1);
    bool locked = !TerminationRequested() && TryLock(m_file.Get());
    while (!locked && !deadline.Passed() && !TerminationRequested()) {
        const int timeout = deadline.WaitMs();
        const auto remaining = std::chrono::milliseconds(timeout < 0 ? pause.count() : timeout);
        Pause(std::min(pause, remaining));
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

} // namespace posix_platform
