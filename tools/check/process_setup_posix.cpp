#include "process_setup.h"

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <string.h>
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
    const char* const abbreviation = ::sigabbrev_np(signal);
    if (abbreviation != nullptr) {
        return std::string("SIG") + abbreviation;
    }
    // The C library names no real-time signal: named as kill -l names them.
    if (signal >= SIGRTMIN && signal <= SIGRTMAX) {
        const bool upperHalf = signal > (SIGRTMIN + SIGRTMAX) / 2;
        const int offset = upperHalf ? SIGRTMAX - signal : signal - SIGRTMIN;
        const std::string base = upperHalf ? "SIGRTMAX" : "SIGRTMIN";
        return offset == 0 ? base : base + (upperHalf ? "-" : "+") + std::to_string(offset);
    }
    return "signal " + std::to_string(signal);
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
