#include "platform/posix/locks/device_users.h"

#include "platform/posix/unique_fd.h"
#include "platform/shared/printable_text.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <string_view>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace posix_platform {
namespace {

constexpr char kProc[] = "/proc";
// The kernel's majors for Unix 98 pseudo-terminal slaves.
constexpr unsigned kFirstPtySlaveMajor = 136;
constexpr unsigned kPtySlaveMajors = 8;
constexpr unsigned kMinorsPerMajor = 256;

struct DirCloser {
    void operator()(DIR* directory) const { ::closedir(directory); }
};
using Directory = std::unique_ptr<DIR, DirCloser>;

Directory OpenDirectoryAt(int parent, const std::string& name) {
    const int fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return nullptr;
    }
    DIR* const directory = ::fdopendir(fd);
    if (directory == nullptr) {
        ::close(fd);
    }
    return Directory(directory);
}

pid_t PidOfName(const char* name) {
    const char* const end = name + std::strlen(name);
    int pid = 0;
    const auto parsed = std::from_chars(name, end, pid);
    return parsed.ec == std::errc() && parsed.ptr == end && pid > 0 ? pid : 0;
}

std::string ReadSmallFileAt(int parent, const std::string& name) {
    const UniqueFd fd(::openat(parent, name.c_str(), O_RDONLY | O_CLOEXEC));
    char text[256];
    const ssize_t length = fd.Valid() ? ::read(fd.Get(), text, sizeof(text)) : -1;
    return length > 0 ? std::string(text, static_cast<std::size_t>(length)) : std::string();
}

std::string LinkTextAt(int parent, const char* name) {
    char text[512];
    const ssize_t length = ::readlinkat(parent, name, text, sizeof(text));
    return length > 0 ? std::string(text, static_cast<std::size_t>(length)) : std::string();
}

// Any process may name itself anything, control bytes included.
std::string CommandName(int proc, pid_t pid) {
    const std::string path = std::to_string(pid) + "/comm";
    std::string name = ReadSmallFileAt(proc, proc == AT_FDCWD ? kProc + ("/" + path) : path);
    if (!name.empty() && name.back() == '\n') {
        name.pop_back();
    }
    for (char& c : name) {
        if (!platform_shared::IsPrintableAscii(static_cast<unsigned char>(c))) {
            c = '?';
        }
    }
    return name;
}

// The index of the pseudo-terminal a slave's device number stands for; -1 for other devices.
long PtyIndexOf(dev_t device) {
    const unsigned deviceMajor = major(device);
    if (deviceMajor < kFirstPtySlaveMajor || deviceMajor >= kFirstPtySlaveMajor + kPtySlaveMajors) {
        return -1;
    }
    return static_cast<long>(deviceMajor - kFirstPtySlaveMajor) * kMinorsPerMajor +
           static_cast<long>(minor(device));
}

// The pty a master descriptor keeps, from its "tty-index:" line; -1 when it says none.
long KeptPtyIndex(int fdInfo, const char* descriptor) {
    const std::string info = ReadSmallFileAt(fdInfo, descriptor);
    constexpr std::string_view kKey = "tty-index:";
    const std::size_t at = info.find(kKey);
    const std::size_t digits =
        at == std::string::npos ? at : info.find_first_not_of(" \t", at + kKey.size());
    long index = -1;
    if (digits != std::string::npos) {
        std::from_chars(info.data() + digits, info.data() + info.size(), index);
    }
    return index;
}

bool IsMasterLink(const std::string& link) {
    return link == "/dev/ptmx" || link == "/dev/pts/ptmx";
}

// Only descriptors of nodes under /dev are looked at: a stat of any other open file could
// wait on a stalled network or FUSE mount. A node removed since (an unplugged adapter) is no
// longer the device, whatever number it had.
bool MayBeADevice(const std::string& link) {
    constexpr std::string_view kDeleted = " (deleted)";
    return link.compare(0, 5, "/dev/") == 0 &&
           (link.size() < kDeleted.size() ||
            link.compare(link.size() - kDeleted.size(), kDeleted.size(), kDeleted) != 0);
}

} // namespace

OpenDeviceTable OpenDeviceTable::Read(pid_t except) {
    OpenDeviceTable table;
    const Directory proc = OpenDirectoryAt(AT_FDCWD, kProc);
    if (!proc) {
        table.m_unseen = std::string(kProc) + " cannot be read";
        return table;
    }
    const int procFd = ::dirfd(proc.get());
    // pid 1 always lives; unseen, the mount hides other users' processes (hidepid).
    if (::faccessat(procFd, "1", F_OK, 0) != 0) {
        table.m_unseen = "other users' processes are hidden in " + std::string(kProc);
    }
    while (const dirent* entry = ::readdir(proc.get())) {
        const pid_t pid = PidOfName(entry->d_name);
        if (pid != 0 && pid != except) {
            table.ReadProcess(procFd, pid);
        }
    }
    if (table.m_unreadable > 0 && table.m_unseen.empty()) {
        table.m_unseen = "the open files of " + std::to_string(table.m_unreadable) +
                         (table.m_unreadable == 1 ? " process" : " processes") + " cannot be read";
    }
    return table;
}

void OpenDeviceTable::ReadProcess(int proc, pid_t pid) {
    const std::string folder = std::to_string(pid);
    const Directory fds = OpenDirectoryAt(proc, folder + "/fd");
    if (!fds) {
        m_unreadable += errno == ENOENT || errno == ESRCH ? 0 : 1; // ENOENT: it has ended
        return;
    }
    const int fdsFd = ::dirfd(fds.get());
    bool any = false;
    while (const dirent* entry = ::readdir(fds.get())) {
        const std::string link = LinkTextAt(fdsFd, entry->d_name);
        struct stat status {};
        if (IsMasterLink(link)) {
            const UniqueFd fdInfo(
                ::openat(proc, (folder + "/fdinfo").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            const long index = fdInfo.Valid() ? KeptPtyIndex(fdInfo.Get(), entry->d_name) : -1;
            if (index >= 0) {
                m_keepers.push_back({pid, index});
            }
        } else if (MayBeADevice(link) && ::fstatat(fdsFd, entry->d_name, &status, 0) == 0 &&
                   S_ISCHR(status.st_mode)) {
            m_opened.push_back({pid, status.st_rdev, status.st_dev});
            any = true;
        }
    }
    if (any) {
        m_processes.push_back(pid);
    }
}

bool OpenDeviceTable::Keeps(pid_t pid, long ptyIndex) const {
    return ptyIndex >= 0 &&
           std::any_of(m_keepers.begin(), m_keepers.end(), [&](const Keeper& keeper) {
               return keeper.pid == pid && keeper.ptyIndex == ptyIndex;
           });
}

DeviceUsers OpenDeviceTable::UsersOf(const struct stat& node) const {
    DeviceUsers found;
    found.unseen = m_unseen;
    const long ptyIndex = PtyIndexOf(node.st_rdev);
    for (const pid_t pid : m_processes) {
        const bool opened =
            std::any_of(m_opened.begin(), m_opened.end(), [&](const Opened& opened) {
                // A pty's number is its devpts instance's own: the file system must match too.
                return opened.pid == pid && opened.device == node.st_rdev &&
                       (ptyIndex < 0 || opened.fileSystem == node.st_dev);
            });
        if (opened && !Keeps(pid, ptyIndex)) {
            found.users.push_back({pid, CommandNameOf(pid)});
        }
    }
    return found;
}

std::string CommandNameOf(pid_t pid) {
    return CommandName(AT_FDCWD, pid);
}

DeviceUsers UsersOfDevice(const struct stat& node, pid_t except) {
    return OpenDeviceTable::Read(except).UsersOf(node);
}

std::string UserText(const DeviceUser& user) {
    const std::string pid = "pid " + std::to_string(user.pid);
    return user.name.empty() ? pid : user.name + " (" + pid + ")";
}

} // namespace posix_platform
