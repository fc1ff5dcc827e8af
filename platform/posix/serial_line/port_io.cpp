#include "platform/posix/serial_line/port_io.h"

#include "platform/posix/failure_reason.h"
#include "platform/posix/serial_line/deadline.h"
#include "platform/posix/serial_line/termination.h"

#include <cerrno>
#include <chrono>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace posix_platform {
namespace {

enum class Readiness { kReady, kTimedOut, kHungUp, kTerminationRequested };

// The kernel lets a poll time-out run late by a thousandth of its length; a long wait
// therefore stops a second short and waits out the last second on its own, which keeps a
// 10 s read time-out within a millisecond.
constexpr int kFinalPollMs = 1000;

// Bytes that trickle in at line rate would wake the reader once each; letting a few byte
// times gather costs the read at most this much at its end.
constexpr std::chrono::milliseconds kGatherTime{3};

int PollSliceMs(const Deadline& deadline) {
    const int remaining = deadline.PollTimeoutMs();
    return remaining > kFinalPollMs ? remaining - kFinalPollMs : remaining;
}

// Waits until the descriptor is ready for `events`, the deadline passes or a termination
// request comes; any other signal only makes it wait again for the time that remains.
Readiness WaitFor(int fd, short events, const Deadline& deadline) {
    for (;;) {
        pollfd entries[] = {{fd, events, 0}, {TerminationWakeFd(), POLLIN, 0}};
        const int ready = ::poll(entries, 2, PollSliceMs(deadline));
        if (entries[1].revents != 0) {
            return Readiness::kTerminationRequested;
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

Deadline AfterByte(const Deadline& total, std::uint32_t interval) {
    return interval == 0 ? total : Deadline::Earlier(total, Deadline::AfterMs(interval));
}

// A hang-up shows as an event or an end of file, not as an error with words of its own.
constexpr char kHungUp[] = "the line hung up";

} // namespace

TransferOutcome ReadWithTimeouts(int fd, std::uint8_t* buffer, std::uint32_t length,
                                 const sys::PortTimeouts& timeouts,
                                 platform_shared::ArrivalObserver* observer) {
    if (TerminationRequest() != 0) {
        return {true, 0, {}};
    }
    const Deadline total =
        Deadline::TotalLimit(timeouts.readTotalPerByte, timeouts.readTotalConstant, length);
    Deadline deadline = total;
    std::uint32_t count = 0;
    // After a hang-up only what is already there is read, no more waiting.
    bool hungUp = false;
    bool pollSaidReadable = false;
    while (count < length) {
        const ssize_t got = ::read(fd, buffer + count, length - count);
        if (got > 0) {
            if (observer != nullptr) {
                observer->Arrived(buffer + count, static_cast<std::uint32_t>(got));
            }
            count += static_cast<std::uint32_t>(got);
            deadline = AfterByte(total, timeouts.readInterval);
            pollSaidReadable = false;
            if (count < length) {
                std::this_thread::sleep_for(deadline.RemainingAtMost(kGatherTime));
            }
            continue;
        }
        if (got < 0 && errno == EINTR) {
            continue;
        }
        // With VMIN and VTIME at 0 a tty reads 0 bytes both when it has none and when it hung
        // up: only nothing read right after poll said readable is the end of the line.
        const bool nothingYet = got == 0 || errno == EAGAIN;
        if (!nothingYet) {
            return {true, count, ErrorText(errno)};
        }
        if (hungUp || (got == 0 && pollSaidReadable)) {
            return {true, count, kHungUp};
        }
        const Readiness readiness = WaitFor(fd, POLLIN, deadline);
        if (readiness == Readiness::kTimedOut || readiness == Readiness::kTerminationRequested) {
            break;
        }
        hungUp = readiness == Readiness::kHungUp;
        pollSaidReadable = true;
    }
    return {true, count, {}};
}

TransferOutcome WriteWithTimeouts(int fd, const std::uint8_t* data, std::uint32_t length,
                                  const sys::PortTimeouts& timeouts) {
    if (TerminationRequest() != 0) {
        return {true, 0, {}};
    }
    const Deadline deadline =
        Deadline::TotalLimit(timeouts.writeTotalPerByte, timeouts.writeTotalConstant, length);
    std::uint32_t count = 0;
    while (count < length) {
        const ssize_t sent = ::write(fd, data + count, length - count);
        if (sent > 0) {
            count += static_cast<std::uint32_t>(sent);
            continue;
        }
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        if (sent == 0 || errno != EAGAIN) {
            return {false, count, sent == 0 ? kHungUp : ErrorText(errno)};
        }
        // A termination request ends the write as its time-out would.
        const Readiness readiness = WaitFor(fd, POLLOUT, deadline);
        if (readiness == Readiness::kHungUp) {
            return {false, count, kHungUp};
        }
        if (readiness != Readiness::kReady) {
            return {true, count, {}};
        }
    }
    return {true, count, {}};
}

} // namespace posix_platform
