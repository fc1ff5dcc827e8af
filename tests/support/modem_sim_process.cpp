#include "modem_sim_process.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <thread>

namespace {

constexpr int kReadyWaitMs = 5000;
constexpr auto kStopWait = std::chrono::seconds(5);
constexpr auto kReapPoll = std::chrono::milliseconds(2);

// Set by the build to the simulator it builds.
constexpr const char* kSimulatorPath = TARROWIN_MODEM_SIM;

int StatusOf(int waitStatus) {
    if (WIFEXITED(waitStatus)) {
        return WEXITSTATUS(waitStatus);
    }
    return WIFSIGNALED(waitStatus) ? 128 + WTERMSIG(waitStatus) : -1;
}

} // namespace

ModemSimProcess::ModemSimProcess(int comNumber, std::vector<std::string> args)
    : m_comNumber(comNumber), m_linkPath(m_dir.Path() + "/com" + std::to_string(comNumber)) {
    int pipeFds[2] = {-1, -1};
    if (m_dir.Path().empty() || pipe2(pipeFds, O_CLOEXEC) != 0) {
        return;
    }
    args.insert(args.begin(), kSimulatorPath);
    args.push_back(m_linkPath);
    const bool spawned = Spawn(args, pipeFds[1]);
    ::close(pipeFds[1]);
    m_ready = spawned && AwaitReadyLine(pipeFds[0]);
    ::close(pipeFds[0]);
}

ModemSimProcess::~ModemSimProcess() {
    Stop(SIGTERM);
}

std::wstring ModemSimProcess::PortName() const {
    return L"COM" + std::to_wstring(m_comNumber) + L":";
}

bool ModemSimProcess::Spawn(const std::vector<std::string>& args, int stdoutFd) {
    std::vector<char*> argv;
    for (const std::string& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    const pid_t parent = ::getpid();
    m_pid = ::fork();
    if (m_pid == 0) {
        // Only async-signal-safe calls until exec. A test that dies takes its simulator along.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent || ::dup2(stdoutFd, STDOUT_FILENO) < 0) {
            ::_exit(127);
        }
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    return m_pid > 0;
}

// The simulator prints one line once it serves; end of file means it gave up.
bool ModemSimProcess::AwaitReadyLine(int stdoutFd) {
    std::string line;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kReadyWaitMs);
    while (line.find('\n') == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd watch{stdoutFd, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&watch, 1, static_cast<int>(left.count())) <= 0) {
            return false;
        }
        char chunk[256];
        const ssize_t count = ::read(stdoutFd, chunk, sizeof(chunk));
        if (count <= 0) {
            return false;
        }
        line.append(chunk, static_cast<std::size_t>(count));
    }
    return line.rfind("ready ", 0) == 0;
}

int ModemSimProcess::Stop(int signal) {
    if (m_pid > 0 && m_exitStatus < 0) {
        ::kill(m_pid, signal);
        m_exitStatus = Reap();
    }
    return m_exitStatus;
}

// Waits a bounded time for the simulator to end, then kills it: no zombie either way.
int ModemSimProcess::Reap() {
    const auto deadline = std::chrono::steady_clock::now() + kStopWait;
    int waitStatus = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        const pid_t done = ::waitpid(m_pid, &waitStatus, WNOHANG);
        if (done == m_pid) {
            return StatusOf(waitStatus);
        }
        if (done < 0 && errno != EINTR) {
            return -1;
        }
        std::this_thread::sleep_for(kReapPoll);
    }
    ::kill(m_pid, SIGKILL);
    ::waitpid(m_pid, &waitStatus, 0);
    return StatusOf(waitStatus);
}
