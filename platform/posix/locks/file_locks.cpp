#include "platform/posix/locks/file_locks.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/sysmacros.h>

namespace posix_platform {
namespace {

bool IsHeldLockKind(const std::string& kind) {
    return kind == "FLOCK" || kind == "POSIX" || kind == "OFDLCK";
}

} // namespace

FileLockTable FileLockTable::Read() {
    FileLockTable table;
    std::ifstream file("/proc/locks");
    table.m_readable = static_cast<bool>(file);
    std::string line;
    while (std::getline(file, line)) {
        // "1: FLOCK  ADVISORY  WRITE 4242 00:05:87 0 EOF", the file system's major and minor
        // in hex; a waiter has "->" after the number.
        std::istringstream fields(line);
        std::string number, kind, mode, access;
        long pid = 0;
        char colon1 = 0;
        char colon2 = 0;
        Entry entry;
        fields >> number >> kind;
        if (!IsHeldLockKind(kind)) {
            continue;
        }
        fields >> mode >> access >> pid >> std::hex >> entry.fileSystemMajor >> colon1 >>
            entry.fileSystemMinor >> colon2 >> std::dec >> entry.inode;
        if (!fields.fail() && colon1 == ':' && colon2 == ':') {
            entry.pid = pid > 0 ? static_cast<pid_t>(pid) : 0;
            table.m_entries.push_back(entry);
        }
    }
    return table;
}

FileLock FileLockTable::On(const struct stat& file) const {
    for (const Entry& entry : m_entries) {
        if (entry.fileSystemMajor == major(file.st_dev) &&
            entry.fileSystemMinor == minor(file.st_dev) && entry.inode == file.st_ino) {
            return FileLock{true, entry.pid};
        }
    }
    return FileLock{};
}

} // namespace posix_platform
