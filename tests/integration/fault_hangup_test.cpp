// The far side hangs up: in the middle of a reply, before the command, during the open. Each
// run must end at once with a clean verdict, never wait out the 10 s read time-out, and leave
// the port closed and powered down.

#include "fault_fixture.h"
#include "modem/owner_fields.h"
#include "platform/posix/common/unique_fd.h"
#include "tests/support/modem_sim_process.h"
#include "tests/support/peer_process.h"

#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace fault;

// "At once": far below the read time-out, with room for a slow machine or valgrind.
constexpr long long kAtOnceMs = 2000;

// An owner that acts when the test shows a given text, as the dialog would repaint.
struct HookedOwner : OwnerFields {
    std::wstring trigger;
    std::function<void()> action;

    bool ReadControls() { return true; }
    bool UpdateControls() {
        if (action && m_result == trigger) {
            action();
        }
        return true;
    }
};

// The far side goes for good. Its link goes first: a killed simulator cannot remove it. The
// slave that the returned descriptor holds keeps the pseudo-terminal's number from another
// test's terminal until the run has ended: a run may open the node it resolved before the
// link went, and would then talk to that terminal (met under qemu-user, whose opens are slow).
// The node itself goes with the master, as before.
posix_platform::UniqueFd HangUp(ModemSimProcess& sim) {
    char node[PATH_MAX] = {};
    posix_platform::UniqueFd slave;
    if (realpath(sim.LinkPath().c_str(), node) != nullptr) {
        slave.Reset(open(node, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    }
    unlink(sim.LinkPath().c_str());
    sim.Stop(SIGKILL);
    return slave;
}

struct MidReplyCase {
    const char* name;
    bool statusQuery;
    std::size_t sent; // bytes the simulator sends before it hangs up
};

// Names the case in test output; the default would print the padding bytes too.
void PrintTo(const MidReplyCase& c, std::ostream* out) {
    *out << c.name;
}

class HangUpMidReply : public testing::TestWithParam<MidReplyCase> {};

TEST_P(HangUpMidReply, ReadEndsAtOnceWithWhatArrived) {
    const MidReplyCase& c = GetParam();
    const int com = 61;
    ModemSimProcess sim(com, {"--hangup-mid-reply", std::to_string(c.sent)});
    ASSERT_TRUE(sim.Ready());
    const DeviceDirScope dir(sim.DeviceDir());
    TestOwner owner;
    owner.m_portName = PortName(com);

    const long long cpuBefore = CpuMs();
    const TestOutcome outcome = c.statusQuery ? RunStatusQuery(owner) : RunLinkCheck(owner);
    const long long cpuUsed = CpuMs() - cpuBefore;

    const std::string sent = (c.statusQuery ? kStatusReply : LinkPattern()).substr(0, c.sent);
    EXPECT_EQ(owner.m_result, (c.statusQuery ? kUnparsed : kMismatch) + Wide(sent));
    EXPECT_LT(MsBetween(outcome.commandWritten, outcome.replyRead), kAtOnceMs);
    // Waiting for a dead line must sleep, not spin.
    EXPECT_LT(cpuUsed, kAtOnceMs / 2);
    ExpectPortLeftClosed(owner);
}

INSTANTIATE_TEST_SUITE_P(Replies, HangUpMidReply,
                         testing::Values(MidReplyCase{"LinkFirstByte", false, 1},
                                         MidReplyCase{"LinkHalfPattern", false, 180},
                                         MidReplyCase{"LinkAllButOne", false, 359},
                                         MidReplyCase{"StatusFewFields", true, 12}),
                         [](const testing::TestParamInfo<MidReplyCase>& info) {
                             return info.param.name;
                         });

TEST(HangUp, BeforeTheCommandFailsTheWriteAtOnce) {
    const int com = 62;
    ModemSimProcess sim(com, {});
    ASSERT_TRUE(sim.Ready());
    const DeviceDirScope dir(sim.DeviceDir());
    HookedOwner owner;
    owner.m_portName = PortName(com);
    Clock::time_point hungUp;
    owner.trigger = L"Sending command...";
    posix_platform::UniqueFd held;
    owner.action = [&] {
        held = HangUp(sim);
        hungUp = Clock::now();
    };

    const TestOutcome outcome = RunLinkCheck(owner);

    EXPECT_EQ(outcome.verdict, TestVerdict::kWriteFailed);
    EXPECT_EQ(owner.m_result, kWriteFailed);
    // A dead line fails the write at once instead of waiting out its 1000 ms.
    EXPECT_LT(MsBetween(hungUp, Clock::now()), 1000);
    ExpectPortLeftClosed(owner);
}

// The hang-up lands while the open waits for the port lock: the device is gone by the time
// the lock is had, and the open fails cleanly, its lock released.
TEST(HangUp, WhileTheOpenWaitsForTheLockFailsTheOpen) {
    const int com = 63;
    ModemSimProcess sim(com, {});
    ASSERT_TRUE(sim.Ready());
    const DeviceDirScope dir(sim.DeviceDir());
    const std::string name = "COM63:";
    auto holder = std::make_unique<PeerProcess>(
        std::vector<std::string>{TARROWIN_PROGRAM_port_peer, "lock", name});
    ASSERT_TRUE(holder->WaitForLine("locked", std::chrono::seconds(10)));

    HookedOwner owner;
    owner.m_portName = PortName(com);
    owner.trigger = L"Opening port...";
    std::thread far;
    posix_platform::UniqueFd held;
    owner.action = [&] {
        far = std::thread([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            held = HangUp(sim);
            holder.reset();
        });
    };
    const auto start = Clock::now();
    const TestOutcome outcome = RunLinkCheck(owner);
    far.join();

    EXPECT_EQ(outcome.verdict, TestVerdict::kOpenFailed);
    EXPECT_EQ(owner.m_result, kOpenFailed);
    EXPECT_LT(MsBetween(start, Clock::now()), 5000);
    EXPECT_EQ(owner.m_port.m_hPort, sys::kInvalidHandle);
    EXPECT_EQ(logger::ModelPowerState(PortDeviceBit(owner.m_port.m_szName)), kPowerOff);
    PeerProcess next({TARROWIN_PROGRAM_port_peer, "lock", name});
    EXPECT_TRUE(next.WaitForLine("locked", std::chrono::milliseconds(kAtOnceMs)));
}

// The hang-up lands at any moment from the start of the open to the end of the read of a
// modem that never answers: every run ends at once with one of the clean verdicts.
TEST(HangUp, AtAnyMomentOfTheRunEndsItCleanly) {
    const int com = 64;
    for (int delayUs = 0; delayUs <= 3000; delayUs += 150) {
        SCOPED_TRACE("hang-up after " + std::to_string(delayUs) + " us");
        ModemSimProcess sim(com, {"--silent"});
        ASSERT_TRUE(sim.Ready());
        const DeviceDirScope dir(sim.DeviceDir());
        HookedOwner owner;
        owner.m_portName = PortName(com);
        owner.trigger = L"Opening port...";
        std::thread far;
        posix_platform::UniqueFd held;
        owner.action = [&] {
            far = std::thread([&] {
                std::this_thread::sleep_for(std::chrono::microseconds(delayUs));
                held = HangUp(sim);
            });
        };
        const auto start = Clock::now();
        const TestOutcome outcome = RunLinkCheck(owner);
        far.join();

        EXPECT_LT(MsBetween(start, Clock::now()), kAtOnceMs);
        switch (outcome.verdict) {
        case TestVerdict::kOpenFailed:
            EXPECT_EQ(owner.m_result, kOpenFailed);
            break;
        case TestVerdict::kWriteFailed:
            EXPECT_EQ(owner.m_result, kWriteFailed);
            break;
        case TestVerdict::kNoData:
            EXPECT_EQ(owner.m_result, kNoData);
            break;
        default:
            ADD_FAILURE() << "verdict " << static_cast<int>(outcome.verdict);
        }
        EXPECT_EQ(owner.m_port.m_hPort, sys::kInvalidHandle);
        EXPECT_EQ(logger::ModelPowerState(PortDeviceBit(owner.m_port.m_szName)), kPowerOff);
    }
}

} // namespace
