#pragma once

#include "platform/shared/exchange_trace.h"
#include "platform/shared/line.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform_shared {

// A line that passes every call to the line it wraps and writes what happened to a sink, one
// event a line (the format is the man page's): the open with its heading, the settings applied
// and as the line then holds them, the time-outs, each purge, each write with its bytes and
// duration, each piece a read takes in with its time, the end of each read with the rule that
// ended it, the close. One call at a time, as a port is its owner's; the sink may be shared.
class TraceLine final : public Line, private ArrivalObserver {
  public:
    struct Heading {
        std::string program;  // "tarrowin-check 1.4.0"
        std::string portName; // "COM2:"
        std::string test;     // "link", or empty when the program did not say
    };
    TraceLine(std::shared_ptr<Line> inner, std::shared_ptr<TraceSink> sink, const Heading& heading);

    const std::string& Name() const override { return m_inner->Name(); }
    bool SetQueueSizes(std::uint32_t inputBytes, std::uint32_t outputBytes) override;
    bool GetLineSettings(sys::LineSettings& settings) override;
    bool SetLineSettings(const sys::LineSettings& settings) override;
    bool SetTimeouts(const sys::PortTimeouts& timeouts) override;
    bool SetEventMask(std::uint32_t mask) override;
    bool Purge(std::uint32_t flags) override;
    bool ClearErrors(std::uint32_t& errors, sys::QueueStatus& status) override;
    TransferOutcome Read(std::uint8_t* buffer, std::uint32_t length,
                         ArrivalObserver* observer) override;
    TransferOutcome Write(const std::uint8_t* data, std::uint32_t length) override;
    bool Close() override;

  private:
    using Clock = std::chrono::steady_clock;
    struct Piece {
        Clock::time_point at;
        std::uint32_t count;
    };

    void Arrived(const std::uint8_t* bytes, std::uint32_t count) override;
    std::string Stamp(Clock::time_point at) const;
    void Event(Clock::time_point at, const std::string& what);
    std::string EndOfRead(std::uint32_t length, Clock::time_point start, Clock::time_point end,
                          const TransferOutcome& outcome) const;

    std::shared_ptr<Line> m_inner;
    std::shared_ptr<TraceSink> m_sink;
    const Clock::time_point m_opened;
    sys::PortTimeouts m_timeouts{};
    // The read in progress: its pieces, their events, the caller's observer.
    std::vector<Piece> m_pieces;
    std::string m_pending;
    ArrivalObserver* m_observer = nullptr;
};

} // namespace platform_shared
