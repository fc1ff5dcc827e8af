#pragma once

#include "unique_fd.h"

namespace linux_platform {

// The directory that holds the lock files of the named mutexes: "tarrowin" in the system lock
// directory, or, where that cannot be had, /tmp/tarrowin-locks. Both are one fixed place for
// every user and process, so a lock stays system-wide; a per-user folder would split it.
// Made with mode 1777 when missing. Refused when it is a link, or owned by someone other than
// root or us, or writable by others without the sticky bit (anyone could then delete a lock
// file and so break the lock). Invalid when neither can be had.
UniqueFd OpenLockDirectory();

} // namespace linux_platform
