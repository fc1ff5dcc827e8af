#include "platform/posix/discovery/device_node.h"

#include <sys/stat.h>

namespace posix_platform {

std::optional<DeviceNode> DeviceNodeOf(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0 || !S_ISCHR(status.st_mode)) {
        return std::nullopt;
    }
    return DeviceNode{status.st_dev, status.st_ino, status.st_rdev};
}

} // namespace posix_platform
