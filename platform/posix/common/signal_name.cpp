#include "platform/posix/common/signal_name.h"

#include <csignal>
#include <string.h>

namespace posix_platform {

std::string SignalName(int signal) {
    const char* const abbreviation = ::sigabbrev_np(signal);
    if (abbreviation != nullptr) {
        return std::string("SIG") + abbreviation;
    }
    // The C library names no real-time signal.
    if (signal >= SIGRTMIN && signal <= SIGRTMAX) {
        const bool upperHalf = signal > (SIGRTMIN + SIGRTMAX) / 2;
        const int offset = upperHalf ? SIGRTMAX - signal : signal - SIGRTMIN;
        const std::string base = upperHalf ? "SIGRTMAX" : "SIGRTMIN";
        return offset == 0 ? base : base + (upperHalf ? "-" : "+") + std::to_string(offset);
    }
    return "signal " + std::to_string(signal);
}

} // namespace posix_platform
