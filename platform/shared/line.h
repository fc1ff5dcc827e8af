#pragma once

#include "platform/serial_types.h"

#include <cstdint>
#include <string>

namespace platform_shared {

// What one read or write moved.
struct TransferOutcome {
    bool ok;             // false when the line failed (a read that ends on a hang-up is ok)
    std::uint32_t count; // bytes moved
    std::string lost;    // why the line went away, in the system's words; empty while it stays
};

// Told of each piece of a read as the line takes it in, on the reading thread.
class ArrivalObserver {
  public:
    virtual void Arrived(const std::uint8_t* bytes, std::uint32_t count) = 0;

  protected:
    ~ArrivalObserver() = default;
};

// One open port, whatever carries it: a serial port of the system, a line on a serial device
// server, or a wrapper around another line. Each port operation of the seam is one call here,
// on arguments the seam has checked; a false result has set the failure reason.
class Line {
  public:
    virtual ~Line() = default;

    // The device or URL it was opened by, for messages and the loss note.
    virtual const std::string& Name() const = 0;

    virtual bool SetQueueSizes(std::uint32_t inputBytes, std::uint32_t outputBytes) = 0;
    virtual bool GetLineSettings(sys::LineSettings& settings) = 0;
    virtual bool SetLineSettings(const sys::LineSettings& settings) = 0;
    virtual bool SetTimeouts(const sys::PortTimeouts& timeouts) = 0;
    virtual bool SetEventMask(std::uint32_t mask) = 0;
    virtual bool Purge(std::uint32_t flags) = 0;
    virtual bool ClearErrors(std::uint32_t& errors, sys::QueueStatus& status) = 0;
    // Under the time-out rules last set; `observer` (may be null) sees each piece arrive.
    virtual TransferOutcome Read(std::uint8_t* buffer, std::uint32_t length,
                                 ArrivalObserver* observer) = 0;
    virtual TransferOutcome Write(const std::uint8_t* data, std::uint32_t length) = 0;
    // Called once, when its handle is closed. A line that another thread's call may still be
    // using lets its system object go with its last user, and puts back the settings it found
    // then; one whose system closes at once reports here whether it did.
    virtual bool Close() = 0;
};

} // namespace platform_shared
