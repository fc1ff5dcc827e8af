#include "pseudo_terminal.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

using posix_platform::UniqueFd;

namespace {

bool OpenRawSlave(const std::string& path, UniqueFd& slave) {
    slave.Reset(::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
    termios settings{};
    if (!slave.Valid() || tcgetattr(slave.Get(), &settings) != 0) {
        return false;
    }
    cfmakeraw(&settings);
    cfsetispeed(&settings, B9600);
    cfsetospeed(&settings, B9600);
    return tcsetattr(slave.Get(), TCSANOW, &settings) == 0;
}

std::string SystemError(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

} // namespace

bool PseudoTerminal::Open(std::string& error) {
    HangUp();
    UniqueFd master(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!master.Valid() || grantpt(master.Get()) != 0 || unlockpt(master.Get()) != 0) {
        error = SystemError("cannot open a pseudo-terminal");
        return false;
    }
    char name[128] = {};
    const int flags = fcntl(master.Get(), F_GETFL);
    if (ptsname_r(master.Get(), name, sizeof(name)) != 0 || flags < 0 ||
        fcntl(master.Get(), F_SETFL, flags | O_NONBLOCK) != 0) {
        error = SystemError("cannot set up the pseudo-terminal");
        return false;
    }
    m_slavePath = name;
    m_master = std::move(master);
    if (!OpenRawSlave(m_slavePath, m_ownSlave)) {
        error = SystemError(("cannot open " + m_slavePath).c_str());
        HangUp();
        return false;
    }
    return true;
}

void PseudoTerminal::HangUp() {
    m_ownSlave.Reset();
    m_master.Reset();
}

bool PseudoTerminal::ReattachOwnSlave() {
    return m_ownSlave.Valid() || OpenRawSlave(m_slavePath, m_ownSlave);
}

bool PseudoTerminal::StopSlaveOutput() {
    return tcflow(m_ownSlave.Get(), TCOOFF) == 0;
}

int PseudoTerminal::PendingForClient() const {
    int pending = 0;
    if (ioctl(m_ownSlave.Get(), FIONREAD, &pending) != 0) {
        return -1;
    }
    return pending;
}
