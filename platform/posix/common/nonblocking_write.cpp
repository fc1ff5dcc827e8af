#include "platform/posix/common/nonblocking_write.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace posix_platform {

NonblockingWrite::NonblockingWrite(int fd) : m_fd(fd) {
    struct stat status {};
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags == -1 || ::fstat(fd, &status) != 0) {
        return;
    }
    // Not open for writing (a read-only placeholder for a closed stream): the write fails at
    // once, as it must, where a description of our own would take it.
    const bool readOnly = (flags & O_ACCMODE) == O_RDONLY;
    if (readOnly || S_ISREG(status.st_mode) || S_ISBLK(status.st_mode)) {
        m_mode = Mode::kPlain;
        return;
    }
    if (S_ISSOCK(status.st_mode)) {
        m_mode = Mode::kSocket;
        return;
    }
    // A description of our own: O_NONBLOCK on the shared one would reach every other process
    // that writes to it. A terminal opened again must not become our controlling one.
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    m_own = UniqueFd(::open(self.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat opened {};
    if (m_own.Valid() && ::fstat(m_own.Get(), &opened) == 0 && opened.st_ino == status.st_ino &&
        opened.st_dev == status.st_dev && opened.st_rdev == status.st_rdev) {
        m_mode = Mode::kOwnDescription;
    } else {
        m_own = UniqueFd();
    }
}

NonblockingWrite::Result NonblockingWrite::Write(std::string_view text) {
    std::size_t written = 0;
    while (written < text.size()) {
        const std::string_view rest = text.substr(written);
        ssize_t sent = -1;
        errno = EAGAIN;
        switch (m_mode) {
        case Mode::kPlain:
            sent = ::write(m_fd, rest.data(), rest.size());
            break;
        case Mode::kSocket:
            sent = ::send(m_fd, rest.data(), rest.size(), MSG_DONTWAIT);
            break;
        case Mode::kOwnDescription:
            sent = ::write(m_own.Get(), rest.data(), rest.size());
            break;
        case Mode::kNone:
            break;
        }
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        if (sent <= 0) {
            const int error = sent < 0 ? errno : EIO;
            return {written, error == EWOULDBLOCK ? EAGAIN : error};
        }
        written += static_cast<std::size_t>(sent);
    }
    return {written, 0};
}

} // namespace posix_platform
