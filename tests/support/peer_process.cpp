/*
 * Starts a child program with its standard output on a pipe and gathers what it prints until a
 * given line appears or the process ends. The constructor stores the pid and the pipe's read end;
 * both waits pull bytes through ReadSome into m_output, which OutputLines splits afresh on each
 * call. m_reaped guards the pid: once waitpid has collected the child, the number must not be
 * signalled or waited for again, since the system may give it to another process.
 */
#include "peer_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <sstream>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Clamps at zero because poll treats a negative timeout as no limit at all.
int RemainingMs(Clock::time_point until) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

} // namespace

PeerProcess::PeerProcess(const std::vector<std::string>& argv) {
    int pipeEnds[2];
    if (argv.empty() || ::pipe2(pipeEnds, O_CLOEXEC) != 0) {
        return;
    }
    std::vector<char*> args;
    for (const std::string& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // dup2 clears close-on-exec on the copy, so the child keeps its standard output while the
    // original pipe ends close at exec. The parent must close its own write end too, or read would
    // not report end of output after the child exits.
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    pid_t pid = -1;
    // posix_spawn does not search PATH, so the first argument must be a path to the program.
    const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    if (spawned != 0) {
        ::close(pipeEnds[0]);
        return;
    }
    m_pid = pid;
    m_out = pipeEnds[0];
}

PeerProcess::~PeerProcess() {
    if (m_pid > 0 && !m_reaped) {
        ::kill(m_pid, SIGKILL);
        Reap();
    }
    if (m_out >= 0) {
        ::close(m_out);
    }
}

bool PeerProcess::ReadSome(std::chrono::milliseconds limit) {
    if (m_out < 0) {
        return false;
    }
    pollfd watch{m_out, POLLIN, 0};
    const int ready = ::poll(&watch, 1, static_cast<int>(limit.count()));
    if (ready <= 0) {
        // A timeout or an interrupted poll counts as "still open", so callers have to check their
        // own deadline.
        return ready == 0 || errno == EINTR;
    }
    char bytes[4096];
    const ssize_t count = ::read(m_out, bytes, sizeof(bytes));
    if (count > 0) {
        m_output.append(bytes, static_cast<std::size_t>(count));
        return true;
    }
    if (count < 0 && errno == EINTR) {
        return true;
    }
    ::close(m_out);
    // With -1 stored, later reads fail at once and the destructor does not close the descriptor
    // twice.
    m_out = -1;
    return false;
}

bool PeerProcess::WaitForLine(const std::string& line, std::chrono::milliseconds limit) {
    const auto until = Clock::now() + limit;
    while (true) {
        const std::vector<std::string> lines = OutputLines();
        for (const std::string& seen : lines) {
            if (seen == line) {
                return true;
            }
        }
        // The buffer is searched before the deadline is checked, so a line that has already been
        // read is found even with a limit of zero.
        if (Clock::now() >= until || !ReadSome(std::chrono::milliseconds(RemainingMs(until)))) {
            return false;
        }
    }
}

bool PeerProcess::WaitForExit(std::chrono::milliseconds limit) {
    const auto until = Clock::now() + limit;
    // The pipe is drained before waiting for the exit, since a child blocked on a full pipe could
    // not end.
    while (ReadSome(std::chrono::milliseconds(RemainingMs(until)))) {
        if (Clock::now() >= until) {
            return false;
        }
    }
    // Output closed: the process has ended or closed its output; give it the time left.
    while (!m_reaped && Clock::now() < until) {
        int status = 0;
        const pid_t done = ::waitpid(m_pid, &status, WNOHANG);
        if (done == m_pid) {
            m_reaped = true;
            m_status = status;
        } else {
            ::usleep(1000);
        }
    }
    return m_reaped;
}

void PeerProcess::Signal(int signal) {
    // m_pid is -1 when nothing was started, and kill with -1 would signal every process this user
    // may signal.
    if (m_pid <= 0 || m_reaped) {
        return;
    }
    ::kill(m_pid, signal);
    if (signal == SIGKILL) {
        Reap();
    }
}

void PeerProcess::Reap() {
    int status = 0;
    while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
    }
    m_reaped = true;
    m_status = status;
}

// Output of "ready\nhal" yields just "ready"; "hal" is held back until its line end arrives.
std::vector<std::string> PeerProcess::OutputLines() const {
    std::vector<std::string> lines;
    std::istringstream text(m_output);
    std::string line;
    while (std::getline(text, line)) {
        lines.push_back(line);
    }
    // A last line without its line end is still being written.
    if (!m_output.empty() && m_output.back() != '\n' && !lines.empty()) {
        lines.pop_back();
    }
    return lines;
}
