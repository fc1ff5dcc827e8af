#pragma once

#include "modem_sim_process.h"
#include "temp_dir.h"
#include "test_owner.h"

#include "modem/test_sequence.h"

#include <chrono>
#include <ostream>
#include <string>
#include <vector>

// What one modem test run on a fresh owner showed and left behind.
struct TestRun {
    TestOutcome outcome;
    std::vector<std::wstring> shown;
    std::wstring result;
    bool portClosed = false;
    long elapsedMs = 0;
};

// Runs `test` (a callable taking a TestOwner&) on a fresh owner whose port field holds `portName`.
template <class Test> TestRun RunOnPort(const std::wstring& portName, Test test) {
    TestOwner owner;
    owner.m_portName = portName;
    const auto start = std::chrono::steady_clock::now();
    TestRun run;
    run.outcome = test(owner);
    run.elapsedMs = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now() - start)
                                          .count());
    run.shown = owner.shown;
    run.result = owner.m_result;
    run.portClosed = owner.m_port.m_hPort == sys::kInvalidHandle;
    return run;
}

// One row of a table of simulator replies: the simulator's options and the run's expected end.
struct ReplyCase {
    const char* name;
    std::vector<std::string> args;
    TestVerdict verdict;
    std::wstring result;
};

inline std::ostream& operator<<(std::ostream& out, const ReplyCase& c) {
    return out << c.name;
}

// A simulator on COM<n> that logs the bytes it receives, with the port layer pointed at it.
class SimulatedModem {
  public:
    SimulatedModem(int comNumber, std::vector<std::string> args);

    bool Ready() const { return m_sim.Ready(); }
    std::wstring PortName() const { return m_sim.PortName(); }
    const ModemSimProcess& Process() const { return m_sim; }
    std::string Received() const;

    template <class Test> TestRun Run(Test test) const { return RunOnPort(PortName(), test); }

  private:
    std::vector<std::string> WithLog(std::vector<std::string> args) const;

    TempDir m_logDir;
    ModemSimProcess m_sim;
};
