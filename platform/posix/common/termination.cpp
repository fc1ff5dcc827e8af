#include "platform/posix/common/termination.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <iterator>
#include <unistd.h>

namespace posix_platform {
namespace {

// Signals whose default action does not end the process, or that cannot be caught.
constexpr int kNotEnding[] = {SIGCHLD, SIGCONT, SIGURG,  SIGWINCH, SIGTSTP,
                              SIGTTIN, SIGTTOU, SIGKILL, SIGSTOP};
// A fault of the process itself: a handler that returns would re-run the faulting
// instruction, so these keep their default (and a debugger its breakpoints).
constexpr int kFaults[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP, SIGSYS};

bool Listed(int signal, const int* begin, const int* end) {
    return std::find(begin, end, signal) != end;
}

// Every signal that would otherwise end the process while it holds the port, real-time ones
// included. SIGPIPE stays ignored: a write to a closed pipe gives EPIPE instead. The numbers
// between SIGSYS and SIGRTMIN belong to the C library's threads.
bool IsRequestSignal(int signal) {
    if (signal == SIGPIPE || (signal > SIGSYS && signal < SIGRTMIN)) {
        return false;
    }
    return !Listed(signal, std::begin(kNotEnding), std::end(kNotEnding)) &&
           !Listed(signal, std::begin(kFaults), std::end(kFaults));
}

std::atomic<int> g_signal{0};
std::atomic<int> g_wakeRead{-1};
std::atomic<int> g_wakeWrite{-1};
static_assert(std::atomic<int>::is_always_lock_free, "used from a signal handler");

// Async-signal-safe: lock-free atomics and write(2) only. The byte is never read, so the
// pipe stays readable for every later wait.
extern "C" void RecordRequest(int signal) {
    const int savedErrno = errno;
    int none = 0;
    if (g_signal.compare_exchange_strong(none, signal)) {
        const char byte = 1;
        const ssize_t ignored = ::write(g_wakeWrite.load(), &byte, 1);
        static_cast<void>(ignored);
    }
    errno = savedErrno;
}

bool MakeWakePipe() {
    if (g_wakeRead.load() >= 0) {
        return true;
    }
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        return false;
    }
    g_wakeWrite.store(fds[1]);
    g_wakeRead.store(fds[0]);
    return true;
}

} // namespace

void CatchTerminationRequests() {
    // A write to a closed pipe must give EPIPE, not end the process while it holds the port.
    static_cast<void>(std::signal(SIGPIPE, SIG_IGN));
    if (!MakeWakePipe()) {
        return;
    }
    struct sigaction action {};
    action.sa_handler = RecordRequest;
    sigemptyset(&action.sa_mask);
    for (int signal = 1; signal <= SIGRTMAX; ++signal) {
        if (IsRequestSignal(signal)) {
            sigaddset(&action.sa_mask, signal);
        }
    }
    // Restarted, so that output in progress is not cut; the waits wake on the pipe instead.
    action.sa_flags = SA_RESTART;
    for (int signal = 1; signal <= SIGRTMAX; ++signal) {
        if (IsRequestSignal(signal)) {
            ::sigaction(signal, &action, nullptr);
        }
    }
}

int TerminationRequest() {
    return g_signal.load();
}

int TerminationWakeFd() {
    return g_wakeRead.load();
}

} // namespace posix_platform
