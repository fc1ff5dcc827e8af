#include "file_locks.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/sysmacros.h>

namespace linux_platform {
namespace {

bool IsHeldLockKind(const std::string& kind) {
    return kind == "FLOCK" || kind == "POSIX" || kind == "OFDLCK";
}

// "fd:01:1234": the file system's major and minor in hex, then the inode in decimal.
bool SameFile(const std::string& id, const struct stat& file) {
    std::istringstream fields(id);
    unsigned fileSystemMajor = 0;
    unsigned fileSystemMinor = 0;
    unsigned long long inode = 0;
    char colon1 = 0;
    char colon2 = 0;
    fields >> std::hex >> fileSystemMajor >> colon1 >> fileSystemMinor >> colon2 >> std::dec >>
        inode;
    return !fields.fail() && colon1 == ':' && colon2 == ':' &&
           fileSystemMajor == major(file.st_dev) && fileSystemMinor == minor(file.st_dev) &&
           inode == file.st_ino;
}

} // namespace

FileLock LockOnFile(const struct stat& file) {
    FileLock lock;
    std::ifstream table("/proc/locks");
    if (!table) {
        lock.readable = false;
        return lock;
    }
    std::string line;
    while (std::getline(table, line)) {
        // "1: FLOCK  ADVISORY  WRITE 4242 00:05:87 0 EOF"; a waiter has "->" after the number.
        std::istringstream fields(line);
        std::string number, kind, mode, access, pid, id;
        fields >> number >> kind;
        if (kind == "->" || !IsHeldLockKind(kind)) {
            continue;
        }
        fields >> mode >> access >> pid >> id;
        if (!fields.fail() && SameFile(id, file)) {
            lock.held = true;
            const long holder = std::strtol(pid.c_str(), nullptr, 10);
            lock.pid = holder > 0 ? static_cast<pid_t>(holder) : 0;
            return lock;
        }
    }
    return lock;
}

} // namespace linux_platform
