#include "platform/posix/serial_line/port_io.h"

#include "platform/posix/common/descriptor_wait.h"
#include "platform/posix/common/failure_reason.h"
#include "platform/posix/common/termination.h"

#include <cerrno>
#include <poll.h>
#include <unistd.h>

namespace posix_platform {
namespace {

using platform_shared::Deadline;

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
            // From the byte's arrival: the wait before this read woke for it, and nothing
            // sleeps between the two, so the interval ends where the line's quiet says.
            deadline = Deadline::AfterByte(total, timeouts.readInterval);
            pollSaidReadable = false;
            // With VMIN at 0 a tty hands over all it has: the next read would find nothing.
            if (hungUp || count == length) {
                continue;
            }
        } else if (got < 0 && errno == EINTR) {
            continue;
        } else {
            // With VMIN and VTIME at 0 a tty reads 0 bytes both when it has none and when it
            // hung up: only nothing read right after poll said readable is the end of the line.
            const bool nothingYet = got == 0 || errno == EAGAIN;
            if (!nothingYet) {
                return {true, count, ErrorText(errno)};
            }
            if (hungUp || (got == 0 && pollSaidReadable)) {
                return {true, count, kHungUp};
            }
        }
        const Readiness readiness = WaitForDescriptor(fd, POLLIN, deadline);
        if (readiness == Readiness::kTimedOut || readiness == Readiness::kTerminated) {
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
        const Readiness readiness = WaitForDescriptor(fd, POLLOUT, deadline);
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
