#pragma once

#include "command_matcher.h"
#include "device_link.h"
#include "platform/posix/common/unique_fd.h"
#include "pseudo_terminal.h"
#include "sim_options.h"
#include "stop_signals.h"

#include <string>

// Answers command frames on the pseudo-terminal that the device link names, shaped and
// timed as the options say, until a stop signal arrives.
class ModemServer {
  public:
    ModemServer(const SimOptions& options, DeviceLink& link, const StopSignals& stop);

    // Opens the pseudo-terminal and the log and points the link; false with a reason.
    bool Start(std::string& error);
    // Serves until stopped; false (with a reason) when the simulator cannot go on.
    bool Serve(std::string& error);
    const std::string& SlavePath() const { return m_terminal.SlavePath(); }

  private:
    enum class Next { kContinue, kRenewed, kStop, kFail };

    Next ReceiveFromMaster(std::string& error);
    Next Answer(ModemCommand command, std::string& error);
    Next SendReply(const std::string& reply);
    Next Flood(const std::string& reply);
    Next SendWhileClientListens(const std::string& reply, bool repeat);
    Next SendThenHangUp(const std::string& reply, std::size_t count, std::string& error);
    void AwaitClientRead() const;
    Next HangUpAndRenew(std::string& error);
    bool OpenTerminal(std::string& error);

    const SimOptions& m_options;
    DeviceLink& m_link;
    const StopSignals& m_stop;
    PseudoTerminal m_terminal;
    CommandMatcher m_matcher;
    posix_platform::UniqueFd m_log;
};
