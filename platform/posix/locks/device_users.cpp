#include "platform/posix/locks/device_users.h"

#include "platform/posix/common/unique_fd.h"
#include "platform/shared/printable_text.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <unordered_map>

namespace posix_platform {
namespace {

constexpr char kProc[] = "/proc";
// The kernel's majors for Unix 98 pseudo-terminal slaves.
constexpr unsigned kFirstPtySlaveMajor = 136;
constexpr unsigned kPtySlaveMajors = 8;
constexpr unsigned kMinorsPerMajor = 256;
// The pseudo-terminal multiplexer, /dev/ptmx (TTYAUX_MAJOR, 2).
constexpr unsigned kMultiplexerMajor = 5;
constexpr unsigned kMultiplexerMinor = 2;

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

std::string WholeFileAt(int parent, const std::string& name) {
    const UniqueFd fd(::openat(parent, name.c_str(), O_RDONLY | O_CLOEXEC));
    std::string text;
    char block[4096];
    ssize_t length = 0;
    while (fd.Valid() && (length = ::read(fd.Get(), block, sizeof(block))) > 0) {
        text.append(block, static_cast<std::size_t>(length));
    }
    return text;
}

// One line of a mountinfo table: "36 25 0:22 / /proc rw,nosuid - proc proc rw,hidepid=2".
struct MountLine {
    int id = 0;
    std::string_view mountPoint;
    std::string_view options;
    std::string_view type;
    std::string_view superOptions;
};

std::vector<std::string_view> Split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = std::min(text.find(separator, at), text.size());
        parts.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return parts;
}

std::optional<MountLine> ParseMountLine(std::string_view line) {
    const std::vector<std::string_view> words = Split(line, ' ');
    const auto separator = std::find(words.begin(), words.end(), "-");
    MountLine mount;
    if (words.size() < 6 || words.end() - separator < 4 ||
        std::from_chars(words[0].data(), words[0].data() + words[0].size(), mount.id).ec !=
            std::errc()) {
        return std::nullopt;
    }
    mount.mountPoint = words[4];
    mount.options = words[5];
    mount.type = separator[1];
    mount.superOptions = separator[3];
    return mount;
}

template <typename Visit> void ForEachMount(const std::string& table, Visit visit) {
    for (std::size_t start = 0; start < table.size();) {
        const std::size_t end = std::min(table.find('\n', start), table.size());
        if (const std::optional<MountLine> mount =
                ParseMountLine(std::string_view(table).substr(start, end - start))) {
            visit(*mount);
        }
        start = end + 1;
    }
}

bool HasOption(std::string_view options, std::string_view option) {
    const std::vector<std::string_view> all = Split(options, ',');
    return std::find(all.begin(), all.end(), option) != all.end();
}

// The super options of the file system mounted at /proc as this process sees it, the last
// mount there winning ("rw,hidepid=invisible"); empty when none can be read.
std::string ProcMountOptions() {
    std::string options;
    ForEachMount(WholeFileAt(AT_FDCWD, "/proc/self/mountinfo"), [&](const MountLine& mount) {
        if (mount.mountPoint == kProc) {
            options = std::string(mount.superOptions);
        }
    });
    return options;
}

// File systems whose attributes come from a server or a program: a stat there can wait for
// as long as it is away, even with AT_STATX_DONT_SYNC (NFS revalidates a path it jumps to).
bool AnswersFromElsewhere(std::string_view type) {
    constexpr std::string_view kRemote[] = {
        "nfs",   "nfs4", "cifs", "smb3",  "smbfs",     "9p",     "ceph", "afs",     "virtiofs",
        "ncpfs", "coda", "gfs2", "ocfs2", "glusterfs", "lustre", "fuse", "fuseblk", "orangefs"};
    return type.compare(0, 5, "fuse.") == 0 ||
           std::find(std::begin(kRemote), std::end(kRemote), type) != std::end(kRemote);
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

// /dev/ptmx and every devpts' own ptmx: opening one makes a pseudo-terminal's master.
bool IsMultiplexer(dev_t device) {
    return major(device) == kMultiplexerMajor && minor(device) == kMultiplexerMinor;
}

// Any open file with a path may be a device node, whatever folder it was opened from (a
// chroot's bind-mounted /dev, a node made elsewhere); pipes, sockets and anonymous inodes
// are none. A node removed since (an unplugged adapter) is no longer the device, whatever
// number it had.
bool MayBeADevice(const std::string& link) {
    constexpr std::string_view kDeleted = " (deleted)";
    return !link.empty() && link.front() == '/' &&
           (link.size() < kDeleted.size() ||
            link.compare(link.size() - kDeleted.size(), kDeleted.size(), kDeleted) != 0);
}

// What a descriptor's file is, with the attributes a network or FUSE file system has cached:
// asking its server could wait for as long as the server is away.
std::optional<struct stat> OpenedFile(int fds, const char* descriptor) {
    struct statx found {};
    if (::statx(fds, descriptor, AT_STATX_DONT_SYNC, STATX_TYPE, &found) != 0 ||
        (found.stx_mask & STATX_TYPE) == 0) {
        return std::nullopt;
    }
    struct stat status {};
    status.st_mode = found.stx_mode;
    status.st_rdev = makedev(found.stx_rdev_major, found.stx_rdev_minor);
    status.st_dev = makedev(found.stx_dev_major, found.stx_dev_minor);
    return status;
}

// The inode number the kernel gives the initial PID namespace (PROC_PID_INIT_INO).
constexpr ino_t kInitialPidNamespace = 0xEFFFFFFCU;

// Why /proc, even read as root, may not show every process; empty when it shows them all.
// A PID namespace of our own (a container, unshare -p) shows only its members, and so does a
// /proc mounted for one; hidepid hides whom the kernel would not let us trace.
std::string WhyProcessesMayBeHidden() {
    char self[32];
    if (::readlink("/proc/self", self, sizeof(self)) <= 0) {
        return "this process is not in the PID namespace that /proc shows";
    }
    struct stat pidNamespace {};
    if (::stat("/proc/self/ns/pid", &pidNamespace) == 0) {
        if (pidNamespace.st_ino != kInitialPidNamespace) {
            return "this process runs in a PID namespace of its own, which shows only its "
                   "members";
        }
    } else if (errno != ENOENT) { // ENOENT: a kernel without PID namespaces
        return "the PID namespace of this process cannot be read";
    }
    const std::string options = ProcMountOptions();
    for (const std::string_view option : Split(options, ',')) {
        if (option.compare(0, 8, "hidepid=") == 0 && option != "hidepid=0" &&
            option != "hidepid=off") {
            return std::string(kProc) + " is mounted with " + std::string(option);
        }
    }
    return {};
}

} // namespace

// Which mounts may hold a device that a stat can look at without waiting on anything outside
// the kernel; every process of a mount namespace shares its table.
class DeviceMounts {
  public:
    // By the mount that the descriptor's fdinfo names: one marked nodev cannot have given a
    // device, one of a network or FUSE file system is not asked. A mount not in the table
    // (made since it was read) is looked at.
    bool MayLookAt(int proc, const std::string& folder, int fdInfo, const char* descriptor) {
        const std::string info = ReadSmallFileAt(fdInfo, descriptor);
        constexpr std::string_view kKey = "mnt_id:";
        const std::size_t at = info.find(kKey);
        const std::size_t digits =
            at == std::string::npos ? at : info.find_first_not_of(" \t", at + kKey.size());
        int mount = 0;
        if (digits == std::string::npos ||
            std::from_chars(info.data() + digits, info.data() + info.size(), mount).ec !=
                std::errc()) {
            return true;
        }
        const std::unordered_map<int, bool>& mounts = MountsOf(proc, folder);
        const auto found = mounts.find(mount);
        return found == mounts.end() || found->second;
    }

  private:
    const std::unordered_map<int, bool>& MountsOf(int proc, const std::string& folder) {
        struct stat space {};
        const ino_t key =
            ::fstatat(proc, (folder + "/ns/mnt").c_str(), &space, 0) == 0 ? space.st_ino : 0;
        if (key != 0) {
            if (const auto known = m_byNamespace.find(key); known != m_byNamespace.end()) {
                return known->second;
            }
        }
        std::unordered_map<int, bool>& mounts = m_byNamespace[key];
        mounts.clear();
        ForEachMount(WholeFileAt(proc, folder + "/mountinfo"), [&](const MountLine& line) {
            mounts[line.id] = !HasOption(line.options, "nodev") && !AnswersFromElsewhere(line.type);
        });
        return mounts;
    }

    std::map<ino_t, std::unordered_map<int, bool>> m_byNamespace;
};

OpenDeviceTable OpenDeviceTable::Read(pid_t except) {
    OpenDeviceTable table;
    DeviceMounts mounts;
    const Directory proc = OpenDirectoryAt(AT_FDCWD, kProc);
    if (!proc) {
        table.m_unseen = std::string(kProc) + " cannot be read";
        return table;
    }
    const int procFd = ::dirfd(proc.get());
    table.m_unseen = WhyProcessesMayBeHidden();
    // pid 1 always lives; unseen, the mount hides other users' processes (hidepid).
    if (table.m_unseen.empty() && ::faccessat(procFd, "1", F_OK, 0) != 0) {
        table.m_unseen = "other users' processes are hidden in " + std::string(kProc);
    }
    while (const dirent* entry = ::readdir(proc.get())) {
        const pid_t pid = PidOfName(entry->d_name);
        if (pid != 0 && pid != except) {
            table.ReadProcess(procFd, pid, mounts);
        }
    }
    if (table.m_unreadable > 0 && table.m_unseen.empty()) {
        table.m_unseen = "the open files of " + std::to_string(table.m_unreadable) +
                         (table.m_unreadable == 1 ? " process" : " processes") + " cannot be read";
    }
    return table;
}

void OpenDeviceTable::ReadProcess(int proc, pid_t pid, DeviceMounts& mounts) {
    const std::string folder = std::to_string(pid);
    const Directory fds = OpenDirectoryAt(proc, folder + "/fd");
    if (!fds) {
        m_unreadable += errno == ENOENT || errno == ESRCH ? 0 : 1; // ENOENT: it has ended
        return;
    }
    const int fdsFd = ::dirfd(fds.get());
    const UniqueFd fdInfo(
        ::openat(proc, (folder + "/fdinfo").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    bool any = false;
    while (const dirent* entry = ::readdir(fds.get())) {
        const std::optional<struct stat> status =
            MayBeADevice(LinkTextAt(fdsFd, entry->d_name)) && fdInfo.Valid() &&
                    mounts.MayLookAt(proc, folder, fdInfo.Get(), entry->d_name)
                ? OpenedFile(fdsFd, entry->d_name)
                : std::nullopt;
        if (!status || !S_ISCHR(status->st_mode)) {
            continue;
        }
        if (IsMultiplexer(status->st_rdev)) {
            const long index = KeptPtyIndex(fdInfo.Get(), entry->d_name);
            if (index >= 0) {
                m_keepers.push_back({pid, index});
            }
        } else {
            m_opened.push_back({pid, status->st_rdev, status->st_dev});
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
