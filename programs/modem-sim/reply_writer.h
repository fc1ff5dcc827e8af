#pragma once

#include "stop_signals.h"

#include <chrono>
#include <cstdint>
#include <ctime>
#include <string_view>

enum class SendEnd { kSent, kStopped, kClientGone, kTimedOut };

// Writes reply bytes to the master, either as fast as the pseudo-terminal takes them or at
// the line rate of 9600 baud 8N1. A paced writer keeps one schedule across calls, so that a
// repeated reply does not drift.
class ReplyWriter {
  public:
    using Clock = std::chrono::steady_clock;

    ReplyWriter(int master, const StopSignals& stop, bool paced, Clock::time_point deadline);
    SendEnd Send(std::string_view bytes);

  private:
    SendEnd SendAtOnce(std::string_view bytes);
    SendEnd SendPaced(std::string_view bytes);
    SendEnd WriteSome(std::string_view& bytes);
    SendEnd WaitWritable();
    void SleepUntilByteSlot();

    int m_master;
    const StopSignals& m_stop;
    bool m_paced;
    Clock::time_point m_deadline;
    timespec m_scheduleStart{};
    std::uint64_t m_pacedBytes = 0;
};
