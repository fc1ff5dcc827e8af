#include "platform/posix/discovery/device_node.h"

#include <sys/stat.h>

namespace posix_platform {

namespace {

std::optional<DeviceNode> NodeOf(int result, const struct stat& status) {
    if (result != 0 || !S_ISCHR(status.st_mode)) {
        return std::nullopt;
    }
    return DeviceNode{status.st_dev, status.st_ino, status.st_rdev};
}

} // namespace

std::optional<DeviceNode> DeviceNodeOf(const std::string& path) {
    struct stat status {};
    return NodeOf(::stat(path.c_str(), &status), status);
}

std::optional<DeviceNode> DeviceNodeAt(const std::string& path) {
    struct stat status {};
    return NodeOf(::lstat(path.c_str(), &status), status);
}

} // namespace posix_platform
