#include "platform/posix/discovery/port_use.h"

#include "platform/posix/common/failure_reason.h"
#include "platform/posix/devices/access_hint.h"
#include "platform/posix/locks/uucp_lock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace posix_platform {
namespace {

void MarkBusy(PortUseNow& now, std::optional<sys::PortHolder> holder) {
    now.use = sys::PortUse::kBusy;
    if (!now.holder) {
        now.holder = std::move(holder);
    }
}

void AddNote(std::string& notes, const std::string& note) {
    if (!note.empty()) {
        notes += (notes.empty() ? "" : "; ") + note;
    }
}

// Said in place of what could not be seen: whoever holds the line, this user cannot open it.
std::string AccessDenial(const std::string& device) {
    if (::access(device.c_str(), R_OK | W_OK) == 0) {
        return std::string();
    }
    const int error = errno;
    return WithGroupHint(ErrorText(error), error, device);
}

} // namespace

PortUseView::PortUseView() : m_opened(OpenDeviceTable::Read(0)), m_locks(FileLockTable::Read()) {}

PortUseNow PortUseView::UseOf(const std::string& device) const {
    PortUseNow now;
    struct stat node {};
    if (::lstat(device.c_str(), &node) != 0) {
        const int error = errno;
        now.gone = error == ENOENT || error == ENOTDIR;
        now.note = now.gone ? "" : ErrorText(error);
        return now;
    }
    if (!S_ISCHR(node.st_mode)) {
        now.gone = true; // replaced by something that is no device since it was found
        return now;
    }
    std::string unseen;
    if (const std::optional<long> holder = LiveLockHolder(device)) {
        now.use = sys::PortUse::kBusy;
        now.lockPid = *holder != 0 ? holder : std::nullopt;
    }
    const DeviceUsers users = m_opened.UsersOf(node);
    const FileLock lock = m_locks.On(node);
    if (lock.held) {
        // The table names the process that took the lock, which may have ended since and
        // left it to a child: then no holder is named.
        const std::string name = lock.pid != 0 ? CommandNameOf(lock.pid) : std::string();
        MarkBusy(now,
                 name.empty() ? std::nullopt : std::optional<sys::PortHolder>({lock.pid, name}));
    } else if (!m_locks.Readable()) {
        AddNote(unseen, "/proc/locks cannot be read");
    }
    if (!users.users.empty()) {
        MarkBusy(now, sys::PortHolder{users.users.front().pid, users.users.front().name});
    }
    AddNote(unseen, users.unseen);
    if (now.use != sys::PortUse::kBusy) {
        const std::string denial = AccessDenial(device);
        now.note = denial.empty() ? unseen : denial;
        now.use = now.note.empty() ? sys::PortUse::kFree : sys::PortUse::kUnknown;
    }
    return now;
}

} // namespace posix_platform
