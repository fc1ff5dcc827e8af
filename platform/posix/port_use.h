#pragma once

#include "platform/port_discovery.h"

#include <optional>
#include <string>

namespace linux_platform {

struct PortUseNow {
    sys::PortUse use = sys::PortUse::kUnknown;
    std::optional<long> lockPid;
    std::optional<sys::PortHolder> holder;
    std::string note; // why the use is unknown
    bool gone = false; // the node is no more: the device went away
};

// Whether a serial line is in use now, from what can be read without opening it: opening a
// serial line raises DTR and RTS, and the last close drops them, which resets boards and
// ends calls. Busy while a live UUCP lock file names it, a lock (flock) is held on its node,
// or a live process has the device open; unknown when nothing says busy but some of that
// could not be read. The device is named by its node, not by a link: lock files are named
// after the node, and no link is followed.
PortUseNow UseOfPort(const std::string& device);

} // namespace linux_platform
