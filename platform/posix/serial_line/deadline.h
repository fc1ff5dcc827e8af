#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace posix_platform {

// A point on the monotonic clock by which a wait must end, or none.
class Deadline {
  public:
    static Deadline Never() { return Deadline(); }
    static Deadline AfterMs(std::uint64_t milliseconds);
    // The limit of a read or write: perByte * length + constant from now; both 0 is none.
    static Deadline TotalLimit(std::uint32_t perByte, std::uint32_t constant, std::uint32_t length);
    static Deadline Earlier(const Deadline& a, const Deadline& b);

    bool Passed() const;
    // Milliseconds to hand to poll(): -1 for none, otherwise the remaining time rounded up,
    // so that a wait never ends before the deadline.
    int PollTimeoutMs() const;
    // The time that remains, but no more than `cap` (all of `cap` when there is no deadline).
    std::chrono::nanoseconds RemainingAtMost(std::chrono::nanoseconds cap) const;

  private:
    using Clock = std::chrono::steady_clock;
    Deadline() = default;
    explicit Deadline(Clock::time_point at) : m_at(at) {}

    std::optional<Clock::time_point> m_at;
};

} // namespace posix_platform
