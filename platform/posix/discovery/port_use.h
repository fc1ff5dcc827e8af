#pragma once

#include "platform/port_discovery.h"

#include <optional>
#include <string>

namespace posix_platform {

struct PortUseNow {
    sys::PortUse use = sys::PortUse::kUnknown;
    std::optional<long> lockPid;
    std::string note;  // why the use is unknown
    bool gone = false; // the node is no more: the device went away
};

// Whether a serial line is in use now, by any of the three claims Linux serial programs make:
// a live UUCP lock file (with its pid), the kernel's exclusive mode, a flock on the tty. The
// line is opened for a moment, read only, to see the last two; it is not configured. The
// device is named by its node, not by a link: lock files are named after the node.
PortUseNow UseOfPort(const std::string& device);

} // namespace posix_platform
