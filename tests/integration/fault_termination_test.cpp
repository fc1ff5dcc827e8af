// A termination request while a test runs on a worker thread, as the dialog runs it: the
// signal goes to the process, some other thread takes it, and the worker's lock wait or read
// must still end at once, the port closed. Each case runs in a child process, since catching
// the requests cannot be undone.

#include "fault_fixture.h"
#include "modem/owner_fields.h"
#include "tests/support/modem_sim_process.h"
#include "tests/support/peer_process.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ostream>
#include <thread>

namespace {

using namespace fault;

// What the child reports in its exit status.
enum ChildResult {
    kEndedEarly = 0,
    kEndedLate = 1,
    kWrongVerdict = 2,
    kPortLeftOpen = 3,
    kNotRecorded = 4,
};

// After the progress text that comes right before the wait, well inside it.
constexpr auto kIntoTheWait = std::chrono::milliseconds(200);
// From the signal to the worker's end: far less than what remains of the 5 s lock wait or of
// the reply's 1.5 s delay, however loaded the machine.
constexpr long long kEarlyMs = 1000;

struct TerminationCase {
    const char* name;
    std::vector<std::string> simArgs;
    bool lockHeldElsewhere;
    int textsBeforeTheWait; // "Opening port..." comes before the lock wait, "Sending
                            // command..." before the write and the read
    TestVerdict verdict;
};

// An owner whose progress another thread can watch.
struct WatchedOwner : OwnerFields {
    std::atomic<int> textsShown{0};

    bool ReadControls() { return true; }
    bool UpdateControls() {
        ++textsShown;
        return true;
    }
};

void PrintTo(const TerminationCase& c, std::ostream* out) {
    *out << c.name;
}

[[noreturn]] void RunAndReport(const TerminationCase& c, int com) {
    sys::CatchTerminationRequests();
    WatchedOwner owner;
    owner.m_portName = PortName(com);
    TestOutcome outcome;
    std::thread worker([&] { outcome = RunLinkCheck(owner); });
    while (owner.textsShown < c.textsBeforeTheWait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::this_thread::sleep_for(kIntoTheWait);
    const auto signalled = Clock::now();
    kill(getpid(), SIGTERM);
    worker.join();
    const long long ms = MsBetween(signalled, Clock::now());
    if (sys::TerminationRequest() != SIGTERM) {
        _exit(kNotRecorded);
    }
    if (outcome.verdict != c.verdict) {
        _exit(kWrongVerdict);
    }
    if (owner.m_port.m_hPort != sys::kInvalidHandle) {
        _exit(kPortLeftOpen);
    }
    _exit(ms < kEarlyMs ? kEndedEarly : kEndedLate);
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

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        RunAndReport(c, com);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the request ended the process: status " << status;
    EXPECT_EQ(WEXITSTATUS(status), kEndedEarly);

    // The port is free for the next run at once.
    holder.reset();
    TestOwner next;
    next.m_portName = PortName(com);
    EXPECT_EQ(RunLinkCheck(next).verdict, TestVerdict::kLinkConfirmed);
}

INSTANTIATE_TEST_SUITE_P(
    Phases, TerminationOnAnotherThread,
    testing::Values(TerminationCase{"LockWait", {}, true, 1, TestVerdict::kOpenFailed},
                    TerminationCase{"Read", {"--delay", "1500"}, false, 2, TestVerdict::kNoData}),
    [](const testing::TestParamInfo<TerminationCase>& info) { return info.param.name; });

} // namespace
