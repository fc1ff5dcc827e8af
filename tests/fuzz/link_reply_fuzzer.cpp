// The link check's evaluation on arbitrary replies, handed over as the sequence does: at
// most the maximum read, a zero byte after it.

#include "fuzz_check.h"
#include "modem/link_check.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace {

// The pattern from its rule, not from the product's table: for k = 0..19, k in 16 binary
// digits, then 'x' and a line feed.
std::string ReferencePattern() {
    std::string pattern;
    for (unsigned k = 0; k < 20; ++k) {
        for (int bit = 15; bit >= 0; --bit) {
            pattern.push_back(((k >> bit) & 1u) != 0 ? '1' : '0');
        }
        pattern += "x\n";
    }
    return pattern;
}

bool StartsWithPattern(const std::uint8_t* reply, std::size_t count) {
    static const std::string pattern = ReferencePattern();
    if (count < pattern.size()) {
        return false;
    }
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (reply[i] != static_cast<std::uint8_t>(pattern[i])) {
            return false;
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::size_t count = std::min(size, kLinkMaxReply);
    std::array<std::uint8_t, kLinkReplyBuffer> buffer{};
    std::copy(data, data + count, buffer.begin());
    buffer[count] = 0;

    std::wstring result = L"stale";
    const TestVerdict verdict = EvaluateLinkReply(buffer.data(), count, result);

    if (StartsWithPattern(buffer.data(), count)) {
        FUZZ_CHECK(verdict == TestVerdict::kLinkConfirmed);
        FUZZ_CHECK(result == L"Communication confirmed!");
        return 0;
    }
    const std::wstring prefix = L"Communication error! Sensor output:\r\n";
    FUZZ_CHECK(verdict == TestVerdict::kLinkMismatch);
    FUZZ_CHECK(result.compare(0, prefix.size(), prefix) == 0);
    // The shown reply: one character per byte up to the first zero, ASCII unchanged.
    const std::size_t shown = std::find(buffer.begin(), buffer.begin() + count, 0) - buffer.begin();
    FUZZ_CHECK(result.size() == prefix.size() + shown);
    for (std::size_t i = 0; i < shown; ++i) {
        FUZZ_CHECK(buffer[i] >= 0x80 || result[prefix.size() + i] == buffer[i]);
    }
    return 0;
}
