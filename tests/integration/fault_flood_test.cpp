// A modem that never stops talking, at full pseudo-terminal speed: the read stops at its
// maximum length, the verdict judges exactly those bytes, and the port closes cleanly.

#include "fault_fixture.h"
#include "tests/support/modem_sim_process.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace fault;

std::string Repeated(const std::string& reply, std::size_t length) {
    std::string out;
    while (out.size() < length) {
        out += reply;
    }
    return out.substr(0, length);
}

TEST(Flood, LinkCheckReadsItsMaximumAndJudgesThePattern) {
    const int com = 69;
    ModemSimProcess sim(com, {"--flood"});
    ASSERT_TRUE(sim.Ready());
    const DeviceDirScope dir(sim.DeviceDir());
    TestOwner owner;
    owner.m_portName = PortName(com);

    const TestOutcome outcome = RunLinkCheck(owner);

    const std::string expected = Repeated(LinkPattern(), kLinkMaxReply);
    EXPECT_EQ(std::string(outcome.reply.begin(), outcome.reply.end()), expected);
    EXPECT_EQ(owner.m_result, kConfirmed);
    // Ended by the count, not by the 10 s time-out.
    EXPECT_LT(MsBetween(outcome.commandWritten, outcome.replyRead), 2000);
    ExpectPortLeftClosed(owner);
}

TEST(Flood, StatusQueryReadsItsMaximumAndReportsIt) {
    const int com = 70;
    ModemSimProcess sim(com, {"--flood"});
    ASSERT_TRUE(sim.Ready());
    const DeviceDirScope dir(sim.DeviceDir());
    TestOwner owner;
    owner.m_portName = PortName(com);

    const TestOutcome outcome = RunStatusQuery(owner);

    // 78 bytes: the reply twice and "3000 0 5 6 7"; field 10 is "123\r\n3000", read as 123.
    const std::string expected = Repeated(kStatusReply, kStatusMaxReply);
    EXPECT_EQ(std::string(outcome.reply.begin(), outcome.reply.end()), expected);
    EXPECT_EQ(owner.m_result, L"Signal strength = 1095\r\n"
                              L"Error number = 0 (no error)\r\n"
                              L"Range = 12.300000 m\r\n"
                              L"Comm failure reported! (-0001)\r\n"
                              L"Modem baud: 300 bps\r\n"
                              L"Sensor output:\r\n" +
                                  Wide(expected));
    EXPECT_LT(MsBetween(outcome.commandWritten, outcome.replyRead), 2000);
    ExpectPortLeftClosed(owner);
}

} // namespace
