// The modem simulator's own contract: its command line, its link, its stop signals, and the
// bytes it answers with, seen from a raw client on the pseudo-terminal.

#include "tests/support/modem_sim_process.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

const std::string kLinkCheckFrame = "~%TWUWM.COMD56";
const std::string kStatusFrame = "~%TWUWM.COMD01";

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool Exists(const std::string& path) {
    struct stat entry {};
    return lstat(path.c_str(), &entry) == 0;
}

struct Finished {
    int status = -1;
    std::string out;
    std::string err;
};

// The simulator started as a user would from a shell, its output going to files.
class ShellRun {
  public:
    explicit ShellRun(const std::vector<std::string>& args)
        : m_outPath(m_outputs.Path() + "/out"), m_errPath(m_outputs.Path() + "/err") {
        std::vector<std::string> all{TARROWIN_MODEM_SIM};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& arg : all) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);
        m_pid = fork();
        if (m_pid == 0) {
            const int out = open(m_outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int err = open(m_errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) {
                _exit(126);
            }
            execv(argv[0], argv.data());
            _exit(127);
        }
    }
    ~ShellRun() { Stop(SIGKILL); }
    ShellRun(const ShellRun&) = delete;
    ShellRun& operator=(const ShellRun&) = delete;

    // Waits (bounded) until it has printed a line.
    bool AwaitLine() const {
        const auto deadline = Clock::now() + std::chrono::seconds(5);
        while (ReadFile(m_outPath).find('\n') == std::string::npos) {
            if (Clock::now() > deadline) {
                return false;
            }
            usleep(2000);
        }
        return true;
    }

    // Waits up to 5 s for it to end on its own, then kills it: a usage error must end.
    Finished AwaitExit() {
        const auto deadline = Clock::now() + std::chrono::seconds(5);
        while (m_pid > 0 && Clock::now() < deadline) {
            if (waitpid(m_pid, &m_waitStatus, WNOHANG) == m_pid) {
                m_pid = -1;
            }
            usleep(2000);
        }
        return Stop(SIGKILL);
    }

    Finished Stop(int signal) {
        if (m_pid > 0) {
            kill(m_pid, signal);
            waitpid(m_pid, &m_waitStatus, 0);
            m_pid = -1;
        }
        Finished finished;
        finished.status = WIFEXITED(m_waitStatus) ? WEXITSTATUS(m_waitStatus) : -1;
        finished.out = ReadFile(m_outPath);
        finished.err = ReadFile(m_errPath);
        return finished;
    }

  private:
    TempDir m_outputs;
    std::string m_outPath;
    std::string m_errPath;
    pid_t m_pid = -1;
    int m_waitStatus = 0;
};

Finished RunToExit(const std::vector<std::string>& args) {
    return ShellRun(args).AwaitExit();
}

int OpenDescriptors() {
    int count = 0;
    DIR* dir = opendir("/proc/self/fd");
    while (dir != nullptr && readdir(dir) != nullptr) {
        ++count;
    }
    if (dir != nullptr) {
        closedir(dir);
    }
    return count;
}

// The far end of the simulator's port, opened raw, as a terminal program would.
class RawClient {
  public:
    explicit RawClient(const std::string& path)
        : m_fd(open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)) {}
    ~RawClient() {
        if (m_fd >= 0) {
            close(m_fd);
        }
    }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool Send(const std::string& bytes) const {
        return write(m_fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    }
    // Everything that arrives until `quietMs` pass without a byte.
    std::string Receive(int quietMs) const {
        std::string got;
        pollfd watch{m_fd, POLLIN, 0};
        while (poll(&watch, 1, quietMs) > 0 && (watch.revents & POLLIN) != 0) {
            char chunk[4096];
            const ssize_t count = read(m_fd, chunk, sizeof(chunk));
            if (count <= 0) {
                break;
            }
            got.append(chunk, static_cast<std::size_t>(count));
        }
        return got;
    }

  private:
    int m_fd;
};

std::string Pattern() {
    std::string pattern;
    for (int k = 0; k < 20; ++k) {
        for (int bit = 15; bit >= 0; --bit) {
            pattern.push_back(((k >> bit) & 1) != 0 ? '1' : '0');
        }
        pattern += "x\n";
    }
    return pattern;
}

TEST(ModemSimCommandLine, HelpPrintsUsageAndSucceeds) {
    const Finished run = RunToExit({"--help"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out.rfind("usage: tarrowin-modem-sim [options] LINK\n", 0), 0u) << run.out;
    EXPECT_EQ(run.err, "");
}

struct UsageCase {
    const char* name;
    std::vector<std::string> args;
};

std::ostream& operator<<(std::ostream& out, const UsageCase& c) {
    return out << c.name;
}

class ModemSimUsageError : public ::testing::TestWithParam<UsageCase> {};

TEST_P(ModemSimUsageError, ExitsWithStatus2AndOneLineAndLeavesNoLink) {
    const TempDir dir;
    const std::string link = dir.Path() + "/com2";
    std::vector<std::string> args = GetParam().args;
    for (std::string& arg : args) {
        arg = arg == "LINK" ? link : arg;
    }

    const Finished run = RunToExit(args);

    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err.rfind("tarrowin-modem-sim: ", 0), 0u) << run.err;
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "exactly one line: " << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_FALSE(Exists(link));
}

INSTANTIATE_TEST_SUITE_P(
    BadCommandLines, ModemSimUsageError,
    ::testing::Values(UsageCase{"unknown_option", {"--bogus", "LINK"}},
                      UsageCase{"missing_value", {"LINK", "--truncate"}},
                      UsageCase{"negative_count", {"--truncate", "-1", "LINK"}},
                      UsageCase{"count_with_suffix", {"--extra", "10k", "LINK"}},
                      UsageCase{"count_too_large", {"--zero-at", "99999999999999999999", "LINK"}},
                      UsageCase{"unknown_escape", {"--status", "ok\\q", "LINK"}},
                      UsageCase{"short_hex_escape", {"--status", "\\x4", "LINK"}},
                      UsageCase{"both_hang_ups",
                                {"--hangup-after-command", "--hangup-mid-reply", "3", "LINK"}},
                      UsageCase{"no_link", {"--crlf"}}, UsageCase{"two_links", {"LINK", "LINK"}},
                      UsageCase{"directory_missing", {"/nonexistent-dir/com2"}}),
    [](const ::testing::TestParamInfo<UsageCase>& info) { return std::string(info.param.name); });

TEST(ModemSimLink, RefusesToReplaceAFileThatIsNoLink) {
    const TempDir dir;
    const std::string path = dir.Path() + "/com2";
    std::ofstream(path) << "keep me";

    const Finished run = RunToExit({path});

    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("not a symbolic link"), std::string::npos) << run.err;
    EXPECT_EQ(ReadFile(path), "keep me");
}

TEST(ModemSimLink, TakesOverALinkLeftBehindAndAnnouncesItsDevice) {
    const TempDir dir;
    const std::string link = dir.Path() + "/com4";
    ASSERT_EQ(symlink("/nonexistent-device", link.c_str()), 0);

    ShellRun sim({link});
    ASSERT_TRUE(sim.AwaitLine());
    char target[256] = {};
    ASSERT_GT(readlink(link.c_str(), target, sizeof(target) - 1), 0);
    const Finished run = sim.Stop(SIGTERM);

    EXPECT_EQ(std::string(target).rfind("/dev/pts/", 0), 0u) << target;
    EXPECT_EQ(run.out, "ready " + link + " -> " + target + "\n");
    EXPECT_EQ(run.status, 0);
    EXPECT_FALSE(Exists(link));
}

class ModemSimStop : public ::testing::TestWithParam<int> {};

TEST_P(ModemSimStop, EndsCleanlyAndRemovesItsLink) {
    ModemSimProcess sim(2, {"--flood"});
    ASSERT_TRUE(sim.Ready());
    ASSERT_TRUE(Exists(sim.LinkPath()));
    {
        // Mid-flood, with a client that reads nothing: the signal must still end it.
        RawClient client(sim.LinkPath());
        ASSERT_TRUE(client.Send(kLinkCheckFrame));
        usleep(50000);
        EXPECT_EQ(sim.Stop(GetParam()), 0);
    }
    EXPECT_FALSE(Exists(sim.LinkPath()));
}

INSTANTIATE_TEST_SUITE_P(Signals, ModemSimStop, ::testing::Values(SIGTERM, SIGINT),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(info.param == SIGTERM ? "sigterm" : "sigint");
                         });

TEST(ModemSimProcessHandle, LeavesNeitherDescriptorsNorAZombie) {
    const int before = OpenDescriptors();
    pid_t pid = -1;
    {
        ModemSimProcess sim(2, {});
        ASSERT_TRUE(sim.Ready());
        pid = sim.Pid();
    }
    EXPECT_EQ(OpenDescriptors(), before);
    errno = 0;
    EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD) << "already reaped";
}

TEST(ModemSimReplies, FindsFramesAmidOtherBytesAndAnswersEach) {
    ModemSimProcess sim(2, {});
    ASSERT_TRUE(sim.Ready());
    RawClient client(sim.LinkPath());

    ASSERT_TRUE(client.Send("noise~%TWUWM.CO"));
    EXPECT_EQ(client.Receive(50), "") << "half a frame is no command";
    ASSERT_TRUE(client.Send("MD56"));
    EXPECT_EQ(client.Receive(200), Pattern());

    ASSERT_TRUE(client.Send("~%TWUWM.COMD99~%TWUWM.COMD01"));
    EXPECT_EQ(client.Receive(200), "3000 0 5 6 7 -0001 1 8 9 10 123\r\n");
}

struct ShapeCase {
    const char* name;
    std::vector<std::string> args;
    std::string frame;
    std::string reply;
};

std::ostream& operator<<(std::ostream& out, const ShapeCase& c) {
    return out << c.name;
}

class ModemSimShapedReply : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(ModemSimShapedReply, SendsExactlyTheShapedBytes) {
    const ShapeCase& c = GetParam();
    ModemSimProcess sim(2, c.args);
    ASSERT_TRUE(sim.Ready());
    RawClient client(sim.LinkPath());

    ASSERT_TRUE(client.Send(c.frame));

    EXPECT_EQ(client.Receive(200), c.reply);
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, ModemSimShapedReply,
    ::testing::Values(
        ShapeCase{"status_escapes",
                  {"--status", "a\\tb\\x41\\0c\\\\\\r\\n"},
                  kStatusFrame,
                  std::string("a\tbA\0c\\\r\n", 9)},
        ShapeCase{
            "crlf_on_status", {"--crlf"}, kStatusFrame, "3000 0 5 6 7 -0001 1 8 9 10 123\r\r\n"},
        ShapeCase{"extra_starts_with_a_line_end",
                  {"--extra", "5"},
                  kStatusFrame,
                  "3000 0 5 6 7 -0001 1 8 9 10 123\r\n\r\nabc"},
        ShapeCase{"truncate_after_crlf",
                  {"--crlf", "--truncate", "19"},
                  kLinkCheckFrame,
                  "0000000000000000x\r\n"},
        ShapeCase{"zero_after_truncate",
                  {"--truncate", "4", "--zero-at", "3"},
                  kStatusFrame,
                  std::string("300\0", 4)},
        ShapeCase{
            "zero_beyond_the_reply", {"--truncate", "4", "--zero-at", "4"}, kStatusFrame, "3000"},
        ShapeCase{"silent", {"--silent"}, kLinkCheckFrame, ""}),
    [](const ::testing::TestParamInfo<ShapeCase>& info) { return std::string(info.param.name); });

TEST(ModemSimReplies, PacedReplyTakesTheLineTimeOfItsBytes) {
    ModemSimProcess sim(2, {"--paced"});
    ASSERT_TRUE(sim.Ready());
    RawClient client(sim.LinkPath());

    const auto start = Clock::now();
    ASSERT_TRUE(client.Send(kLinkCheckFrame));
    const std::string reply = client.Receive(100);
    const auto lastByte = Clock::now() - std::chrono::milliseconds(100);

    EXPECT_EQ(reply, Pattern());
    // 360 characters of ten bit times at 9600 baud: 375 ms.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(lastByte - start);
    EXPECT_GE(ms.count(), 370);
    EXPECT_LE(ms.count(), 1500);
}

TEST(ModemSimReplies, StoppedOutputKeepsAClientsWriteFromCompleting) {
    ModemSimProcess sim(2, {"--stop-output"});
    ASSERT_TRUE(sim.Ready());
    RawClient client(sim.LinkPath());

    EXPECT_FALSE(client.Send(kLinkCheckFrame));
    EXPECT_EQ(client.Receive(100), "");
}

} // namespace
