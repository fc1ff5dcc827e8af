#include "platform/posix/discovery/port_use.h"

#include "platform/posix/discovery/access_hint.h"
#include "platform/posix/failure_reason.h"
#include "platform/posix/unique_fd.h"
#include "platform/posix/locks/uucp_lock.h"

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace posix_platform {
namespace {

// The kernel's exclusive mode, or nothing with `error` set where the request fails: an
// emulator such as qemu-user may not pass it on (ENOSYS). A node that is no tty (ENOTTY) has
// no such mode to be held by.
std::optional<bool> ExclusiveMode(int fd, int& error) {
    int exclusive = 0;
    if (::ioctl(fd, TIOCGEXCL, &exclusive) != 0) {
        error = errno;
        return error == ENOTTY ? std::optional<bool>(false) : std::nullopt;
    }
    return exclusive != 0;
}

// A shared flock is refused exactly when a program holds the exclusive one; taking it for a
// moment stops nobody but another prober.
bool FlockHeld(int fd) {
    return ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
}

} // namespace

PortUseNow UseOfPort(const std::string& device) {
    PortUseNow now;
    if (const std::optional<long> holder = LiveLockHolder(device)) {
        now.use = sys::PortUse::kBusy;
        now.lockPid = *holder != 0 ? holder : std::nullopt;
    }
    const UniqueFd fd(::open(device.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.Valid()) {
        // The kernel refuses a second open of a tty in exclusive mode with EBUSY.
        const int error = errno;
        if (error == ENOENT || error == ENXIO || error == ENODEV) {
            now.gone = true;
        } else if (error == EBUSY) {
            now.use = sys::PortUse::kBusy;
        } else if (now.use != sys::PortUse::kBusy) {
            now.note = WithGroupHint(ErrorText(error), error, device);
        }
        return now;
    }
    int exclusiveError = 0;
    const std::optional<bool> exclusive = ExclusiveMode(fd.Get(), exclusiveError);
    if (exclusive.value_or(false) || FlockHeld(fd.Get())) {
        now.use = sys::PortUse::kBusy;
    } else if (now.use != sys::PortUse::kBusy && exclusive) {
        now.use = sys::PortUse::kFree;
    } else if (now.use != sys::PortUse::kBusy) {
        // Free by the other claims, but one that holds the line by the kernel's exclusive
        // mode alone cannot be seen.
        now.note = "exclusive mode unreadable: " + ErrorText(exclusiveError);
    }
    return now;
}

} // namespace posix_platform
