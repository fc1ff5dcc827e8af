// A termination request while a test runs on a worker thread, as the dialog runs it: the
// signal goes to the process, some other thread takes it, and the worker's lock wait or read
// must still end at once, the port closed. Each case runs in a child process, since catching
// the requests cannot be undone. The children come from a process forked before the first
// test, while there is no thread but the main one: a fork of the test process itself would
// carry the state of threads that earlier tests started (a stream writer's), without them.

#include "fault_fixture.h"
#include "modem/owner_fields.h"
#include "tests/support/modem_sim_process.h"
#include "tests/support/peer_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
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

const std::vector<TerminationCase>& Cases() {
    static const std::vector<TerminationCase> cases = {
        {"LockWait", {}, true, 1, TestVerdict::kOpenFailed},
        {"Read", {"--delay", "1500"}, false, 2, TestVerdict::kNoData},
    };
    return cases;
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

// What the test asks of the forker: one case, on a port, in a device folder.
struct ChildRequest {
    std::size_t caseIndex;
    int com;
    char deviceDir[PATH_MAX];
};

bool ReadAll(int fd, void* data, std::size_t size) {
    auto* bytes = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t got = read(fd, bytes, size);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return false;
        }
        bytes += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

bool WriteAll(int fd, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t sent = write(fd, bytes, size);
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        if (sent <= 0) {
            return false;
        }
        bytes += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

// The forker's loop: a child a request, its wait status back; it ends with the requests.
[[noreturn]] void ServeChildren(int requests, int statuses) {
    ChildRequest request{};
    while (ReadAll(requests, &request, sizeof(request))) {
        const pid_t child = fork();
        if (child == 0) {
            setenv("TARROWIN_DEVICE_DIR", request.deviceDir, 1);
            RunAndReport(Cases().at(request.caseIndex), request.com);
        }
        int status = -1;
        if (child < 0 || waitpid(child, &status, 0) != child) {
            status = -1;
        }
        if (!WriteAll(statuses, &status, sizeof(status))) {
            break;
        }
    }
    _exit(0);
}

bool AnyCaseToRun() {
    const testing::UnitTest& unit = *testing::UnitTest::GetInstance();
    for (int i = 0; i < unit.total_test_suite_count(); ++i) {
        const testing::TestSuite& suite = *unit.GetTestSuite(i);
        if (std::strcmp(suite.name(), "Phases/TerminationOnAnotherThread") == 0) {
            return suite.test_to_run_count() > 0;
        }
    }
    return false;
}

class ChildForker : public testing::Environment {
  public:
    void SetUp() override {
        if (!AnyCaseToRun()) {
            return;
        }
        int requests[2];
        int statuses[2];
        if (pipe2(requests, O_CLOEXEC) != 0) {
            return;
        }
        if (pipe2(statuses, O_CLOEXEC) != 0) {
            close(requests[0]);
            close(requests[1]);
            return;
        }
        m_pid = fork();
        if (m_pid == 0) {
            close(requests[1]);
            close(statuses[0]);
            ServeChildren(requests[0], statuses[1]);
        }
        close(requests[0]);
        close(statuses[1]);
        m_requests = requests[1];
        m_statuses = statuses[0];
    }

    void TearDown() override {
        if (m_pid <= 0) {
            return;
        }
        close(m_requests);
        close(m_statuses);
        waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }

    // The child's wait status, or nothing when the forker is not there.
    std::optional<int> Run(std::size_t caseIndex, int com, const std::string& deviceDir) {
        ChildRequest request{};
        request.caseIndex = caseIndex;
        request.com = com;
        if (m_pid <= 0 || deviceDir.size() >= sizeof(request.deviceDir)) {
            return std::nullopt;
        }
        std::memcpy(request.deviceDir, deviceDir.c_str(), deviceDir.size() + 1);
        int status = 0;
        if (!WriteAll(m_requests, &request, sizeof(request)) ||
            !ReadAll(m_statuses, &status, sizeof(status)) || status == -1) {
            return std::nullopt;
        }
        return status;
    }

  private:
    pid_t m_pid = -1;
    int m_requests = -1;
    int m_statuses = -1;
};

// The framework owns its environments.
ChildForker* const forker = static_cast<ChildForker*>(
    testing::AddGlobalTestEnvironment(std::make_unique<ChildForker>().release()));

class TerminationOnAnotherThread : public testing::TestWithParam<std::size_t> {};

TEST_P(TerminationOnAnotherThread, EndsTheWorkersWaitAndClosesThePort) {
    const TerminationCase& c = Cases().at(GetParam());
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

    const std::optional<int> ended = forker->Run(GetParam(), com, sim.DeviceDir());
    ASSERT_TRUE(ended) << "no child process for the case";
    const int status = *ended;
    ASSERT_TRUE(WIFEXITED(status)) << "the request ended the process: status " << status;
    EXPECT_EQ(WEXITSTATUS(status), kEndedEarly);

    // The port is free for the next run at once.
    holder.reset();
    TestOwner next;
    next.m_portName = PortName(com);
    EXPECT_EQ(RunLinkCheck(next).verdict, TestVerdict::kLinkConfirmed);
}

INSTANTIATE_TEST_SUITE_P(Phases, TerminationOnAnotherThread,
                         testing::Range<std::size_t>(0, Cases().size()),
                         [](const testing::TestParamInfo<std::size_t>& info) {
                             return Cases().at(info.param).name;
                         });

} // namespace
