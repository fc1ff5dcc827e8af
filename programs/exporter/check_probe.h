#pragma once

#include "check_child.h"
#include "probe_outcome.h"
#include "probe_request.h"

#include <optional>
#include <string>

// Runs one test as a tarrowin-check process, which takes the port's locks, handles its own
// termination and closes the port the normal way, and reads its JSON and its metrics file.
class CheckProbe {
  public:
    CheckProbe(std::string program, std::string workDir, RunningChildren& children);

    ProbeOutcome Run(const ProbeRequest& request, std::optional<Clock::time_point> deadline);

  private:
    std::string m_program;
    std::string m_workDir; // the exporter's own: each test gets a folder in it for its file
    RunningChildren& m_children;
};
