#include "lock_directory.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace linux_platform {
namespace {

constexpr char kSystemLockDirectory[] = "/var/lock/tarrowin";
constexpr char kFallbackDirectory[] = "/tmp/tarrowin-locks";
constexpr mode_t kSharedStickyMode = 01777;

bool Trustworthy(const struct stat& status) {
    const bool ownerTrusted = status.st_uid == 0 || status.st_uid == ::geteuid();
    const bool othersMayWrite = (status.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    return S_ISDIR(status.st_mode) && ownerTrusted &&
           (!othersMayWrite || (status.st_mode & S_ISVTX) != 0);
}

UniqueFd OpenTrusted(const char* path) {
    if (::mkdir(path, kSharedStickyMode) != 0 && errno != EEXIST) {
        return UniqueFd();
    }
    UniqueFd directory(::open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat status {};
    if (!directory.Valid() || ::fstat(directory.Get(), &status) != 0) {
        return UniqueFd();
    }
    // Ours, maybe made under a restrictive umask: open it to everyone, sticky.
    if (status.st_uid == ::geteuid() && (status.st_mode & 07777) != kSharedStickyMode &&
        ::fchmod(directory.Get(), kSharedStickyMode) == 0) {
        status.st_mode = (status.st_mode & ~07777) | kSharedStickyMode;
    }
    return Trustworthy(status) ? std::move(directory) : UniqueFd();
}

} // namespace

UniqueFd OpenLockDirectory() {
    UniqueFd directory = OpenTrusted(kSystemLockDirectory);
    return directory.Valid() ? std::move(directory) : OpenTrusted(kFallbackDirectory);
}

} // namespace linux_platform
