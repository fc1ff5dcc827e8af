#pragma once

#include <sys/stat.h>
#include <sys/types.h>
#include <vector>

namespace posix_platform {

struct FileLock {
    bool held = false;
    pid_t pid = 0; // the process that took it, as the table says; 0 when it names none
};

// The locks held on files (flock, POSIX and open file description locks) as /proc/locks lists
// them, by each file's device and inode: seen without opening the files. Waiters do not count.
class FileLockTable {
  public:
    static FileLockTable Read();

    bool Readable() const { return m_readable; }
    FileLock On(const struct stat& file) const;

  private:
    struct Entry {
        unsigned fileSystemMajor = 0;
        unsigned fileSystemMinor = 0;
        unsigned long long inode = 0;
        pid_t pid = 0;
    };

    bool m_readable = false;
    std::vector<Entry> m_entries;
};

} // namespace posix_platform
