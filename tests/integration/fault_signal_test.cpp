// A signal every millisecond throughout the runs: waits that a signal interrupts go on for the
// time that remains, so verdicts and time-outs are what they are without signals.

#include "fault_fixture.h"
#include "tests/support/modem_sim_process.h"

#include <signal.h>
#include <sys/time.h>

#include <gtest/gtest.h>

#include <atomic>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace fault;

std::atomic<long> g_alarms{0};

void CountAlarm(int) {
    g_alarms.fetch_add(1, std::memory_order_relaxed);
}

// SIGALRM every millisecond for the scope, without SA_RESTART, so that every blocking call
// in the way sees EINTR.
class AlarmEveryMillisecond {
  public:
    AlarmEveryMillisecond() {
        struct sigaction action {};
        action.sa_handler = CountAlarm;
        sigemptyset(&action.sa_mask);
        sigaction(SIGALRM, &action, &m_earlier);
        const itimerval every{{0, 1000}, {0, 1000}};
        setitimer(ITIMER_REAL, &every, nullptr);
    }
    // Ignoring the signal drops one still pending once the timer stops; only then may the
    // earlier disposition, maybe the default that ends the process, come back.
    ~AlarmEveryMillisecond() {
        const itimerval off{};
        setitimer(ITIMER_REAL, &off, nullptr);
        signal(SIGALRM, SIG_IGN);
        sigaction(SIGALRM, &m_earlier, nullptr);
    }
    AlarmEveryMillisecond(const AlarmEveryMillisecond&) = delete;
    AlarmEveryMillisecond& operator=(const AlarmEveryMillisecond&) = delete;

  private:
    struct sigaction m_earlier {};
};

std::string WithCrLf(const std::string& text) {
    std::string out;
    for (const char c : text) {
        out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    }
    return out;
}

struct SignalCase {
    const char* name;
    std::vector<std::string> simArgs;
    bool statusQuery;
    TestVerdict verdict;
    std::wstring result;
};

// Names the case in test output; the default would print the padding bytes too.
void PrintTo(const SignalCase& c, std::ostream* out) {
    *out << c.name;
}

class SignalsDuringRun : public testing::TestWithParam<SignalCase> {};

TEST_P(SignalsDuringRun, VerdictIsUnchanged) {
    const SignalCase& c = GetParam();
    const int com = 65;
    ModemSimProcess sim(com, c.simArgs);
    ASSERT_TRUE(sim.Ready());
    const DeviceDirScope dir(sim.DeviceDir());
    TestOwner owner;
    owner.m_portName = PortName(com);

    const long alarmsBefore = g_alarms.load();
    TestOutcome outcome;
    {
        const AlarmEveryMillisecond alarms;
        outcome = c.statusQuery ? RunStatusQuery(owner) : RunLinkCheck(owner);
    }

    EXPECT_EQ(outcome.verdict, c.verdict);
    EXPECT_EQ(owner.m_result, c.result);
    EXPECT_GT(g_alarms.load() - alarmsBefore, 50) << "the signals did not arrive";
    ExpectPortLeftClosed(owner);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, SignalsDuringRun,
    testing::Values(
        SignalCase{"LinkConfirmed", {}, false, TestVerdict::kLinkConfirmed, kConfirmed},
        // At 9600 baud the pattern takes 375 ms: a signal between two bytes must not end the
        // read before the 100 ms interval has really passed.
        SignalCase{
            "LinkPacedAtLineRate", {"--paced"}, false, TestVerdict::kLinkConfirmed, kConfirmed},
        SignalCase{"LinkWithCrLf",
                   {"--crlf"},
                   false,
                   TestVerdict::kLinkMismatch,
                   kMismatch + Wide(WithCrLf(LinkPattern()))},
        SignalCase{"StatusReported", {}, true, TestVerdict::kStatusReported, kStatusReport}),
    [](const testing::TestParamInfo<SignalCase>& info) { return info.param.name; });

// The whole read time-out, every millisecond interrupted: it ends on time, neither early
// because a signal cut a wait short nor late because each signal restarted it in full.
TEST(SignalsDuringRun, SilentModemFullTimeOutKeepsItsLength) {
    const int com = 66;
    ModemSimProcess sim(com, {"--silent"});
    ASSERT_TRUE(sim.Ready());
    const DeviceDirScope dir(sim.DeviceDir());
    TestOwner owner;
    owner.m_portName = PortName(com);

    TestOutcome outcome;
    long long cpuUsed = 0;
    {
        const AlarmEveryMillisecond alarms;
        const long long cpuBefore = CpuMs();
        outcome = RunLinkCheck(owner);
        cpuUsed = CpuMs() - cpuBefore;
    }

    EXPECT_EQ(owner.m_result, kNoData);
    const long long readMs = MsBetween(outcome.commandWritten, outcome.replyRead);
    EXPECT_GE(readMs, 9900);
    EXPECT_LE(readMs, 11500);
    // Ten thousand wake-ups, each a moment's work: the wait sleeps between them.
    EXPECT_LT(cpuUsed, readMs / 2);
    ExpectPortLeftClosed(owner);
}

} // namespace
