#include "platform/posix/locks/exclusive_tty.h"

#include "platform/posix/common/failure_reason.h"
#include "platform/posix/devices/access_hint.h"
#include "platform/posix/devices/tty_drivers.h"
#include "platform/posix/locks/device_users.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace posix_platform {
namespace {

std::optional<std::string> CanonicalPath(const std::string& path) {
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) == nullptr) {
        return std::nullopt;
    }
    return std::string(resolved);
}

// Decided before opening, because opening some character devices acts (the pseudo-terminal
// multiplexer makes a new terminal, a watchdog starts counting, the console takes input):
// a node that cannot be told for a serial line is refused unopened.
TtyKind KindOfNode(const struct stat& status) {
    return S_ISCHR(status.st_mode) ? KindOfDevice(status.st_rdev) : TtyKind::kOther;
}

bool SameDevice(int fd, const struct stat& expected) {
    struct stat status {};
    return ::fstat(fd, &status) == 0 && S_ISCHR(status.st_mode) &&
           status.st_rdev == expected.st_rdev && status.st_ino == expected.st_ino &&
           ::isatty(fd) == 1;
}

bool Fail(const std::string& reason) {
    SetFailureReason(reason);
    return false;
}

// The kernel's exclusive mode, or nothing where it cannot be read: qemu-user answers
// TIOCGEXCL with ENOSYS.
std::optional<bool> InExclusiveMode(int fd) {
    int exclusive = 0;
    if (::ioctl(fd, TIOCGEXCL, &exclusive) != 0) {
        return std::nullopt;
    }
    return exclusive != 0;
}

// An exclusive mode that no flock and no live lock file stand behind is taken over only when
// the program that set it is gone: screen, for one, claims its line with the mode alone.
bool MayTakeOver(int fd, const std::string& device, bool modeKnown) {
    struct stat node {};
    if (::fstat(fd, &node) != 0) {
        return Fail("cannot open " + device + ": " + ErrorText(errno));
    }
    const DeviceUsers users = UsersOfDevice(node, ::getpid());
    if (!users.users.empty()) {
        std::string names;
        for (const DeviceUser& user : users.users) {
            names += (names.empty() ? "" : ", ") + UserText(user);
        }
        return Fail("cannot open " + device + ": in use by " + names);
    }
    if (!users.unseen.empty()) {
        const std::string mode =
            modeKnown ? "in exclusive use" : "its exclusive mode cannot be read";
        return Fail("cannot open " + device + ": " + mode +
                    ", and whether its program still runs cannot be told (" + users.unseen + ")");
    }
    return true;
}

bool RefuseUnlessSerialLine(const std::string& path, const std::optional<std::string>& device,
                            struct stat& status) {
    if (!device || ::stat(device->c_str(), &status) != 0) {
        return Fail("cannot open " + path + ": " + ErrorText(errno));
    }
    switch (KindOfNode(status)) {
    case TtyKind::kSerialLine:
        return true;
    case TtyKind::kUnknown:
        return Fail("cannot open " + *device +
                    ": cannot tell whether it is a serial line (neither /proc/tty/drivers nor "
                    "/sys/dev/char can be read)");
    case TtyKind::kOther:
        break;
    }
    return Fail("cannot open " + *device + ": not a serial line");
}

} // namespace

std::unique_ptr<ExclusiveTty> ExclusiveTty::Open(const std::string& path) {
    const std::optional<std::string> device = CanonicalPath(path);
    struct stat status {};
    if (!RefuseUnlessSerialLine(path, device, status)) {
        return nullptr;
    }
    UniqueFd fd(::open(device->c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.Valid()) {
        const int error = errno;
        std::string reason = "cannot open " + *device + ": " + ErrorText(error);
        if (error == EBUSY) {
            reason += " (in exclusive use: only root can take over a mode a killed program left)";
        }
        SetFailureReason(WithGroupFix(reason, error, *device));
        return nullptr;
    }
    termios found{};
    if (!SameDevice(fd.Get(), status) || ::tcgetattr(fd.Get(), &found) != 0) {
        SetFailureReason("cannot open " + *device + ": not a serial line");
        return nullptr;
    }
    if (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) {
        SetFailureReason(*device + " is in use: another program holds its lock (flock)");
        return nullptr;
    }
    std::optional<UucpLock> lock = UucpLock::Take(*device);
    if (!lock) {
        return nullptr;
    }
    // Exclusive mode set elsewhere (which the kernel lets root through) is taken over by
    // setting it again, once its program is known to be gone; a mode that cannot be read is
    // taken for set where the open could have gone through one.
    const std::optional<bool> exclusive = InExclusiveMode(fd.Get());
    if (exclusive.value_or(::geteuid() == 0) &&
        !MayTakeOver(fd.Get(), *device, exclusive.has_value())) {
        return nullptr;
    }
    if (::ioctl(fd.Get(), TIOCEXCL) != 0) {
        SetFailureReason("cannot set exclusive mode on " + *device + ": " + ErrorText(errno));
        return nullptr;
    }
    return std::make_unique<ExclusiveTty>(OpenedKey(), std::move(fd), std::move(*lock), found);
}

ExclusiveTty::~ExclusiveTty() {
    // The line goes back as it was found; output was purged, so nothing waits to drain.
    ::tcsetattr(m_fd.Get(), TCSANOW, &m_found);
    // A pseudo-terminal's slave keeps the mode while its master lives: leave it open to others.
    ::ioctl(m_fd.Get(), TIOCNXCL);
}

} // namespace posix_platform
