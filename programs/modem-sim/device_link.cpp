#include "device_link.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

std::string ReadLinkTarget(const std::string& path) {
    std::vector<char> buffer(4096);
    const ssize_t length = ::readlink(path.c_str(), buffer.data(), buffer.size());
    return length > 0 ? std::string(buffer.data(), static_cast<std::size_t>(length))
                      : std::string();
}

} // namespace

DeviceLink::~DeviceLink() {
    // Leave the name alone if someone else has pointed it elsewhere meanwhile.
    if (!m_target.empty() && ReadLinkTarget(m_path) == m_target) {
        ::unlink(m_path.c_str());
    }
}

bool DeviceLink::PointAt(const std::string& target, std::string& error) {
    struct stat existing {};
    if (::lstat(m_path.c_str(), &existing) == 0 && !S_ISLNK(existing.st_mode)) {
        error = "refusing to replace " + m_path + ": it exists and is not a symbolic link";
        return false;
    }
    const std::string temporary = m_path + ".tmp." + std::to_string(::getpid());
    ::unlink(temporary.c_str());
    if (::symlink(target.c_str(), temporary.c_str()) != 0) {
        error = "cannot create a link beside " + m_path + ": " + std::strerror(errno);
        return false;
    }
    if (::rename(temporary.c_str(), m_path.c_str()) != 0) {
        error = "cannot link " + m_path + ": " + std::strerror(errno);
        ::unlink(temporary.c_str());
        return false;
    }
    m_target = target;
    return true;
}
