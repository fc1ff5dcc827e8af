#include "platform/posix/locks/uucp_lock.h"

#include "platform/posix/common/failure_reason.h"
#include "platform/posix/common/stderr_note.h"
#include "platform/posix/common/unique_fd.h"
#include "platform/posix/devices/device_access.h"

#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace posix_platform {
namespace {

constexpr char kLockDirectory[] = "/var/lock";
constexpr char kDevicePrefix[] = "/dev/";
constexpr mode_t kLockFileMode = 0644;
// A lock file without a readable pid is taken for one still being written while it is this
// young (a peer that creates the file first and writes it next), and for stale later. A time
// stamp in the future is no writing in progress on this clock: a planted file, or a clock set
// back; it would otherwise block for as long as it lies ahead.
constexpr std::chrono::nanoseconds kFreshAge = std::chrono::seconds(2);
constexpr char kTemporaryPrefix[] = "LTMP.";
// Taking over a stale lock can race with a peer doing the same; a few rounds settle it.
constexpr int kAttempts = 3;

enum class Creation { kCreated, kExists, kCannotWrite };

// The pid right-aligned in ten characters, then a newline.
std::string HdbContent(pid_t pid) {
    constexpr std::size_t kPidWidth = 10;
    const std::string digits = std::to_string(pid);
    const std::size_t padding = digits.size() < kPidWidth ? kPidWidth - digits.size() : 0;
    return std::string(padding, ' ') + digits + "\n";
}

std::string TemporaryPath() {
    static std::atomic<unsigned> counter{0};
    return std::string(kLockDirectory) + "/LTMP." + std::to_string(::getpid()) + "." +
           std::to_string(counter++);
}

bool WriteAll(int fd, const std::string& text) {
    return ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

// Writes a complete lock file aside and links it into place, so that no peer ever reads a
// half-written one of ours.
Creation TryCreate(const std::string& path) {
    const std::string temporary = TemporaryPath();
    bool written = false;
    {
        const UniqueFd fd(::open(temporary.c_str(),
                                 O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                 kLockFileMode));
        if (!fd.Valid()) {
            return Creation::kCannotWrite;
        }
        written =
            ::fchmod(fd.Get(), kLockFileMode) == 0 && WriteAll(fd.Get(), HdbContent(::getpid()));
    }
    const int linked = written ? ::link(temporary.c_str(), path.c_str()) : -1;
    const int linkError = errno;
    ::unlink(temporary.c_str());
    if (linked == 0) {
        return Creation::kCreated;
    }
    return written && linkError == EEXIST ? Creation::kExists : Creation::kCannotWrite;
}

struct LockFile {
    bool exists = false;
    pid_t pid = 0;                        // 0 when no pid could be read
    std::chrono::nanoseconds modified{0}; // since the epoch, to the file system's precision
    uid_t owner = 0;
    gid_t group = 0;
    bool folder = false; // no lock file, and no unlink removes it
};

// What can be known of a lock file, the pid when it is readable: one that is not is treated
// like one still being written.
LockFile ReadLockFile(const std::string& path) {
    LockFile file;
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) {
        return file;
    }
    file.exists = true;
    file.modified = std::chrono::seconds(status.st_mtim.tv_sec) +
                    std::chrono::nanoseconds(status.st_mtim.tv_nsec);
    file.owner = status.st_uid;
    file.group = status.st_gid;
    file.folder = S_ISDIR(status.st_mode);
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat opened {};
    if (!fd.Valid() || ::fstat(fd.Get(), &opened) != 0 || opened.st_ino != status.st_ino ||
        opened.st_dev != status.st_dev) {
        return file;
    }
    char text[32];
    const ssize_t length = ::read(fd.Get(), text, sizeof(text));
    if (length <= 0) {
        return file;
    }
    const char* begin = text;
    const char* const end = text + length;
    while (begin != end && *begin == ' ') {
        ++begin;
    }
    int pid = 0;
    const auto parsed = std::from_chars(begin, end, pid);
    if (parsed.ec == std::errc() && pid > 0) {
        file.pid = pid;
    }
    return file;
}

bool ProcessAlive(pid_t pid) {
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

// Whether a lock file's owner could have opened the device: by the account databases, or as
// the live process the file names, whose groups may come from elsewhere (a service's
// supplementary groups).
bool OwnerMayOpen(const LockFile& file, const struct stat& device) {
    if (MayOpenForReadWrite(AccountCredentials(file.owner, file.group), device)) {
        return true;
    }
    const std::optional<Credentials> process =
        file.pid != 0 ? ProcessCredentials(file.pid) : std::nullopt;
    return process && process->user == file.owner && MayOpenForReadWrite(*process, device);
}

// /var/lock is open to every user: a lock file counts only when its owner could have opened
// the device, so that nobody else can block a port with one.
bool OwnerEntitled(const std::string& devicePath, const std::string& path, const LockFile& file) {
    struct stat device {};
    if (::stat(devicePath.c_str(), &device) != 0 || OwnerMayOpen(file, device)) {
        return true;
    }
    NoteOnce(path + " ignored: owned by " + UserText(file.owner) + ", who may not open " +
             devicePath);
    return false;
}

bool HeldByOther(const LockFile& file) {
    if (!file.exists) {
        return false;
    }
    if (file.folder) {
        return true; // it blocks for as long as it stands
    }
    if (file.pid == 0) {
        const auto age = std::chrono::system_clock::now().time_since_epoch() - file.modified;
        return age >= std::chrono::nanoseconds::zero() && age < kFreshAge;
    }
    return ProcessAlive(file.pid);
}

std::string LockPathOf(const std::string& devicePath) {
    return std::string(kLockDirectory) + "/LCK.." + UucpLockNameOf(devicePath);
}

// The pid of one of our temporary names, "LTMP.<pid>.<n>"; 0 for any other name.
pid_t PidOfTemporary(const char* name) {
    const std::size_t prefixLength = sizeof(kTemporaryPrefix) - 1;
    if (std::string_view(name).substr(0, prefixLength) != kTemporaryPrefix) {
        return 0;
    }
    const char* const end = name + std::strlen(name);
    int pid = 0;
    const auto parsed = std::from_chars(name + prefixLength, end, pid);
    if (parsed.ec != std::errc() || pid <= 0 || parsed.ptr == end || *parsed.ptr != '.') {
        return 0;
    }
    unsigned counter = 0;
    const auto count = std::from_chars(parsed.ptr + 1, end, counter);
    return count.ec == std::errc() && count.ptr == end && count.ptr != parsed.ptr + 1 ? pid : 0;
}

// A process killed between writing its temporary file and removing it leaves it behind. They
// block nobody (each name holds its writer's pid), so the listing waits until a lock of ours
// is released, off the way to the port.
void RemoveTemporariesOfDeadProcesses() {
    DIR* const directory = ::opendir(kLockDirectory);
    if (directory == nullptr) {
        return;
    }
    while (const dirent* entry = ::readdir(directory)) {
        const pid_t pid = PidOfTemporary(entry->d_name);
        if (pid != 0 && !ProcessAlive(pid)) {
            ::unlinkat(::dirfd(directory), entry->d_name, 0);
        }
    }
    ::closedir(directory);
}

std::string HeldReason(const std::string& devicePath, const std::string& path,
                       const LockFile& file) {
    const std::string holder = file.folder     ? "a folder in its lock file's place"
                               : file.pid != 0 ? "process " + std::to_string(file.pid)
                                               : "a lock file being written";
    return "Device " + devicePath + " is locked by " + holder + " (" + path + ")";
}

} // namespace

std::string UucpLockNameOf(const std::string& devicePath) {
    const std::string prefix = kDevicePrefix;
    std::string name;
    if (devicePath.compare(0, prefix.size(), prefix) == 0) {
        name = devicePath.substr(prefix.size());
        for (char& c : name) {
            if (c == '/') {
                c = '_';
            }
        }
    } else {
        name = devicePath.substr(devicePath.rfind('/') + 1);
    }
    return name;
}

std::optional<long> LiveLockHolder(const std::string& devicePath) {
    const std::string path = LockPathOf(devicePath);
    const LockFile file = ReadLockFile(path);
    return HeldByOther(file) && OwnerEntitled(devicePath, path, file)
               ? std::optional<long>(file.pid)
               : std::nullopt;
}

std::optional<UucpLock> UucpLock::Take(const std::string& devicePath) {
    const std::string path = LockPathOf(devicePath);
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        const Creation creation = TryCreate(path);
        if (creation == Creation::kCreated) {
            return UucpLock(path);
        }
        const LockFile file = ReadLockFile(path);
        if (HeldByOther(file)) {
            // Left in place, as its owner's; the port opens without a lock file.
            if (!OwnerEntitled(devicePath, path, file)) {
                return UucpLock(std::string());
            }
            SetFailureReason(HeldReason(devicePath, path, file));
            return std::nullopt;
        }
        // A stale lock that we may not remove (another user's, in the sticky lock directory)
        // is as good as a directory we cannot write: the port opens without a lock file.
        if (creation == Creation::kCannotWrite ||
            (::unlink(path.c_str()) != 0 && (errno == EPERM || errno == EACCES))) {
            return UucpLock(std::string());
        }
    }
    SetFailureReason("Device " + devicePath + " is locked: " + path + " keeps coming back");
    return std::nullopt;
}

UucpLock::UucpLock(UucpLock&& other) noexcept : m_path(std::move(other.m_path)) {
    other.m_path.clear();
}

UucpLock::~UucpLock() {
    if (m_path.empty()) {
        return;
    }
    if (ReadLockFile(m_path).pid == ::getpid()) {
        ::unlink(m_path.c_str());
    }
    RemoveTemporariesOfDeadProcesses();
}

} // namespace posix_platform
