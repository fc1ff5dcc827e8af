#include "platform/posix/descriptor_wait.h"

#include "platform/posix/serial_line/termination.h"

#include <cerrno>
#include <chrono>
#include <poll.h>

namespace posix_platform {
namespace {

using std::chrono::nanoseconds;

// The kernel lets a wait run late by a thousandth of its length, at most 100 ms; a longer wait
// therefore stops 100 ms short and waits out the rest on its own, which keeps a 10 s read
// time-out, like a 100 ms interval, within a tenth of a millisecond.
constexpr std::chrono::milliseconds kFinalWait{100};
constexpr nanoseconds kLongestWait = std::chrono::hours(24);

// Null (no limit) or the time to wait before looking at the deadline again.
const timespec* WaitTime(const platform_shared::Deadline& deadline, timespec& time) {
    if (!deadline.Bounded()) {
        return nullptr;
    }
    nanoseconds wait = deadline.RemainingAtMost(kLongestWait);
    if (wait > 2 * kFinalWait) {
        wait -= kFinalWait;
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
