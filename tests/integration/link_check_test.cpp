// The link check end to end: the real port layer on a pseudo-terminal, the modem simulator
// as a separate process on the far side.

#include "modem/link_check.h"
#include "tests/support/simulated_modem.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

const std::wstring kConfirmed = L"Communication confirmed!";
const std::wstring kMismatch = L"Communication error! Sensor output:\r\n";
const std::wstring kNoData = L"Communication error! No data received from sensor!";
const std::wstring kWriteFailed = L"Failed writing command to port. ";
const std::wstring kOpenFailed = L"Failed opening port. Be sure the Morvane has the port closed!";
const std::wstring kOpening = L"Opening port...";
const std::wstring kSending = L"Sending command...";

std::string Pattern() {
    const auto* bytes = reinterpret_cast<const char*>(LinkTestPattern());
    return std::string(bytes, kLinkPatternLength);
}

std::string WithCrlf(const std::string& bytes) {
    std::string out;
    for (const char c : bytes) {
        out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    }
    return out;
}

// The replies here are ASCII: one character per byte.
std::wstring Shown(const std::string& bytes) {
    return std::wstring(bytes.begin(), bytes.end());
}

const auto kLinkCheck = [](TestOwner& owner) { return RunLinkCheck(owner); };

// Each re-pointing puts a new link in place; the device it names may carry the old number.
ino_t LinkIdentity(const std::string& path) {
    struct stat link {};
    return lstat(path.c_str(), &link) == 0 ? link.st_ino : 0;
}

// After a hang-up the simulator offers a fresh pseudo-terminal under the same name.
bool AwaitNewLink(const std::string& path, ino_t before) {
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (Clock::now() < deadline) {
        const ino_t now = LinkIdentity(path);
        if (now != 0 && now != before) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

class LinkCheckReply : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(LinkCheckReply, GivesVerdictAfterTheProgressTextsAndClosesThePort) {
    const ReplyCase& c = GetParam();
    SimulatedModem modem(2, c.args);
    ASSERT_TRUE(modem.Ready());

    const TestRun run = modem.Run(kLinkCheck);

    EXPECT_EQ(run.outcome.verdict, c.verdict);
    EXPECT_EQ(run.result, c.result);
    EXPECT_EQ(run.shown, (std::vector<std::wstring>{kOpening, kSending, c.result}));
    EXPECT_TRUE(run.portClosed);
    EXPECT_EQ(modem.Received(), "~%TWUWM.COMD56") << "the frame alone, without a terminator";
}

INSTANTIATE_TEST_SUITE_P(
    Replies, LinkCheckReply,
    ::testing::Values(
        ReplyCase{"healthy", {}, TestVerdict::kLinkConfirmed, kConfirmed},
        ReplyCase{"paced_at_line_rate", {"--paced"}, TestVerdict::kLinkConfirmed, kConfirmed},
        ReplyCase{
            "pattern_then_511_in_all", {"--extra", "151"}, TestVerdict::kLinkConfirmed, kConfirmed},
        ReplyCase{"pattern_then_more_than_a_read",
                  {"--extra", "2000"},
                  TestVerdict::kLinkConfirmed,
                  kConfirmed},
        ReplyCase{"crlf_line_ends",
                  {"--crlf"},
                  TestVerdict::kLinkMismatch,
                  kMismatch + Shown(WithCrlf(Pattern()))},
        ReplyCase{"first_359_bytes",
                  {"--truncate", "359"},
                  TestVerdict::kLinkMismatch,
                  kMismatch + Shown(Pattern().substr(0, 359))},
        ReplyCase{"single_byte", {"--truncate", "1"}, TestVerdict::kLinkMismatch, kMismatch + L"0"},
        ReplyCase{"longer_than_511_only_511_judged",
                  {"--crlf", "--flood"},
                  TestVerdict::kLinkMismatch,
                  kMismatch + Shown((WithCrlf(Pattern()) + WithCrlf(Pattern())).substr(0, 511))},
        ReplyCase{"zero_byte_at_100",
                  {"--zero-at", "100"},
                  TestVerdict::kLinkMismatch,
                  kMismatch + Shown(Pattern().substr(0, 100))},
        ReplyCase{"zero_byte_at_359",
                  {"--zero-at", "359"},
                  TestVerdict::kLinkMismatch,
                  kMismatch + Shown(Pattern().substr(0, 359))},
        ReplyCase{"zero_first_byte", {"--zero-at", "0"}, TestVerdict::kLinkMismatch, kMismatch}),
    [](const ::testing::TestParamInfo<ReplyCase>& info) { return std::string(info.param.name); });

TEST(LinkCheckSilence, FullTimeOutReportsNoDataAndFreesThePort) {
    SimulatedModem modem(2, {"--silent"});
    ASSERT_TRUE(modem.Ready());

    const TestRun run = modem.Run(kLinkCheck);

    EXPECT_EQ(run.outcome.verdict, TestVerdict::kNoData);
    EXPECT_EQ(run.shown, (std::vector<std::wstring>{kOpening, kSending, kNoData}));
    EXPECT_GE(run.elapsedMs, 9900);
    EXPECT_LE(run.elapsedMs, 11500);
    EXPECT_TRUE(run.portClosed);

    CComPort again;
    StorePortName(again.m_szName, CComPort::kNameUnits, modem.PortName());
    EXPECT_TRUE(again.Open()) << "nothing of the first run may still hold the port";
}

// A modem that hangs up ends the read at once, long before the read time-out; the name
// then leads to a fresh port, so the next run gets as far as sending again.
struct HangUpCase {
    const char* name;
    std::vector<std::string> args;
    TestVerdict verdict;
    std::wstring result;
};

std::ostream& operator<<(std::ostream& out, const HangUpCase& c) {
    return out << c.name;
}

class LinkCheckHangUp : public ::testing::TestWithParam<HangUpCase> {};

TEST_P(LinkCheckHangUp, EndsTheReadAtOnceAndTheNextRunWorks) {
    const HangUpCase& c = GetParam();
    SimulatedModem modem(2, c.args);
    ASSERT_TRUE(modem.Ready());
    const std::string link = modem.Process().LinkPath();

    for (int attempt = 0; attempt < 2; ++attempt) {
        const ino_t before = LinkIdentity(link);
        const TestRun run = modem.Run(kLinkCheck);
        EXPECT_EQ(run.outcome.verdict, c.verdict) << "run " << attempt;
        EXPECT_EQ(run.shown, (std::vector<std::wstring>{kOpening, kSending, c.result}))
            << "run " << attempt;
        EXPECT_LT(run.elapsedMs, 5000) << "run " << attempt;
        EXPECT_TRUE(run.portClosed);
        ASSERT_TRUE(AwaitNewLink(link, before));
    }
}

INSTANTIATE_TEST_SUITE_P(
    HangUps, LinkCheckHangUp,
    ::testing::Values(
        HangUpCase{"after_command", {"--hangup-after-command"}, TestVerdict::kNoData, kNoData},
        HangUpCase{"mid_reply",
                   {"--hangup-mid-reply", "200"},
                   TestVerdict::kLinkMismatch,
                   kMismatch + Shown(Pattern().substr(0, 200))}),
    [](const ::testing::TestParamInfo<HangUpCase>& info) { return std::string(info.param.name); });

TEST(LinkCheckWrite, StalledOutputFailsTheWriteAfterItsTimeOutAndClosesThePort) {
    SimulatedModem modem(2, {"--stop-output"});
    ASSERT_TRUE(modem.Ready());

    const TestRun run = modem.Run(kLinkCheck);

    EXPECT_EQ(run.outcome.verdict, TestVerdict::kWriteFailed);
    EXPECT_EQ(run.result, kWriteFailed) << "failure reason: " << sys::LastFailureReason();
    EXPECT_EQ(run.shown, (std::vector<std::wstring>{kOpening, kSending, kWriteFailed}));
    EXPECT_GE(run.elapsedMs, 900);
    EXPECT_LE(run.elapsedMs, 3000);
    EXPECT_TRUE(run.portClosed);
    EXPECT_EQ(modem.Received(), "") << "no byte of the frame may have gone out";
}

// The modem sits at com3 of the folder; COM2: has no device there. Nothing may reach the
// modem through the missing name, and the same modem under its own name shows that a byte
// would have been seen.
TEST(LinkCheckOpen, PortWithoutDeviceFailsToOpenAndSendsNothing) {
    SimulatedModem modem(2, {});
    ASSERT_TRUE(modem.Ready());
    const std::string folder = modem.Process().DeviceDir();
    ASSERT_EQ(rename(modem.Process().LinkPath().c_str(), (folder + "/com3").c_str()), 0);

    const TestRun missing = RunOnPort(L"COM2:", kLinkCheck);

    EXPECT_EQ(missing.outcome.verdict, TestVerdict::kOpenFailed);
    EXPECT_EQ(missing.shown, (std::vector<std::wstring>{kOpening, kOpenFailed}));
    EXPECT_TRUE(missing.portClosed);
    EXPECT_EQ(sys::LastFailureReason(),
              "cannot open " + folder + "/com2: No such file or directory");
    EXPECT_EQ(modem.Received(), "");

    const TestRun present = RunOnPort(L"COM3:", kLinkCheck);
    EXPECT_EQ(present.result, kConfirmed);
    EXPECT_EQ(modem.Received(), "~%TWUWM.COMD56");
}

} // namespace
