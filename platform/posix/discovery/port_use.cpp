#include "platform/posix/discovery/port_use.h"

#include "platform/posix/discovery/access_hint.h"
#include "platform/posix/failure_reason.h"
#include "platform/posix/unique_fd.h"
#include "platform/posix/locks/uucp_lock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace posix_platform {
namespace {

bool ExclusiveMode(int fd) {
    int exclusive = 0;
    return ::ioctl(fd, TIOCGEXCL, &exclusive) == 0 && exclusive != 0;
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
    if (ExclusiveMode(fd.Get()) || FlockHeld(fd.Get())) {
        now.use = sys::PortUse::kBusy;
    } else if (now.use != sys::PortUse::kBusy) {
        now.use = sys::PortUse::kFree;
    }
    return now;
}

} // namespace posix_platform
