#pragma once

#include "platform/posix/common/unique_fd.h"

// SIGINT and SIGTERM, taken through a signalfd so that no work runs in a signal handler.
class StopSignals {
  public:
    // Blocks the two signals for the process and opens the descriptor that reports them.
    bool Install();
    int Fd() const { return m_fd.Get(); }
    bool Arrived() const { return m_arrived || Wait(0); }
    // Waits up to `milliseconds` for a stop signal; true when one came.
    bool Wait(int milliseconds) const;

  private:
    posix_platform::UniqueFd m_fd;
    mutable bool m_arrived = false;
};
