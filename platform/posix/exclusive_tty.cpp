#include "exclusive_tty.h"

#include "tty_drivers.h"

#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace linux_platform {
namespace {

std::optional<std::string> CanonicalPath(const std::string& path) {
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) == nullptr) {
        return std::nullopt;
    }
    return std::string(resolved);
}

// Decided before opening, because opening some character devices acts (the pseudo-terminal
// multiplexer makes a new terminal, a watchdog starts counting); unknown when the kernel's
// driver table is unreadable, and then the tty check after opening decides alone.
bool MayBeSerialLine(const struct stat& status) {
    return S_ISCHR(status.st_mode) && KindOfDevice(status.st_rdev) != TtyKind::kOther;
}

bool SameDevice(int fd, const struct stat& expected) {
    struct stat status {};
    return ::fstat(fd, &status) == 0 && S_ISCHR(status.st_mode) &&
           status.st_rdev == expected.st_rdev && status.st_ino == expected.st_ino &&
           ::isatty(fd) == 1;
}

// Another process set exclusive mode: the kernel lets root open the tty anyway, we do not.
bool ExclusiveElsewhere(int fd) {
    int exclusive = 0;
    return ::ioctl(fd, TIOCGEXCL, &exclusive) == 0 && exclusive != 0;
}

} // namespace

std::unique_ptr<ExclusiveTty> ExclusiveTty::Open(const std::string& path) {
    const std::optional<std::string> device = CanonicalPath(path);
    struct stat status {};
    if (!device || ::stat(device->c_str(), &status) != 0 || !MayBeSerialLine(status)) {
        return nullptr;
    }
    UniqueFd fd(::open(device->c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.Valid() || !SameDevice(fd.Get(), status)) {
        return nullptr;
    }
    if (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0 || ExclusiveElsewhere(fd.Get())) {
        return nullptr;
    }
    std::optional<UucpLock> lock = UucpLock::Take(*device);
    if (!lock || ::ioctl(fd.Get(), TIOCEXCL) != 0) {
        return nullptr;
    }
    return std::make_unique<ExclusiveTty>(OpenedKey(), std::move(fd), std::move(*lock));
}

ExclusiveTty::~ExclusiveTty() {
    // A pseudo-terminal's slave keeps the mode while its master lives: leave it open to others.
    ::ioctl(m_fd.Get(), TIOCNXCL);
}

} // namespace linux_platform
