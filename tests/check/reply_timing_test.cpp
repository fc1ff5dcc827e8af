#include "reply_timing.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstddef>
#include <string>

namespace {

constexpr PortTimeouts kLinkTimeouts{100, 0, 10000, 0, 1000};
constexpr std::size_t kMaxReply = 511;

TestOutcome OutcomeOf(std::size_t replyBytes, int readMilliseconds) {
    TestOutcome outcome;
    outcome.reply.assign(replyBytes, 'x');
    outcome.commandWritten = std::chrono::steady_clock::time_point(std::chrono::seconds(7));
    outcome.replyRead = outcome.commandWritten + std::chrono::milliseconds(readMilliseconds);
    return outcome;
}

struct TimingCase {
    const char* what;
    std::size_t replyBytes;
    int readMilliseconds;
    std::optional<std::int64_t> expected;
};

class ReplyTiming : public testing::TestWithParam<TimingCase> {};

TEST_P(ReplyTiming, CountsToTheLastByte) {
    const TimingCase& c = GetParam();
    EXPECT_EQ(
        ReplyMilliseconds(OutcomeOf(c.replyBytes, c.readMilliseconds), kLinkTimeouts, kMaxReply),
        c.expected)
        << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReplyTiming,
    testing::Values(TimingCase{"nothing came", 0, 10000, std::nullopt},
                    TimingCase{"the modem stopped: the interval ended the read", 360, 480, 380},
                    TimingCase{"the reply filled the read", kMaxReply, 532, 532},
                    TimingCase{"still sending at the total time-out", 200, 10000, 10000},
                    TimingCase{"ended sooner than an interval could", 360, 40, 40}),
    [](const testing::TestParamInfo<TimingCase>& info) {
        std::string name = info.param.what;
        for (char& c : name) {
            c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        }
        return name;
    });

} // namespace
