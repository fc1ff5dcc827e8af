#pragma once

#include <string>
#include <sys/stat.h>

namespace posix_platform {

// What a directory entry is, as a message names it: "a folder", "a FIFO", "a file".
inline std::string FileKindText(mode_t mode) {
    if (S_ISDIR(mode)) {
        return "a folder";
    }
    if (S_ISLNK(mode)) {
        return "a symbolic link";
    }
    if (S_ISFIFO(mode)) {
        return "a FIFO";
    }
    if (S_ISSOCK(mode)) {
        return "a socket";
    }
    if (S_ISCHR(mode)) {
        return "a character device";
    }
    if (S_ISBLK(mode)) {
        return "a block device";
    }
    return "a file";
}

} // namespace posix_platform
