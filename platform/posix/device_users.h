#pragma once

#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <vector>

namespace linux_platform {

struct DeviceUser {
    pid_t pid = 0;
    std::string name; // its command name, bytes a terminal could act on shown as '?'
};

struct DeviceUsers {
    std::vector<DeviceUser> users;
    std::string unseen; // why some processes could not be looked at; empty when all were
};

// The live processes that have a character device open, as /proc shows their descriptors:
// any node of the same device number counts, whatever the path it was opened by. A
// pseudo-terminal's keeper (the process holding its master, often its slave too) is the far
// end of the line, not a user of it. The process `except` is left out.
DeviceUsers UsersOfDevice(const struct stat& node, pid_t except);

// "screen (pid 4242)"
std::string UserText(const DeviceUser& user);

} // namespace linux_platform
