#include "deadline.h"

#include <algorithm>
#include <climits>

namespace platform_shared {
namespace {

// About 31 years: longer limits are kept at this, which the clock can still represent.
constexpr std::uint64_t kLongestWaitMs = 1'000'000'000'000ull;

} // namespace

Deadline Deadline::AfterMs(std::uint64_t milliseconds) {
    const auto wait = std::chrono::milliseconds(std::min(milliseconds, kLongestWaitMs));
    return Deadline(Clock::now() + wait);
}

Deadline Deadline::TotalLimit(std::uint32_t perByte, std::uint32_t constant, std::uint32_t length) {
    if (perByte == 0 && constant == 0) {
        return Never();
    }
    // (2^32 - 1)^2 + 2^32 - 1 still fits in 64 bits.
    return AfterMs(std::uint64_t{perByte} * length + constant);
}

Deadline Deadline::Earlier(const Deadline& a, const Deadline& b) {
    if (!a.m_at) {
        return b;
    }
    if (!b.m_at) {
        return a;
    }
    return Deadline(std::min(*a.m_at, *b.m_at));
}

Deadline Deadline::AfterByte(const Deadline& total, std::uint32_t interval) {
    return interval == 0 ? total : Earlier(total, AfterMs(interval));
}

bool Deadline::Passed() const {
    return m_at && Clock::now() >= *m_at;
}

int Deadline::WaitMs() const {
    if (!m_at) {
        return -1;
    }
    const auto remaining = *m_at - Clock::now();
    if (remaining <= Clock::duration::zero()) {
        return 0;
    }
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(remaining).count();
    return static_cast<int>(std::min<decltype(ms)>(ms, INT_MAX));
}

std::chrono::nanoseconds Deadline::RemainingAtMost(std::chrono::nanoseconds cap) const {
    if (!m_at) {
        return cap;
    }
    const auto remaining = *m_at - Clock::now();
    return std::clamp<std::chrono::nanoseconds>(remaining, std::chrono::nanoseconds::zero(), cap);
}

} // namespace platform_shared
