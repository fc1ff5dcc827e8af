#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

// A program run as a separate process, its standard output read through a pipe. A process
// still running at scope end is killed and reaped.
class PeerProcess {
  public:
    explicit PeerProcess(const std::vector<std::string>& argv);
    ~PeerProcess();
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    bool Started() const { return m_pid > 0; }
    pid_t Pid() const { return m_pid; }

    // Reads output until a whole line equal to `line` has arrived; false when the process
    // ended or the time ran out first.
    bool WaitForLine(const std::string& line, std::chrono::milliseconds limit);
    // Reads output until the process has ended and reaps it; false when the time ran out.
    bool WaitForExit(std::chrono::milliseconds limit);
    // Sends a signal; SIGKILL also waits for the end and reaps.
    void Signal(int signal);

    const std::string& Output() const { return m_output; }
    std::vector<std::string> OutputLines() const;
    // The status as waitpid gave it; meaningful once the process has been reaped.
    int WaitStatus() const { return m_status; }

  private:
    // Reads what the pipe has within `limit`; false at end of output.
    bool ReadSome(std::chrono::milliseconds limit);
    void Reap();

    pid_t m_pid = -1;
    int m_out = -1;
    bool m_reaped = false;
    int m_status = 0;
    std::string m_output;
};
