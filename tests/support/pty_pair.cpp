/*
 * Opens a pseudo-terminal, puts its slave side in raw mode and lets a test send and receive bytes
 * through the master. Construction goes from the master to the slave's path to the slave's
 * descriptor, and a failed step leaves m_master or m_slave at -1, which Valid reports. LinkAt
 * records each link it makes, and the destructor removes those before it closes the descriptors.
 */
#include "pty_pair.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

int OpenMaster() {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    // The slave cannot be opened until the master has been granted and unlocked.
    if (master >= 0 && (::grantpt(master) != 0 || ::unlockpt(master) != 0)) {
        ::close(master);
        return -1;
    }
    return master;
}

// Without raw mode the terminal layer could echo input, hold it back until a line end and
// translate line ends.
bool MakeRaw(int fd) {
    termios attributes{};
    if (::tcgetattr(fd, &attributes) != 0) {
        return false;
    }
    ::cfmakeraw(&attributes);
    return ::tcsetattr(fd, TCSANOW, &attributes) == 0;
}

int RemainingMs(std::chrono::steady_clock::time_point deadline) {
    // Rounds up, so 0.4 ms left still polls for 1 ms; rounding down would turn it into a poll that
    // does not wait.
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

} // namespace

PtyPair::PtyPair() : m_master(OpenMaster()) {
    char name[PATH_MAX];
    if (m_master < 0 || ::ptsname_r(m_master, name, sizeof(name)) != 0) {
        return;
    }
    m_slavePath = name;
    // O_NOCTTY keeps the slave from becoming the controlling terminal of the test process.
    m_slave = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m_slave >= 0 && !MakeRaw(m_slave)) {
        ::close(m_slave);
        m_slave = -1;
    }
}

PtyPair::~PtyPair() {
    for (const std::string& link : m_links) {
        ::unlink(link.c_str());
    }
    if (m_slave >= 0) {
        ::close(m_slave);
    }
    CloseMaster();
}

void PtyPair::CloseMaster() {
    if (m_master >= 0) {
        ::close(m_master);
        // A test may close the master early; -1 makes the destructor's second call do nothing.
        m_master = -1;
    }
}

bool PtyPair::LinkAt(const std::string& path) {
    if (::symlink(m_slavePath.c_str(), path.c_str()) != 0) {
        return false;
    }
    m_links.push_back(path);
    return true;
}

bool PtyPair::SendFromMaster(const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // write may take just part of the data, so the next round goes on from `sent`.
        const ssize_t n = ::write(m_master, bytes.data() + sent, bytes.size() - sent);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

std::string PtyPair::ReceiveAtMaster(std::size_t limit, int milliseconds) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    std::string received;
    while (received.size() < limit) {
        pollfd entry{m_master, POLLIN, 0};
        const int ready = ::poll(&entry, 1, RemainingMs(deadline));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        // A hangup can wake poll without POLLIN; the bytes gathered so far are then returned.
        if (ready <= 0 || (entry.revents & POLLIN) == 0) {
            break;
        }
        char chunk[4096];
        const ssize_t n = ::read(m_master, chunk, std::min(sizeof(chunk), limit - received.size()));
        if (n <= 0) {
            break;
        }
        received.append(chunk, static_cast<std::size_t>(n));
    }
    return received;
}
