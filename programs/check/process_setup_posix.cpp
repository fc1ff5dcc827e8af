#include "process_setup.h"

#include "platform/posix/common/signal_name.h"

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

bool DescriptorOpen(int fd) {
    return ::fcntl(fd, F_GETFD) != -1;
}

} // namespace

void GuardStandardStreams() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (DescriptorOpen(fd)) {
            continue;
        }
        // Read-only: a write to standard output or error there fails with EBADF, as it would
        // have on the closed descriptor, and open() gives the lowest free number, this one.
        const int placeholder = ::open("/dev/null", O_RDONLY);
        if (placeholder != fd && placeholder >= 0) {
            ::close(placeholder);
        }
    }
}

bool StandardOutputIsTerminal() {
    return ::isatty(STDOUT_FILENO) == 1;
}

std::string SignalName(int signal) {
    return posix_platform::SignalName(signal);
}

void EndAsSignalled(int signal) {
    static_cast<void>(std::fflush(nullptr));
    // The port was closed cleanly: SIGQUIT's default action need not write a core file.
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    static_cast<void>(std::signal(signal, SIG_DFL));
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
    static_cast<void>(::raise(signal));
    ::_exit(128 + signal);
}
