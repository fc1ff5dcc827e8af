// Processes that die holding the port, and processes that fight over it. The kernel frees a
// dead owner's locks; a stale lock file is taken over; the port is free again at the end.

#include "exclusive_mode.h"
#include "fault_fixture.h"
#include "tests/support/modem_sim_process.h"
#include "tests/support/peer_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace fault;

constexpr auto kPeerStart = std::chrono::seconds(10);

std::string Narrow(const std::wstring& text) {
    return {text.begin(), text.end()};
}

// The UUCP lock file of the device that the port's link points at.
std::string UucpLockFileOf(const std::string& deviceDir, int comNumber) {
    char resolved[PATH_MAX];
    const std::string link = deviceDir + "/com" + std::to_string(comNumber);
    if (realpath(link.c_str(), resolved) == nullptr) {
        return {};
    }
    std::string device = std::string(resolved).substr(std::string("/dev/").size());
    for (char& c : device) {
        c = c == '/' ? '_' : c;
    }
    return "/var/lock/LCK.." + device;
}

struct KilledHolderCase {
    const char* name;
    const char* mode; // what the peer holds when it dies
    const char* held; // the line it prints once it holds it
};

// Names the case in test output; the default would print the padding bytes too.
void PrintTo(const KilledHolderCase& c, std::ostream* out) {
    *out << c.name;
}

class KilledHolder : public testing::TestWithParam<KilledHolderCase> {};

TEST_P(KilledHolder, NextOpenWorksAndLeavesNothingOwned) {
    const int com = 67;
    ModemSimProcess sim(com, {});
    ASSERT_TRUE(sim.Ready());
    const DeviceDirScope dir(sim.DeviceDir());
    const std::string name = Narrow(PortName(com));
    {
        PeerProcess holder({TARROWIN_PROGRAM_port_peer, GetParam().mode, name});
        ASSERT_TRUE(holder.WaitForLine(GetParam().held, kPeerStart)) << holder.Output();
        holder.Signal(SIGKILL);
    }
    // A pseudo-terminal keeps the exclusive mode of a killed holder while its master lives.
    // It is stale and taken over; only root gets that far, as the kernel keeps others out.
    const bool exclusiveLeft = std::string(GetParam().mode) == "hold";
    if (exclusiveLeft && geteuid() != 0) {
        GTEST_SKIP() << "the kernel keeps this user out of a terminal in exclusive mode";
    }

    TestOwner owner;
    owner.m_portName = PortName(com);
    const auto start = Clock::now();
    const TestOutcome outcome = RunLinkCheck(owner);

    EXPECT_EQ(owner.m_result, kConfirmed);
    EXPECT_LE(MsBetween(start, outcome.commandWritten), 5000);
    ExpectPortLeftClosed(owner);
    EXPECT_FALSE(std::filesystem::exists(UucpLockFileOf(sim.DeviceDir(), com)));
    const int slave = open(sim.LinkPath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ExpectExclusiveMode(slave, false);
    close(slave);
    PeerProcess next({TARROWIN_PROGRAM_port_peer, "lock", name});
    EXPECT_TRUE(next.WaitForLine("locked", std::chrono::seconds(2))) << next.Output();
}

INSTANTIATE_TEST_SUITE_P(
    Peers, KilledHolder,
    testing::Values(KilledHolderCase{"HoldingTheNamedLock", "lock", "locked"},
                    // Dies with the device open: its UUCP lock file stays, naming a dead pid.
                    KilledHolderCase{"HoldingThePortOpen", "hold", "open"}),
    [](const testing::TestParamInfo<KilledHolderCase>& info) { return info.param.name; });

// The longest a run may take: the lock wait, the write and the read time-outs, and slack.
constexpr long long kLongestRunMs = 5000 + 1000 + 10000 + 1500;

TEST(Contention, EightProcessesRunTheLinkCheckAtOnce) {
    const int com = 68;
    const int processes = 8;
    const int runsEach = 6;
    ModemSimProcess sim(com, {});
    ASSERT_TRUE(sim.Ready());
    const DeviceDirScope dir(sim.DeviceDir());
    const std::string name = Narrow(PortName(com));

    std::vector<std::unique_ptr<PeerProcess>> peers;
    for (int i = 0; i < processes; ++i) {
        peers.push_back(std::make_unique<PeerProcess>(std::vector<std::string>{
            TARROWIN_PROGRAM_port_peer, "check", name, std::to_string(runsEach)}));
        ASSERT_TRUE(peers.back()->Started());
    }
    int confirmed = 0;
    for (auto& peer : peers) {
        ASSERT_TRUE(peer->WaitForExit(std::chrono::milliseconds(kLongestRunMs * runsEach)))
            << "a peer hangs; its output so far:\n"
            << peer->Output();
        const std::vector<std::string> lines = peer->OutputLines();
        EXPECT_EQ(lines.size(), static_cast<std::size_t>(runsEach)) << peer->Output();
        for (const std::string& line : lines) {
            const std::size_t blank = line.find(' ');
            ASSERT_NE(blank, std::string::npos) << line;
            const long long ms = std::atoll(line.substr(0, blank).c_str());
            const std::wstring text = Wide(line.substr(blank + 1));
            EXPECT_TRUE(text == kConfirmed || text == kOpenFailed) << line;
            EXPECT_LE(ms, kLongestRunMs) << line;
            confirmed += text == kConfirmed ? 1 : 0;
        }
    }
    EXPECT_GT(confirmed, 0);

    TestOwner owner;
    owner.m_portName = PortName(com);
    RunLinkCheck(owner);
    EXPECT_EQ(owner.m_result, kConfirmed);
    EXPECT_FALSE(std::filesystem::exists(UucpLockFileOf(sim.DeviceDir(), com)));
}

} // namespace
