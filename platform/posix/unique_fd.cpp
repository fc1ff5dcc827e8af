#include "platform/posix/unique_fd.h"

#include <unistd.h>

namespace linux_platform {

UniqueFd::~UniqueFd() {
    Reset();
}

UniqueFd::UniqueFd(UniqueFd&& other) noexcept : m_fd(other.m_fd) {
    other.m_fd = -1;
}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
        Reset();
        m_fd = other.m_fd;
        other.m_fd = -1;
    }
    return *this;
}

void UniqueFd::Reset() {
    if (m_fd >= 0) {
        // Linux releases the descriptor even when close reports EINTR: never retry.
        ::close(m_fd);
        m_fd = -1;
    }
}

} // namespace linux_platform
