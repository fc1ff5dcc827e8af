#pragma once

#include "platform/posix/common/unique_fd.h"

#include <optional>
#include <string>
#include <sys/types.h>

namespace posix_platform {

// The open folder of the named mutexes' lock files.
struct LockDirectory {
    UniqueFd fd;
    std::string path;
    gid_t group; // the group that may use the locks
};

// The lock folder: "tarrowin" in the system lock directory, one fixed place for every user and
// process, so that a lock stays system-wide. The package makes it (tmpfiles.d) owned by root
// and the serial devices' group, setgid and group-writable: only those who may open a serial
// device can make, hold or block a lock. A run as root makes it so when it is missing, or
// puts it right when it is root's but open to everyone; anyone else gets no folder then.
// TARROWIN_LOCK_DIR names another, existing folder instead (for tests; ignored in a
// set-user-ID process); it is used only if it passes the same checks and is never changed.
// A folder is refused when it is a link, owned by someone other than root or us, or
// writable by others. None, with the failure reason set, when none can be had.
std::optional<LockDirectory> OpenLockDirectory();

} // namespace posix_platform
