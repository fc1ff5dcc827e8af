// Against other processes: the named mutex held by another process, and the port held by
// or refused to the serial terminal programs that Linux users run (picocom, tio, minicom).

#include "platform/system.h"
#include "tests/support/lock_folder.h"
#include "tests/support/pty_pair.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kStartWaitMs = 5000;

long MsSince(Clock::time_point start) {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

int StatusOf(int waitStatus) {
    if (WIFEXITED(waitStatus)) {
        return WEXITSTATUS(waitStatus);
    }
    return WIFSIGNALED(waitStatus) ? 128 + WTERMSIG(waitStatus) : -1;
}

// A child process, killed and reaped at scope end if it still runs.
class Child {
  public:
    Child() = default;
    ~Child() { Kill(); }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    void Adopt(pid_t pid) { m_pid = pid; }
    pid_t Pid() const { return m_pid; }

    // Its exit status (128 + signal when a signal ended it), or none while it still runs
    // after `milliseconds`.
    std::optional<int> WaitForExit(int milliseconds) {
        const Clock::time_point start = Clock::now();
        while (m_pid > 0) {
            int status = 0;
            const pid_t done = waitpid(m_pid, &status, WNOHANG);
            if (done == m_pid) {
                m_pid = -1;
                m_status = StatusOf(status);
            } else if (done < 0 || MsSince(start) >= milliseconds) {
                break;
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
        return m_pid > 0 ? std::nullopt : m_status;
    }

    void Kill() {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            WaitForExit(kStartWaitMs);
        }
    }

  private:
    pid_t m_pid = -1;
    std::optional<int> m_status;
};

// Another process that owns the named mutex of a name for `holdMs`, then releases it and
// ends. Forked before the test opens any handle, so that it shares no lock with the test.
class LockHolder {
  public:
    LockHolder(const std::u16string& name, int holdMs) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) {
            return;
        }
        const pid_t pid = fork();
        if (pid == 0) {
            close(fds[0]);
            HoldAndExit(name, holdMs, fds[1]);
        }
        close(fds[1]);
        m_child.Adopt(pid);
        m_held = pid > 0 && AwaitHeld(fds[0]);
        close(fds[0]);
    }

    bool Held() const { return m_held; }
    Child& Process() { return m_child; }

  private:
    [[noreturn]] static void HoldAndExit(const std::u16string& name, int holdMs, int report) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        const sys::Handle mutex = sys::CreateNamedMutex(name.c_str());
        if (mutex == sys::kNullHandle ||
            sys::WaitForObject(mutex, kStartWaitMs) != sys::kWaitObject0) {
            _exit(1);
        }
        const char held = 'h';
        if (write(report, &held, 1) != 1) {
            _exit(1);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(holdMs));
        _exit(sys::ReleaseNamedMutex(mutex) ? 0 : 1);
    }

    static bool AwaitHeld(int fd) {
        pollfd entry{fd, POLLIN, 0};
        char held = 0;
        return poll(&entry, 1, kStartWaitMs) == 1 && read(fd, &held, 1) == 1 && held == 'h';
    }

    Child m_child;
    bool m_held = false;
};

// A mutex name of this process alone; its lock file goes at scope end, so runs leave none.
class ScratchName {
  public:
    explicit ScratchName(const char16_t* base) : m_name(base) {
        for (const char c : std::to_string(getpid())) {
            m_name.push_back(static_cast<char16_t>(c));
        }
    }
    ~ScratchName() {
        std::string path = LockFolderInUse() + "/mutex-";
        for (const char16_t unit : m_name) {
            char hex[5];
            std::snprintf(hex, sizeof(hex), "%04x", unit);
            path += hex;
        }
        unlink(path.c_str());
    }
    ScratchName(const ScratchName&) = delete;
    ScratchName& operator=(const ScratchName&) = delete;

    const std::u16string& Get() const { return m_name; }

  private:
    std::u16string m_name;
};

TEST(PlatformPeerProcesses, MutexHeldElsewhereTimesTheWaitOutAndAKilledOwnerFreesIt) {
    const ScratchName scratch(u"COM7:");
    const std::u16string& name = scratch.Get();
    LockHolder holder(name, 20000);
    ASSERT_TRUE(holder.Held());
    const sys::Handle mutex = sys::CreateNamedMutex(name.c_str());
    ASSERT_NE(mutex, sys::kNullHandle);

    const Clock::time_point start = Clock::now();
    EXPECT_EQ(sys::WaitForObject(mutex, 5000), sys::kWaitTimeout);
    const long waited = MsSince(start);
    EXPECT_GE(waited, 4950);
    EXPECT_LE(waited, 6000);

    holder.Process().Kill();
    EXPECT_EQ(sys::WaitForObject(mutex, 0), sys::kWaitObject0);
    EXPECT_TRUE(sys::ReleaseNamedMutex(mutex));
    EXPECT_TRUE(sys::CloseHandle(mutex));
}

TEST(PlatformPeerProcesses, MutexReleasedElsewhereIsObtainedSoonAfter) {
    const ScratchName scratch(u"COM8:");
    const std::u16string& name = scratch.Get();
    LockHolder holder(name, 300);
    ASSERT_TRUE(holder.Held());
    const sys::Handle mutex = sys::CreateNamedMutex(name.c_str());
    ASSERT_NE(mutex, sys::kNullHandle);

    const Clock::time_point start = Clock::now();
    EXPECT_EQ(sys::WaitForObject(mutex, 5000), sys::kWaitObject0);
    EXPECT_LE(MsSince(start), 1000);
    EXPECT_EQ(holder.Process().WaitForExit(kStartWaitMs), 0);
    sys::ReleaseNamedMutex(mutex);
    sys::CloseHandle(mutex);
}

// A serial terminal program as a user runs it: on a terminal of its own (the slave of a
// second pseudo-terminal pair, whose master collects what it shows), talking to the port.
struct TerminalProgram {
    const char* name;
    std::vector<std::string> options; // the port's device path goes last
    const char* connected;            // shown once it holds the port
    const char* refused;              // shown when it finds the port held
};

const TerminalProgram kPrograms[] = {
    {"picocom", {"--baud", "9600"}, "Terminal ready", "cannot lock"},
    {"tio", {"--no-autoconnect"}, "Connected", "locked by another process"},
    {"minicom", {"--device"}, "Welcome to minicom", "is locked"},
};

std::optional<std::string> FindProgram(const std::string& name) {
    for (const std::string directory : {"/usr/bin", "/bin", "/usr/local/bin"}) {
        const std::string path = directory + "/" + name;
        if (access(path.c_str(), X_OK) == 0) {
            return path;
        }
    }
    return std::nullopt;
}

void PrintTo(const TerminalProgram& program, std::ostream* out) {
    *out << program.name;
}

class PlatformTerminalPrograms : public ::testing::TestWithParam<TerminalProgram> {
  protected:
    void SetUp() override {
        ASSERT_TRUE(m_port.Valid());
        ASSERT_TRUE(m_terminal.Valid());
        ASSERT_TRUE(m_port.LinkAt(m_dir.Path() + "/com3"));
        setenv("TARROWIN_DEVICE_DIR", m_dir.Path().c_str(), 1);
    }

    void Start() {
        const TerminalProgram& program = GetParam();
        const std::optional<std::string> path = FindProgram(program.name);
        ASSERT_TRUE(path) << program.name << " is not installed (tools/deps/platform.txt)";
        std::vector<std::string> args{*path};
        args.insert(args.end(), program.options.begin(), program.options.end());
        args.push_back(m_port.SlavePath());
        std::vector<std::string> env{"TERM=vt100", "HOME=" + m_dir.Path(), "LANG=C"};
        // Everything the child needs is made before fork: after it, only exec-safe calls.
        std::vector<char*> argv;
        for (std::string& arg : args) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (std::string& entry : env) {
            envp.push_back(entry.data());
        }
        envp.push_back(nullptr);
        const char* terminal = m_terminal.SlavePath().c_str();
        const pid_t pid = fork();
        if (pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            setsid();
            const int fd = open(terminal, O_RDWR); // becomes the controlling terminal
            if (fd < 0 || dup2(fd, 0) < 0 || dup2(fd, 1) < 0 || dup2(fd, 2) < 0) {
                _exit(127);
            }
            execve(argv[0], argv.data(), envp.data());
            _exit(127);
        }
        ASSERT_GT(pid, 0);
        m_program.Adopt(pid);
    }

    // True once the program showed `text`, within the start-up wait.
    bool Shows(const std::string& text) {
        const Clock::time_point start = Clock::now();
        while (m_shown.find(text) == std::string::npos && MsSince(start) < kStartWaitMs) {
            m_shown += m_terminal.ReceiveAtMaster(4096, 50);
        }
        return m_shown.find(text) != std::string::npos;
    }

    sys::Handle OpenPort() { return sys::OpenDevice(u"COM3:"); }

    TempDir m_dir;
    PtyPair m_port;
    PtyPair m_terminal;
    Child m_program;
    std::string m_shown;
};

TEST_P(PlatformTerminalPrograms, WhileTheyHoldThePortItDoesNotOpenAndOnceTheyDieItDoes) {
    Start();
    ASSERT_TRUE(Shows(GetParam().connected)) << m_shown;
    EXPECT_EQ(OpenPort(), sys::kInvalidHandle);

    // Killed: the kernel drops its flock; minicom's lock file stays behind, stale.
    m_program.Kill();
    const sys::Handle port = OpenPort();
    EXPECT_NE(port, sys::kInvalidHandle);
    sys::CloseHandle(port);
}

TEST_P(PlatformTerminalPrograms, WhileWeHoldThePortTheyRefuseIt) {
    const sys::Handle port = OpenPort();
    ASSERT_NE(port, sys::kInvalidHandle);
    Start();
    EXPECT_TRUE(Shows(GetParam().refused)) << m_shown;
    const std::optional<int> status = m_program.WaitForExit(kStartWaitMs);
    ASSERT_TRUE(status.has_value());
    EXPECT_NE(*status, 0);
    EXPECT_EQ(m_shown.find(GetParam().connected), std::string::npos) << m_shown;
    EXPECT_TRUE(sys::CloseHandle(port));
}

INSTANTIATE_TEST_SUITE_P(Peers, PlatformTerminalPrograms, ::testing::ValuesIn(kPrograms),
                         [](const ::testing::TestParamInfo<TerminalProgram>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
