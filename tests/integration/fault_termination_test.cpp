// A termination request while a test runs on a worker thread, as the dialog runs it: another
// thread takes the signal, and the worker's lock wait or read must still end at once, the
// port closed. Each case runs in a peer process of its own, since
// catching the requests cannot be undone, and a fork of this one would inherit threads'
// state without the threads.

#include "fault_fixture.h"
#include "tests/support/modem_sim_process.h"
#include "tests/support/peer_process.h"

#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <sstream>

namespace {

using namespace fault;

// From the signal to the worker's end: far less than what remains of the 5 s lock wait or of
// the reply's 1.5 s delay, however loaded the machine.
constexpr long long kEarlyMs = 1000;

struct TerminationCase {
    const char* name;
    std::vector<std::string> simArgs;
    bool lockHeldElsewhere;
    const char* textsBeforeTheWait; // "Opening port..." comes before the lock wait, "Sending
                                    // command..." before the write and the read
    TestVerdict verdict;
};

void PrintTo(const TerminationCase& c, std::ostream* out) {
    *out << c.name;
}

// What the peer says of its run: "<request> <verdict> <milliseconds> <open|closed>".
struct StoppedRun {
    int request = 0;
    std::string verdict;
    long long ms = -1;
    std::string port;
};

StoppedRun ParseStoppedRun(const std::string& line) {
    StoppedRun run;
    std::istringstream(line) >> run.request >> run.verdict >> run.ms >> run.port;
    return run;
}

class TerminationOnAnotherThread : public testing::TestWithParam<TerminationCase> {};

TEST_P(TerminationOnAnotherThread, EndsTheWorkersWaitAndClosesThePort) {
    const TerminationCase& c = GetParam();
    const int com = 74;
    ModemSimProcess sim(com, c.simArgs);
    ASSERT_TRUE(sim.Ready());
    const DeviceDirScope dir(sim.DeviceDir());
    std::unique_ptr<PeerProcess> holder;
    if (c.lockHeldElsewhere) {
        holder = std::make_unique<PeerProcess>(
            std::vector<std::string>{TARROWIN_PROGRAM_port_peer, "lock", "COM74:"});
        ASSERT_TRUE(holder->WaitForLine("locked", std::chrono::seconds(10)));
    }

    PeerProcess run({TARROWIN_PROGRAM_port_peer, "stop", "COM74:", c.textsBeforeTheWait});
    ASSERT_TRUE(run.WaitForExit(std::chrono::seconds(20)));
    ASSERT_TRUE(WIFEXITED(run.WaitStatus())) << "the request ended the process";
    const std::vector<std::string> lines = run.OutputLines();
    ASSERT_EQ(lines.size(), 1U) << run.Output();
    const StoppedRun stopped = ParseStoppedRun(lines[0]);
    EXPECT_EQ(stopped.request, SIGTERM) << lines[0];
    EXPECT_EQ(stopped.verdict, VerdictKeyword(c.verdict)) << lines[0];
    EXPECT_GE(stopped.ms, 0) << lines[0];
    EXPECT_LT(stopped.ms, kEarlyMs) << lines[0];
    EXPECT_EQ(stopped.port, "closed") << lines[0];

    // The port is free for the next run at once.
    holder.reset();
    TestOwner next;
    next.m_portName = PortName(com);
    EXPECT_EQ(RunLinkCheck(next).verdict, TestVerdict::kLinkConfirmed);
}

INSTANTIATE_TEST_SUITE_P(
    Phases, TerminationOnAnotherThread,
    testing::Values(TerminationCase{"LockWait", {}, true, "1", TestVerdict::kOpenFailed},
                    TerminationCase{"Read", {"--delay", "1500"}, false, "2", TestVerdict::kNoData}),
    [](const testing::TestParamInfo<TerminationCase>& info) { return info.param.name; });

} // namespace
