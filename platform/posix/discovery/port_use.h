#pragma once

#include "platform/port_discovery.h"
#include "platform/posix/locks/device_users.h"
#include "platform/posix/locks/file_locks.h"

#include <optional>
#include <string>

namespace posix_platform {

struct PortUseNow {
    sys::PortUse use = sys::PortUse::kUnknown;
    std::optional<long> lockPid;
    std::optional<sys::PortHolder> holder;
    std::string note;  // why the use is unknown
    bool gone = false; // the node is no more: the device went away
};

// Whether serial lines are in use now, from what can be read without opening them: opening a
// serial line raises DTR and RTS, and the last close drops them, which resets boards and ends
// calls. Busy while a live UUCP lock file names the line, a lock (flock) is held on its node,
// or a live process has the device open; unknown when nothing says busy but some of that
// could not be read. What /proc shows is read once, when the view is made.
class PortUseView {
  public:
    PortUseView();

    // A device named by its node, not by a link: lock files are named after the node, and
    // no link is followed.
    PortUseNow UseOf(const std::string& device) const;

  private:
    OpenDeviceTable m_opened;
    FileLockTable m_locks;
};

} // namespace posix_platform
