#pragma once

#include <sys/stat.h>
#include <sys/types.h>

namespace linux_platform {

struct FileLock {
    bool readable = true; // false: the kernel's lock table could not be read
    bool held = false;
    pid_t pid = 0; // the process that took it, as the table says; 0 when it names none
};

// A lock held on a file (flock, POSIX or open file description lock), as /proc/locks lists
// it by the file's device and inode: seen without opening the file. Waiters do not count.
FileLock LockOnFile(const struct stat& file);

} // namespace linux_platform
