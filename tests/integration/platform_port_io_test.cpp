// Reads and writes on a real pseudo-terminal: the meaning of the five time-outs, hang-ups,
// stopped output, and all of it again under a storm of signals.

#include "platform/system.h"
#include "tests/support/pty_pair.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <sys/time.h>
#include <termios.h>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

long MsSince(Clock::time_point start) {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// SIGALRM every millisecond, with a handler installed without SA_RESTART, so that every
// blocking call is interrupted again and again.
class SignalStorm {
  public:
    SignalStorm() {
        struct sigaction action {};
        action.sa_handler = [](int) {};
        sigemptyset(&action.sa_mask);
        sigaction(SIGALRM, &action, &m_previous);
        const itimerval every{{0, 1000}, {0, 1000}};
        setitimer(ITIMER_REAL, &every, nullptr);
    }
    ~SignalStorm() {
        const itimerval off{};
        setitimer(ITIMER_REAL, &off, nullptr);
        // qemu-user holds a signal that reached it on its own side, where ignoring does not
        // discard it: a moment with the handler still in place lets such a one arrive.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // Ignoring discards a signal still pending, which the default action would die of.
        signal(SIGALRM, SIG_IGN);
        sigaction(SIGALRM, &m_previous, nullptr);
    }

  private:
    struct sigaction m_previous {};
};

// The far side's part in a case: bytes sent at given times after the read starts, and a
// hang-up at the end when asked.
struct Send {
    int atMs;
    std::string bytes;
};

struct ReadCase {
    const char* name;
    sys::PortTimeouts timeouts;
    std::uint32_t length;
    std::vector<Send> peer;
    bool hangUpAfterPeer;
    std::uint32_t expectedCount;
    long minMs;
    long maxMs;
};

// Opens COM<n>: on a pseudo-terminal and configures it the way the port class does, so that
// the tty reads as it does in the product (VMIN and VTIME at 0).
sys::Handle OpenConfigured(const char16_t* name) {
    const sys::Handle port = sys::OpenDevice(name);
    sys::LineSettings settings{};
    if (port == sys::kInvalidHandle || !sys::GetLineSettings(port, &settings)) {
        return port;
    }
    settings.baudRate = 9600;
    settings.flags =
        sys::line::kBinary | (sys::line::kControlEnable << sys::line::kDtrControlShift);
    if (!sys::SetLineSettings(port, &settings)) {
        sys::CloseHandle(port);
        return sys::kInvalidHandle;
    }
    return port;
}

std::string Repeated(char c, std::size_t count) {
    return std::string(count, c);
}

std::vector<Send> PacedBytes(int everyMs, int count) {
    std::vector<Send> sends;
    for (int i = 0; i < count; ++i) {
        sends.push_back({i * everyMs, "x"});
    }
    return sends;
}

sys::PortTimeouts Reads(std::uint32_t interval, std::uint32_t perByte, std::uint32_t constant) {
    return sys::PortTimeouts{interval, perByte, constant, 0, 0};
}

// clang-format off
const ReadCase kReadCases[] = {
    // name, read time-outs, length, far side, hang-up, count, bounds of the time taken (ms)
    {"NothingArrivesWaitsTheTotalConstant", Reads(50, 0, 300), 10, {}, false, 0, 290, 900},
    {"TotalGrowsWithTheLengthAsked", Reads(0, 10, 100), 20, {}, false, 0, 290, 900},
    {"CountReachedEndsAtOnce", Reads(0, 0, 5000), 4, {{0, "abcd"}, {100, "efgh"}}, false, 4, 0, 80},
    {"IntervalEndsTheReadAfterTheLastByte", Reads(100, 0, 5000), 10, {{0, "ab"}, {50, "cd"}}, false,
     4, 140, 900},
    {"FirstByteWaitsPastTheInterval", Reads(100, 0, 5000), 3, {{400, "abc"}}, false, 3, 390, 1000},
    {"NoIntervalLimitWaitsTheTotal", Reads(0, 0, 600), 10, {{0, "ab"}, {300, "cd"}}, false, 4, 590,
     1200},
    {"TotalLimitCutsAPacedStream", Reads(100, 0, 300), 1000, PacedBytes(20, 40), false, 0, 290, 900},
    {"NoLimitsWaitForTheCount", Reads(0, 0, 0), 5, {{300, "abcde"}}, false, 5, 290, 1000},
    {"HangUpEndsTheReadWithTheDataAtOnce", Reads(0, 0, 10000), 100, {{0, "abc"}, {100, "def"}},
     true, 6, 90, 1500},
    {"HangUpWithoutLimitsEndsTheRead", Reads(0, 0, 0), 100, {{0, "abc"}}, true, 3, 90, 1500},
    {"LargeBurstArrivesWhole", Reads(50, 0, 5000), 20000, {{0, Repeated('z', 20000)}}, false, 20000,
     0, 2000},
};
// clang-format on

// Names the case in test listings instead of its bytes.
void PrintTo(const ReadCase& c, std::ostream* out) {
    *out << c.name;
}

class PlatformPortRead : public ::testing::TestWithParam<std::tuple<ReadCase, bool>> {
  protected:
    void SetUp() override {
        ASSERT_TRUE(m_pty.Valid());
        ASSERT_TRUE(m_pty.LinkAt(m_dir.Path() + "/com3"));
        setenv("TARROWIN_DEVICE_DIR", m_dir.Path().c_str(), 1);
        m_port = OpenConfigured(u"COM3:");
        ASSERT_NE(m_port, sys::kInvalidHandle);
    }
    void TearDown() override { sys::CloseHandle(m_port); }

    // Plays the far side on its own thread, timed from now.
    std::thread StartPeer(const ReadCase& c) {
        const Clock::time_point start = Clock::now();
        return std::thread([this, c, start] {
            // The 100 ms before a hang-up let the last bytes reach the port's side first: a
            // pseudo-terminal drops what its slave side has not yet taken when the master goes.
            int lastMs = 0;
            for (const Send& send : c.peer) {
                std::this_thread::sleep_until(start + std::chrono::milliseconds(send.atMs));
                m_pty.SendFromMaster(send.bytes);
                lastMs = send.atMs;
            }
            if (c.hangUpAfterPeer) {
                std::this_thread::sleep_until(start + std::chrono::milliseconds(lastMs + 100));
                m_pty.CloseMaster();
            }
        });
    }

    TempDir m_dir;
    PtyPair m_pty;
    sys::Handle m_port = sys::kInvalidHandle;
};

TEST_P(PlatformPortRead, EndsAsTheTimeoutsSay) {
    const ReadCase& c = std::get<0>(GetParam());
    const bool storm = std::get<1>(GetParam());
    ASSERT_TRUE(sys::SetPortTimeouts(m_port, &c.timeouts));
    std::vector<std::uint8_t> buffer(c.length);
    std::uint32_t count = 12345;

    const Clock::time_point start = Clock::now();
    std::thread peer = StartPeer(c);
    bool ok = false;
    {
        const auto signals = storm ? std::make_unique<SignalStorm>() : nullptr;
        ok = sys::ReadPort(m_port, buffer.data(), c.length, &count);
    }
    const long elapsed = MsSince(start);
    peer.join();

    EXPECT_TRUE(ok);
    if (c.expectedCount != 0 || c.peer.empty()) {
        EXPECT_EQ(count, c.expectedCount);
    } else {
        EXPECT_GT(count, 5u);
        EXPECT_LT(count, 30u);
    }
    EXPECT_GE(elapsed, c.minMs);
    EXPECT_LE(elapsed, c.maxMs);
    std::string expected;
    for (const Send& send : c.peer) {
        expected += send.bytes;
    }
    EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + count), expected.substr(0, count));
}

INSTANTIATE_TEST_SUITE_P(Timeouts, PlatformPortRead,
                         ::testing::Combine(::testing::ValuesIn(kReadCases), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<PlatformPortRead::ParamType>& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "UnderSignals" : "");
                         });

class PlatformPortIo : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(m_pty.Valid());
        ASSERT_TRUE(m_pty.LinkAt(m_dir.Path() + "/com4"));
        setenv("TARROWIN_DEVICE_DIR", m_dir.Path().c_str(), 1);
        m_port = OpenConfigured(u"COM4:");
        ASSERT_NE(m_port, sys::kInvalidHandle);
    }
    void TearDown() override { sys::CloseHandle(m_port); }

    bool Write(const std::string& data, std::uint32_t& written) {
        return sys::WritePort(m_port, data.data(), static_cast<std::uint32_t>(data.size()),
                              &written);
    }

    TempDir m_dir;
    PtyPair m_pty;
    sys::Handle m_port = sys::kInvalidHandle;
};

TEST_F(PlatformPortIo, ReadOfNothingReturnsAtOnceEvenWithoutLimits) {
    const sys::PortTimeouts none{0, 0, 0, 0, 0};
    ASSERT_TRUE(sys::SetPortTimeouts(m_port, &none));
    std::uint8_t byte = 0;
    std::uint32_t count = 7;
    const Clock::time_point start = Clock::now();
    EXPECT_TRUE(sys::ReadPort(m_port, &byte, 0, &count));
    EXPECT_EQ(count, 0u);
    EXPECT_LT(MsSince(start), 100);
}

TEST_F(PlatformPortIo, ReadAfterTheFarSideWentEndsAtOnce) {
    const sys::PortTimeouts longWait{0, 0, 10000, 0, 0};
    ASSERT_TRUE(sys::SetPortTimeouts(m_port, &longWait));
    m_pty.CloseMaster();
    std::uint8_t buffer[16];
    std::uint32_t count = 7;
    const Clock::time_point start = Clock::now();
    EXPECT_TRUE(sys::ReadPort(m_port, buffer, sizeof(buffer), &count));
    EXPECT_EQ(count, 0u);
    EXPECT_LT(MsSince(start), 500);
}

TEST_F(PlatformPortIo, WriteReachesTheFarSide) {
    const sys::PortTimeouts timeouts{0, 0, 0, 3, 1000};
    ASSERT_TRUE(sys::SetPortTimeouts(m_port, &timeouts));
    std::uint32_t written = 0;
    EXPECT_TRUE(Write("~%TWUWM.COMD07", written));
    EXPECT_EQ(written, 14u);
    EXPECT_EQ(m_pty.ReceiveAtMaster(14, 1000), "~%TWUWM.COMD07");
}

TEST_F(PlatformPortIo, WriteWhileOutputIsStoppedEndsAtItsTimeoutShort) {
    const sys::PortTimeouts timeouts{0, 0, 0, 10, 300};
    ASSERT_TRUE(sys::SetPortTimeouts(m_port, &timeouts));
    ASSERT_EQ(tcflow(m_pty.Slave(), TCOOFF), 0);
    std::uint32_t written = 99;
    const Clock::time_point start = Clock::now();
    bool ok = false;
    {
        const SignalStorm signals;
        ok = Write("~%TWUWM.COMD07", written);
    }
    const long elapsed = MsSince(start);
    EXPECT_TRUE(ok);
    EXPECT_EQ(written, 0u);
    EXPECT_GE(elapsed, 430);
    EXPECT_LE(elapsed, 1100);
    tcflow(m_pty.Slave(), TCOON);
}

TEST_F(PlatformPortIo, WriteWithoutLimitsWaitsUntilOutputResumes) {
    const sys::PortTimeouts none{0, 0, 0, 0, 0};
    ASSERT_TRUE(sys::SetPortTimeouts(m_port, &none));
    ASSERT_EQ(tcflow(m_pty.Slave(), TCOOFF), 0);
    std::thread resume([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        tcflow(m_pty.Slave(), TCOON);
    });
    std::uint32_t written = 0;
    const Clock::time_point start = Clock::now();
    EXPECT_TRUE(Write("abcdef", written));
    const long elapsed = MsSince(start);
    resume.join();
    EXPECT_EQ(written, 6u);
    EXPECT_GE(elapsed, 290);
    EXPECT_EQ(m_pty.ReceiveAtMaster(6, 1000), "abcdef");
}

TEST_F(PlatformPortIo, WriteAfterTheFarSideWentFails) {
    const sys::PortTimeouts timeouts{0, 0, 0, 0, 5000};
    ASSERT_TRUE(sys::SetPortTimeouts(m_port, &timeouts));
    m_pty.CloseMaster();
    std::uint32_t written = 99;
    const Clock::time_point start = Clock::now();
    EXPECT_FALSE(Write("abc", written));
    EXPECT_EQ(written, 0u);
    EXPECT_LT(MsSince(start), 500);
}

TEST_F(PlatformPortIo, QueueStatusCountsPendingInputAndPurgeDropsIt) {
    ASSERT_TRUE(m_pty.SendFromMaster("12345"));
    std::uint32_t errors = 9;
    sys::QueueStatus status{};
    const Clock::time_point start = Clock::now();
    do {
        ASSERT_TRUE(sys::ClearLineErrors(m_port, &errors, &status));
    } while (status.inQueue < 5 && MsSince(start) < 1000);
    EXPECT_EQ(status.inQueue, 5u);
    EXPECT_EQ(errors, 0u);

    EXPECT_TRUE(sys::PurgePort(m_port, sys::kPurgeInput));
    ASSERT_TRUE(sys::ClearLineErrors(m_port, &errors, &status));
    EXPECT_EQ(status.inQueue, 0u);
    EXPECT_TRUE(sys::PurgePort(m_port, sys::kPurgeOutput));
}

TEST_F(PlatformPortIo, ClosedOrUnknownHandlesAreRefused) {
    const sys::PortTimeouts timeouts{0, 0, 100, 0, 100};
    std::uint8_t buffer[4] = {};
    std::uint32_t count = 0;
    sys::QueueStatus status{};
    std::uint32_t errors = 0;
    sys::LineSettings settings{};
    ASSERT_TRUE(sys::CloseHandle(m_port));
    for (const sys::Handle handle : {m_port, sys::kInvalidHandle, sys::kNullHandle}) {
        EXPECT_FALSE(sys::CloseHandle(handle));
        EXPECT_FALSE(sys::SetPortTimeouts(handle, &timeouts));
        EXPECT_FALSE(sys::ReadPort(handle, buffer, sizeof(buffer), &count));
        EXPECT_FALSE(sys::WritePort(handle, buffer, sizeof(buffer), &count));
        EXPECT_FALSE(sys::PurgePort(handle, sys::kPurgeInput));
        EXPECT_FALSE(sys::ClearLineErrors(handle, &errors, &status));
        EXPECT_FALSE(sys::GetLineSettings(handle, &settings));
        EXPECT_FALSE(sys::SetQueueSizes(handle, 32768, 32768));
        EXPECT_FALSE(sys::SetEventMask(handle, 0));
        EXPECT_EQ(sys::WaitForObject(handle, 0), sys::kWaitFailed);
    }
    m_port = sys::kInvalidHandle;
}

TEST_F(PlatformPortIo, HintsAreAcceptedOnAnOpenPort) {
    EXPECT_TRUE(sys::SetQueueSizes(m_port, 32768, 32768));
    EXPECT_TRUE(sys::SetEventMask(m_port, 0));
    EXPECT_EQ(sys::WaitForObject(m_port, 0), sys::kWaitFailed);
    EXPECT_FALSE(sys::ReleaseNamedMutex(m_port));
}

} // namespace
