#include "reply_writer.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace {

// One character of 8N1 is ten bit times: 10 / 9600 s.
constexpr std::int64_t kNanosPerSecond = 1000000000;
constexpr std::int64_t kByteTimeNumerator = 10 * kNanosPerSecond;
constexpr std::int64_t kBaudRate = 9600;

timespec SlotTime(const timespec& start, std::uint64_t index) {
    const auto offset = static_cast<std::int64_t>(index) * kByteTimeNumerator / kBaudRate;
    const std::int64_t total = start.tv_nsec + offset;
    timespec slot{};
    slot.tv_sec = start.tv_sec + static_cast<time_t>(total / kNanosPerSecond);
    slot.tv_nsec = static_cast<long>(total % kNanosPerSecond);
    return slot;
}

} // namespace

ReplyWriter::ReplyWriter(int master, const StopSignals& stop, bool paced,
                         Clock::time_point deadline)
    : m_master(master), m_stop(stop), m_paced(paced), m_deadline(deadline) {
    clock_gettime(CLOCK_MONOTONIC, &m_scheduleStart);
}

SendEnd ReplyWriter::Send(std::string_view bytes) {
    return m_paced ? SendPaced(bytes) : SendAtOnce(bytes);
}

SendEnd ReplyWriter::SendAtOnce(std::string_view bytes) {
    while (!bytes.empty()) {
        const SendEnd end = WriteSome(bytes);
        if (end != SendEnd::kSent) {
            return end;
        }
    }
    return SendEnd::kSent;
}

SendEnd ReplyWriter::SendPaced(std::string_view bytes) {
    while (!bytes.empty()) {
        if (m_stop.Arrived()) {
            return SendEnd::kStopped;
        }
        if (Clock::now() >= m_deadline) {
            return SendEnd::kTimedOut;
        }
        SleepUntilByteSlot();
        std::string_view one = bytes.substr(0, 1);
        while (!one.empty()) {
            const SendEnd end = WriteSome(one);
            if (end != SendEnd::kSent) {
                return end;
            }
        }
        bytes.remove_prefix(1);
        ++m_pacedBytes;
    }
    return SendEnd::kSent;
}

void ReplyWriter::SleepUntilByteSlot() {
    const timespec slot = SlotTime(m_scheduleStart, m_pacedBytes);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &slot, nullptr) == EINTR) {
    }
}

// Writes what the pseudo-terminal takes now, or waits until it takes more.
SendEnd ReplyWriter::WriteSome(std::string_view& bytes) {
    const ssize_t written = ::write(m_master, bytes.data(), bytes.size());
    if (written > 0) {
        bytes.remove_prefix(static_cast<std::size_t>(written));
        return SendEnd::kSent;
    }
    if (written < 0 && errno == EINTR) {
        return SendEnd::kSent;
    }
    if (written == 0 || errno == EAGAIN) {
        return WaitWritable();
    }
    return SendEnd::kClientGone; // EIO: the slave side has no one left
}

SendEnd ReplyWriter::WaitWritable() {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(m_deadline - Clock::now());
    if (left.count() <= 0) {
        return SendEnd::kTimedOut;
    }
    pollfd watch[2] = {{m_master, POLLOUT, 0}, {m_stop.Fd(), POLLIN, 0}};
    const int ready = ::poll(watch, 2, static_cast<int>(left.count()) + 1);
    if (ready == 0) {
        return SendEnd::kTimedOut;
    }
    if (ready > 0 && (watch[1].revents & POLLIN) != 0) {
        return SendEnd::kStopped;
    }
    if (ready > 0 && (watch[0].revents & (POLLHUP | POLLERR)) != 0) {
        return SendEnd::kClientGone;
    }
    return SendEnd::kSent;
}
