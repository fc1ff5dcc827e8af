#include "check_child.h"

#include "platform/posix/common/unique_fd.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>

extern char** environ;

using posix_platform::UniqueFd;

namespace {

// What a check writes is a line of JSON and a few notes; anything far past that is cut.
constexpr std::size_t kOutputLimit = std::size_t{64} * 1024;
// After SIGTERM a check closes its port within its shortest wait; past this it is killed.
constexpr auto kTerminationGrace = std::chrono::seconds(10);

struct Pipe {
    UniqueFd read;
    UniqueFd write;
};

bool MakePipe(Pipe& pipe) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        return false;
    }
    pipe.read.Reset(ends[0]);
    pipe.write.Reset(ends[1]);
    return true;
}

// The exporter waits for its own signals in one thread, with them blocked everywhere; a check
// must start with the default dispositions and nothing blocked.
class SpawnAttributes {
  public:
    SpawnAttributes() {
        posix_spawnattr_init(&m_attributes);
        sigset_t none;
        sigemptyset(&none);
        sigset_t defaults;
        sigfillset(&defaults);
        posix_spawnattr_setsigmask(&m_attributes, &none);
        posix_spawnattr_setsigdefault(&m_attributes, &defaults);
        posix_spawnattr_setflags(&m_attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    }
    ~SpawnAttributes() { posix_spawnattr_destroy(&m_attributes); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
    const posix_spawnattr_t* Get() const { return &m_attributes; }

  private:
    posix_spawnattr_t m_attributes;
};

class FileActions {
  public:
    FileActions(int output, int error) {
        posix_spawn_file_actions_init(&m_actions);
        posix_spawn_file_actions_addopen(&m_actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&m_actions, output, STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&m_actions, error, STDERR_FILENO);
    }
    ~FileActions() { posix_spawn_file_actions_destroy(&m_actions); }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;
    const posix_spawn_file_actions_t* Get() const { return &m_actions; }

  private:
    posix_spawn_file_actions_t m_actions;
};

int MillisecondsUntil(Clock::time_point when) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(when - Clock::now());
    return left.count() < 0 ? 0 : static_cast<int>(std::min<long long>(left.count(), 60000));
}

// Reads what is there into `text`; false at the end of the stream.
bool Drain(int fd, std::string& text) {
    std::array<char, 4096> buffer{};
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got < 0) {
        return errno == EINTR || errno == EAGAIN;
    }
    if (got == 0) {
        return false;
    }
    if (text.size() < kOutputLimit) {
        text.append(buffer.data(), std::min<std::size_t>(got, kOutputLimit - text.size()));
    }
    return true;
}

class ChildWatch {
  public:
    ChildWatch(pid_t pid, std::optional<Clock::time_point> deadline, RunningChildren& children)
        : m_pid(pid), m_deadline(deadline), m_children(children) {}

    // Reads both streams to their ends, ending the child early when its time is up.
    void ReadAll(int output, int error, ChildRun& run) {
        std::array<pollfd, 2> fds = {{{output, POLLIN, 0}, {error, POLLIN, 0}}};
        while (fds[0].fd >= 0 || fds[1].fd >= 0) {
            CheckTime(run);
            const int ready = ::poll(fds.data(), fds.size(), WaitMilliseconds());
            if (ready < 0 && errno != EINTR) {
                break;
            }
            for (std::size_t i = 0; i < fds.size(); ++i) {
                if (fds[i].fd >= 0 && (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) &&
                    !Drain(fds[i].fd, i == 0 ? run.standardOutput : run.standardError)) {
                    fds[i].fd = -1;
                }
            }
        }
    }

  private:
    void CheckTime(ChildRun& run) {
        const Clock::time_point now = Clock::now();
        if (m_terminated) {
            if (now - m_terminatedAt > kTerminationGrace) {
                ::kill(m_pid, SIGKILL);
            }
            return;
        }
        if (m_children.Stopping()) {
            Terminate(run, ChildEnding::kShutdown);
        } else if (m_deadline && now >= *m_deadline) {
            Terminate(run, ChildEnding::kDeadline);
        }
    }

    void Terminate(ChildRun& run, ChildEnding why) {
        ::kill(m_pid, SIGTERM);
        m_terminated = true;
        m_terminatedAt = Clock::now();
        run.ending = why;
    }

    int WaitMilliseconds() const {
        // A shutdown is looked for every so often; the deadline is waited for exactly.
        constexpr int kShutdownLook = 200;
        if (m_terminated || !m_deadline) {
            return kShutdownLook;
        }
        return std::min(kShutdownLook, MillisecondsUntil(*m_deadline));
    }

    pid_t m_pid;
    std::optional<Clock::time_point> m_deadline;
    RunningChildren& m_children;
    bool m_terminated = false;
    Clock::time_point m_terminatedAt{};
};

// Waits for the end without reaping, so that no signal can reach a reused process number.
void Reap(pid_t pid, RunningChildren& children, ChildRun& run) {
    siginfo_t info{};
    while (::waitid(P_PID, pid, &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
    }
    children.Remove(pid);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) {
        run.exitStatus = WEXITSTATUS(status);
        if (run.ending == ChildEnding::kNotStarted) {
            run.ending = ChildEnding::kExited;
        }
    } else if (run.ending == ChildEnding::kNotStarted) {
        run.ending = ChildEnding::kSignalled;
        run.error = "tarrowin-check ended by signal " + std::to_string(WTERMSIG(status));
    }
}

} // namespace

bool RunningChildren::Add(pid_t pid) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_pids.insert(pid);
    return !m_stopping;
}

void RunningChildren::Remove(pid_t pid) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_pids.erase(pid);
}

void RunningChildren::TerminateAll() {
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_stopping = true;
    for (const pid_t pid : m_pids) {
        ::kill(pid, SIGTERM);
    }
}

bool RunningChildren::Stopping() {
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_stopping;
}

ChildRun RunChild(const std::vector<std::string>& argv, std::optional<Clock::time_point> deadline,
                  RunningChildren& children) {
    ChildRun run;
    Pipe output;
    Pipe error;
    if (!MakePipe(output) || !MakePipe(error)) {
        run.error = std::string("cannot make a pipe: ") + std::strerror(errno);
        return run;
    }
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    pid_t pid = 0;
    {
        const SpawnAttributes attributes;
        const FileActions actions(output.write.Get(), error.write.Get());
        const int failed =
            ::posix_spawn(&pid, args[0], actions.Get(), attributes.Get(), args.data(), environ);
        if (failed != 0) {
            run.error = "cannot start " + argv[0] + ": " + std::strerror(failed);
            return run;
        }
    }
    output.write.Reset();
    error.write.Reset();
    ChildWatch watch(pid, deadline, children);
    if (!children.Add(pid)) {
        ::kill(pid, SIGTERM);
    }
    watch.ReadAll(output.read.Get(), error.read.Get(), run);
    Reap(pid, children, run);
    return run;
}
