#include "platform/posix/locks/lock_directory.h"

#include "platform/posix/common/failure_reason.h"
#include "platform/posix/common/file_kind.h"
#include "platform/posix/common/stderr_note.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace posix_platform {
namespace {

constexpr char kSystemLockDirectory[] = "/var/lock/tarrowin";
constexpr char kOverrideVariable[] = "TARROWIN_LOCK_DIR";
// The group that owns serial devices on Debian; without it only root may use the locks.
constexpr char kSerialGroup[] = "dialout";
constexpr mode_t kSharedMode = 02775;
constexpr mode_t kRootOnlyMode = 0755;

struct Location {
    std::string path;
    bool overridden;
};

Location LockLocation() {
    const char* override = ::secure_getenv(kOverrideVariable);
    if (override != nullptr && override[0] != 0) {
        return {override, true};
    }
    return {kSystemLockDirectory, false};
}

std::optional<gid_t> SerialGroup() {
    group entry{};
    group* found = nullptr;
    std::vector<char> buffer(16384);
    if (::getgrnam_r(kSerialGroup, &entry, buffer.data(), buffer.size(), &found) != 0 ||
        found == nullptr) {
        return std::nullopt;
    }
    return entry.gr_gid;
}

// Root's folder, open to the serial group only, as the package's tmpfiles.d entry makes it.
bool MakeShared(int fd) {
    const std::optional<gid_t> group = SerialGroup();
    return ::fchown(fd, 0, group.value_or(0)) == 0 &&
           ::fchmod(fd, group ? kSharedMode : kRootOnlyMode) == 0;
}

UniqueFd OpenFolder(const std::string& path) {
    return UniqueFd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

std::string OctalMode(mode_t mode) {
    char text[8];
    const int length =
        std::snprintf(text, sizeof(text), "%04o", static_cast<unsigned>(mode & 07777));
    return length > 0 ? text : "?";
}

// What stands in the place of root's folder when another user put it there before the package
// made it (the system lock directory is open to all); empty when none does.
std::string PlantedFault(const std::string& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0 || (S_ISDIR(status.st_mode) && status.st_uid == 0)) {
        return {};
    }
    return FileKindText(status.st_mode) + " owned by user " + std::to_string(status.st_uid) +
           ", mode " + OctalMode(status.st_mode);
}

// Root moves a planted folder aside, which is safe whatever it holds, rather than deleting
// what another user made, and then makes its own.
bool MoveAsidePlanted(const std::string& path) {
    constexpr int kNames = 16;
    const std::string fault = PlantedFault(path);
    if (fault.empty()) {
        return true;
    }
    const std::string note =
        "lock folder " + path + " was not safe (" + fault + "): moved aside to ";
    for (int n = 0; n < kNames; ++n) {
        const std::string aside =
            path + ".unsafe." + std::to_string(::getpid()) + "." + std::to_string(n);
        if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) {
            NoteOnce(note + aside + "; a fresh one is made");
            return true;
        }
        if (errno != EEXIST) {
            return false;
        }
    }
    return false;
}

UniqueFd OpenOrMakeSystemFolder(const std::string& path) {
    if (::geteuid() == 0) {
        MoveAsidePlanted(path);
    }
    UniqueFd folder = OpenFolder(path);
    if (folder.Valid() || errno != ENOENT || ::geteuid() != 0) {
        return folder;
    }
    // Made closed and opened up only once it has its owner and group.
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        return UniqueFd();
    }
    folder = OpenFolder(path);
    struct stat status {};
    if (folder.Valid() && ::fstat(folder.Get(), &status) == 0 && status.st_uid == 0 &&
        (status.st_mode & 07777) == 0700) {
        MakeShared(folder.Get());
    }
    return folder;
}

bool OwnerTrusted(const struct stat& status) {
    return status.st_uid == 0 || status.st_uid == ::geteuid();
}

bool OpenToOthers(const struct stat& status) {
    return (status.st_mode & S_IWOTH) != 0;
}

} // namespace

std::optional<LockDirectory> OpenLockDirectory() {
    const Location location = LockLocation();
    UniqueFd folder =
        location.overridden ? OpenFolder(location.path) : OpenOrMakeSystemFolder(location.path);
    struct stat status {};
    if (!folder.Valid() || ::fstat(folder.Get(), &status) != 0) {
        const int error = errno;
        std::string reason = "cannot open lock folder " + location.path + ": " + ErrorText(error);
        if (error == ENOENT && !location.overridden) {
            reason += " (the package makes it at boot; systemd-tmpfiles --create makes it now)";
        }
        SetFailureReason(reason);
        return std::nullopt;
    }
    // Root's folder left open to everyone (an older release made it so): close it up.
    if (!location.overridden && status.st_uid == 0 && OpenToOthers(status) && ::geteuid() == 0 &&
        MakeShared(folder.Get())) {
        ::fstat(folder.Get(), &status);
    }
    if (!OwnerTrusted(status) || OpenToOthers(status)) {
        SetFailureReason("lock folder " + location.path + " is not safe: owned by user " +
                         std::to_string(status.st_uid) + ", mode " + OctalMode(status.st_mode) +
                         " (wanted: root's, not writable by others)");
        return std::nullopt;
    }
    return LockDirectory{std::move(folder), location.path, status.st_gid};
}

} // namespace posix_platform
