#include "link_check.h"

#include "code_page.h"

#include <array>
#include <cstring>

namespace {

constexpr int kPatternLines = 20;
constexpr int kPatternDigits = 16;

constexpr std::array<std::uint8_t, kLinkPatternLength> BuildPattern() {
    std::array<std::uint8_t, kLinkPatternLength> pattern{};
    std::size_t at = 0;
    for (int line = 0; line < kPatternLines; ++line) {
        for (int bit = kPatternDigits - 1; bit >= 0; --bit) {
            pattern[at++] = ((line >> bit) & 1) != 0 ? '1' : '0';
        }
        pattern[at++] = 'x';
        pattern[at++] = '\n';
    }
    return pattern;
}

constexpr std::array<std::uint8_t, kLinkPatternLength> kPattern = BuildPattern();

} // namespace

const std::uint8_t* LinkTestPattern() {
    return kPattern.data();
}

TestVerdict EvaluateLinkReply(const std::uint8_t* buffer, std::size_t count, std::wstring& result) {
    // A shorter reply never matches: the zero byte after it is not in the pattern.
    if (count >= kLinkPatternLength &&
        std::memcmp(buffer, kPattern.data(), kLinkPatternLength) == 0) {
        result = L"Communication confirmed!";
        return TestVerdict::kLinkConfirmed;
    }
    result = L"Communication error! Sensor output:\r\n";
    result += ReplyText(buffer, count);
    return TestVerdict::kLinkMismatch;
}

const TestProcedure<kLinkReplyBuffer, kLinkMaxReply>& LinkCheckProcedure() {
    static const TestProcedure<kLinkReplyBuffer, kLinkMaxReply> kProcedure{
        "~%TWUWM.COMD56", {100, 0, 10000, 0, 1000}, EvaluateLinkReply};
    return kProcedure;
}
