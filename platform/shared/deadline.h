#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace platform_shared {

// A point on the monotonic clock by which a wait must end, or none: the limits of reads and
// writes on every kind of line, of lock waits and of a network port's open.
class Deadline {
  public:
    static Deadline Never() { return Deadline(); }
    // From now; a longer wait than the clock can represent is kept at about 31 years.
    static Deadline AfterMs(std::uint64_t milliseconds);
    // The limit of a read or write: perByte * length + constant from now; both 0 is none.
    static Deadline TotalLimit(std::uint32_t perByte, std::uint32_t constant, std::uint32_t length);
    static Deadline Earlier(const Deadline& a, const Deadline& b);
    // The deadline once a byte came: the interval from now, but never past `total`; an
    // interval of 0 is no interval limit.
    static Deadline AfterByte(const Deadline& total, std::uint32_t interval);

    bool Bounded() const { return m_at.has_value(); }
    bool Passed() const;
    // Milliseconds for a system wait: -1 for none, otherwise the remaining time rounded up (so
    // that a wait never ends before the deadline), at most INT_MAX.
    int WaitMs() const;
    // The time that remains, but no more than `cap` (all of `cap` when there is no deadline).
    std::chrono::nanoseconds RemainingAtMost(std::chrono::nanoseconds cap) const;

  private:
    using Clock = std::chrono::steady_clock;
    Deadline() = default;
    explicit Deadline(Clock::time_point at) : m_at(at) {}

    std::optional<Clock::time_point> m_at;
};

} // namespace platform_shared
