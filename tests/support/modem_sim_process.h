#pragma once

#include "temp_dir.h"

#include <sys/types.h>

#include <string>
#include <vector>

// The modem simulator as a separate process, serving `com<n>` in a fresh directory; point
// TARROWIN_DEVICE_DIR at DeviceDir() and open PortName(). Stopped and reaped at scope end.
class ModemSimProcess {
  public:
    ModemSimProcess(int comNumber, std::vector<std::string> args);
    ~ModemSimProcess();
    ModemSimProcess(const ModemSimProcess&) = delete;
    ModemSimProcess& operator=(const ModemSimProcess&) = delete;

    // True once the simulator announced its link, within a few seconds of the start.
    bool Ready() const { return m_ready; }
    const std::string& DeviceDir() const { return m_dir.Path(); }
    std::wstring PortName() const;
    // The path of the link that the simulator serves, inside DeviceDir().
    const std::string& LinkPath() const { return m_linkPath; }
    pid_t Pid() const { return m_pid; }

    // Sends `signal` (if the simulator still runs), reaps it and returns its exit status, or
    // 128 + the signal that ended it. Later calls return the same value.
    int Stop(int signal);

  private:
    bool Spawn(const std::vector<std::string>& args, int stdoutFd);
    bool AwaitReadyLine(int stdoutFd);
    int Reap();

    TempDir m_dir;
    int m_comNumber;
    std::string m_linkPath;
    pid_t m_pid = -1;
    bool m_ready = false;
    int m_exitStatus = -1;
};
