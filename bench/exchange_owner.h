#pragma once

// What both sides of the exchange benchmark, Linux and Windows, measure an exchange with.

#include "modem/owner_fields.h"

#include <chrono>
#include <string>
#include <vector>

using Clock = std::chrono::steady_clock;

// The wall clock and this process's CPU time, in milliseconds, at one moment.
struct Mark {
    Clock::time_point at;
    double cpuMs;
};

// Each benchmark program reads its own system's CPU clock.
Mark Now();

inline double Ms(Clock::duration span) {
    return std::chrono::duration<double, std::milli>(span).count();
}

// An owner without a window. It notes both clocks whenever the procedure shows a text, which
// splits an exchange into the opening and the rest.
struct BenchOwner : OwnerFields {
    std::vector<Mark> marks;

    bool ReadControls() { return true; }
    bool UpdateControls() {
        marks.push_back(Now());
        return true;
    }
};
