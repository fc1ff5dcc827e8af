#pragma once

#include <optional>
#include <string>
#include <sys/types.h>

namespace posix_platform {

// A character device node as a file: the same node whatever the links that lead to it.
struct DeviceNode {
    dev_t fileSystem = 0;
    ino_t inode = 0;
    dev_t device = 0; // the device number it stands for

    bool SameNode(const DeviceNode& other) const {
        return fileSystem == other.fileSystem && inode == other.inode;
    }
};

// The node a path leads to, links followed; none when it leads to no character device.
std::optional<DeviceNode> DeviceNodeOf(const std::string& path);

// The node at a path itself, no link followed; none when that is no character device.
std::optional<DeviceNode> DeviceNodeAt(const std::string& path);

} // namespace posix_platform
