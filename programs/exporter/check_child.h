#pragma once

#include <sys/types.h>

#include <chrono>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

using Clock = std::chrono::steady_clock;

// The tarrowin-check processes running now, so that a shutdown can end their tests early the
// normal way (SIGTERM: the port closed, its settings put back) instead of leaving them behind.
class RunningChildren {
  public:
    bool Add(pid_t pid); // false once stopping: the caller ends the child at once
    void Remove(pid_t pid);
    void TerminateAll();
    bool Stopping();

  private:
    std::mutex m_mutex;
    std::set<pid_t> m_pids;
    bool m_stopping = false;
};

enum class ChildEnding {
    kExited,     // ended by itself: `exitStatus` holds its status
    kDeadline,   // ended early because the deadline came
    kShutdown,   // ended early because the exporter is stopping
    kNotStarted, // could not be started: `error` says why
    kSignalled,  // ended by a signal it was not sent
};

struct ChildRun {
    ChildEnding ending = ChildEnding::kNotStarted;
    int exitStatus = -1;
    std::string standardOutput;
    std::string standardError;
    std::string error;
};

// Runs `argv` with its output read into the result, and SIGTERM at `deadline`.
ChildRun RunChild(const std::vector<std::string>& argv, std::optional<Clock::time_point> deadline,
                  RunningChildren& children);
