#include "platform/posix/common/descriptor_wait.h"

#include "platform/posix/common/termination.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <poll.h>

namespace posix_platform {
namespace {

using std::chrono::nanoseconds;

// The kernel lets a wait run late by a thousandth of its length (and by the thread's timer
// slack, 50 us by default). A longer wait therefore stops short by more than that lateness and
// waits out the rest on its own: a 100 ms interval and a 10 s read time-out alike end within
// about a twentieth of a millisecond, for one wake-up more at the end of a long wait.
constexpr std::chrono::milliseconds kFinalWait{10};
constexpr nanoseconds kLongestWait = std::chrono::hours(24);

// Null (no limit) or the time to wait before looking at the deadline again.
const timespec* WaitTime(const platform_shared::Deadline& deadline, timespec& time) {
    if (!deadline.Bounded()) {
        return nullptr;
    }
    nanoseconds wait = deadline.RemainingAtMost(kLongestWait);
    const nanoseconds margin = std::max<nanoseconds>(kFinalWait, wait / 500);
    if (wait > 2 * margin) {
        wait -= margin;
    }
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(wait);
    time.tv_sec = static_cast<time_t>(seconds.count());
    time.tv_nsec = static_cast<long>((wait - seconds).count());
    return &time;
}

} // namespace

Readiness WaitForDescriptor(int fd, short events, const platform_shared::Deadline& deadline) {
    for (;;) {
        pollfd entries[] = {{fd, events, 0}, {TerminationWakeFd(), POLLIN, 0}};
        timespec time{};
        const int ready = ::ppoll(entries, 2, WaitTime(deadline, time), nullptr);
        if (entries[1].revents != 0) {
            return Readiness::kTerminated;
        }
        if (ready > 0) {
            return (entries[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0 ? Readiness::kHungUp
                                                                              : Readiness::kReady;
        }
        if (ready < 0 && errno != EINTR) {
            return Readiness::kHungUp;
        }
        if (deadline.Passed()) {
            return Readiness::kTimedOut;
        }
    }
}

} // namespace posix_platform
