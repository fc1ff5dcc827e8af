#include "stop_signals.h"

#include <poll.h>
#include <sys/signalfd.h>

#include <csignal>

bool StopSignals::Install() {
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    if (sigprocmask(SIG_BLOCK, &stops, nullptr) != 0) {
        return false;
    }
    // A client that goes away must not kill us through a write to a closed pipe.
    if (std::signal(SIGPIPE, SIG_IGN) == SIG_ERR) {
        return false;
    }
    m_fd.Reset(signalfd(-1, &stops, SFD_NONBLOCK | SFD_CLOEXEC));
    return m_fd.Valid();
}

bool StopSignals::Wait(int milliseconds) const {
    if (m_arrived) {
        return true;
    }
    pollfd watch{m_fd.Get(), POLLIN, 0};
    m_arrived = ::poll(&watch, 1, milliseconds) > 0;
    return m_arrived;
}
