// The status query end to end: the real port layer on a pseudo-terminal, the modem simulator
// as a separate process on the far side.

#include "modem/status_query.h"
#include "port/port_name.h"
#include "tests/support/simulated_modem.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kComNumber = 3;
const std::string kExampleReply = "3000 0 5 6 7 -0001 1 8 9 10 123\r\n";
const std::wstring kExampleReport = L"Signal strength = 1095\r\n"
                                    L"Error number = 0 (no error)\r\n"
                                    L"Range = 12.300000 m\r\n"
                                    L"Comm failure reported! (-0001)\r\n"
                                    L"Modem baud: 300 bps\r\n"
                                    L"Sensor output:\r\n";
const std::wstring kUnparsed = L"Failed parsing all fields. Sensor output:\r\n";
const std::wstring kOpening = L"Opening port...";
const std::wstring kSending = L"Sending command...";
const std::wstring kNoData = L"Communication error! No data received from sensor!";

// The replies here are ASCII: one character per byte.
std::wstring Shown(const std::string& bytes) {
    return std::wstring(bytes.begin(), bytes.end());
}

const auto kStatusQuery = [](TestOwner& owner) { return RunStatusQuery(owner); };

class StatusQueryReply : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(StatusQueryReply, ReportsAfterTheProgressTextsAndClosesThePort) {
    const ReplyCase& c = GetParam();
    SimulatedModem modem(kComNumber, c.args);
    ASSERT_TRUE(modem.Ready());

    const TestRun run = modem.Run(kStatusQuery);

    EXPECT_EQ(run.outcome.verdict, c.verdict);
    EXPECT_EQ(run.result, c.result);
    EXPECT_EQ(run.shown, (std::vector<std::wstring>{kOpening, kSending, c.result}));
    EXPECT_TRUE(run.portClosed);
    EXPECT_EQ(modem.Received(), "~%TWUWM.COMD01") << "the frame alone, without a terminator";
}

// 100 bytes sent at the line rate; only the first 78 are read.
const std::string kLongReply = "3000 0 5 6 7 -0001 1 8 9 10 123 " + std::string(66, '7') + "\r\n";
const std::string kFloodRead = (kExampleReply + kExampleReply + kExampleReply).substr(0, 78);

INSTANTIATE_TEST_SUITE_P(
    Replies, StatusQueryReply,
    ::testing::Values(
        ReplyCase{"worked_example",
                  {},
                  TestVerdict::kStatusReported,
                  kExampleReport + Shown(kExampleReply)},
        ReplyCase{"ten_fields",
                  {"--status", "3000 0 5 6 7 -0001 1 8 9 10\\r\\n"},
                  TestVerdict::kStatusUnparsed,
                  kUnparsed + L"3000 0 5 6 7 -0001 1 8 9 10\r\n"},
        ReplyCase{"blank_runs_and_a_zero_baud_field",
                  {"--status", "  3000   0 5 6 7  -0001 0 8 9 10   -45\\r\\n"},
                  TestVerdict::kStatusReported,
                  L"Signal strength = 1095\r\nError number = 0 (no error)\r\n"
                  L"Range = -4.500000 m\r\nComm failure reported! (-0001)\r\n"
                  L"Modem baud: 1200 bps\r\nSensor output:\r\n"
                  L"  3000   0 5 6 7  -0001 0 8 9 10   -45\r\n"},
        ReplyCase{"longer_than_a_read_paced",
                  {"--paced", "--status", kLongReply},
                  TestVerdict::kStatusReported,
                  kExampleReport + Shown(kLongReply.substr(0, 78))},
        ReplyCase{
            "flood", {"--flood"}, TestVerdict::kStatusReported, kExampleReport + Shown(kFloodRead)},
        ReplyCase{"zero_byte_in_field_10",
                  {"--status", "3000 0 5 6 7 -0001 1 8 9 10 12\\0"
                               "3\\r\\n"},
                  TestVerdict::kStatusReported,
                  L"Signal strength = 1095\r\nError number = 0 (no error)\r\n"
                  L"Range = 1.200000 m\r\nComm failure reported! (-0001)\r\n"
                  L"Modem baud: 300 bps\r\nSensor output:\r\n3000 0 5 6 7 -0001 1 8 9 10 12"},
        ReplyCase{"zero_byte_before_field_10",
                  {"--zero-at", "28"},
                  TestVerdict::kStatusUnparsed,
                  kUnparsed + L"3000 0 5 6 7 -0001 1 8 9 10 "}),
    [](const ::testing::TestParamInfo<ReplyCase>& info) { return std::string(info.param.name); });

TEST(StatusQuerySilence, FullTimeOutReportsNoDataAfter25SecondsAndFreesThePort) {
    SimulatedModem modem(kComNumber, {"--silent"});
    ASSERT_TRUE(modem.Ready());

    const TestRun run = modem.Run(kStatusQuery);

    EXPECT_EQ(run.outcome.verdict, TestVerdict::kNoData);
    EXPECT_EQ(run.shown, (std::vector<std::wstring>{kOpening, kSending, kNoData}));
    EXPECT_GE(run.elapsedMs, 24900);
    EXPECT_LE(run.elapsedMs, 26500);
    EXPECT_TRUE(run.portClosed);

    CComPort again;
    StorePortName(again.m_szName, CComPort::kNameUnits, modem.PortName());
    EXPECT_TRUE(again.Open()) << "nothing of the first run may still hold the port";
}

} // namespace
