#pragma once

#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <vector>

namespace posix_platform {

struct DeviceUser {
    pid_t pid = 0;
    std::string name; // its command name, bytes a terminal could act on shown as '?'
};

class DeviceMounts;

struct DeviceUsers {
    std::vector<DeviceUser> users;
    std::string unseen; // why some processes could not be looked at; empty when all were
};

// Which live processes have which character devices open, as /proc shows their descriptors
// at the moment it is read: one pass over /proc serves any number of devices.
class OpenDeviceTable {
  public:
    // Every process but `except`.
    static OpenDeviceTable Read(pid_t except);

    // The users of a device: any node of its device number counts, whatever the path it was
    // opened by. A pseudo-terminal's keeper (the process holding its master, often its slave
    // too) is the far end of the line, not a user of it.
    DeviceUsers UsersOf(const struct stat& node) const;

  private:
    struct Opened {
        pid_t pid = 0;
        dev_t device = 0;
        dev_t fileSystem = 0;
    };
    struct Keeper {
        pid_t pid = 0;
        long ptyIndex = -1;
    };

    bool Keeps(pid_t pid, long ptyIndex) const;
    void ReadProcess(int proc, pid_t pid, DeviceMounts& mounts);

    std::vector<Opened> m_opened;
    std::vector<Keeper> m_keepers;
    std::vector<pid_t> m_processes; // those that have a character device open
    std::string m_unseen;
    int m_unreadable = 0;
};

// The same for one device, read afresh.
DeviceUsers UsersOfDevice(const struct stat& node, pid_t except);

// A process's command name as DeviceUser has it; empty when it cannot be read.
std::string CommandNameOf(pid_t pid);

// "screen (pid 4242)"
std::string UserText(const DeviceUser& user);

} // namespace posix_platform
