#pragma once

#include "platform/posix/locks/exclusive_tty.h"
#include "platform/serial_types.h"

#include <memory>
#include <mutex>

namespace posix_platform {

// An open port: the tty in exclusive use, its time-outs, and the line-settings record as last
// applied (the fields that termios has no place for read back from it).
class SerialPort {
  public:
    explicit SerialPort(std::unique_ptr<ExclusiveTty> tty);

    int Fd() const { return m_tty->Fd(); }

    sys::PortTimeouts Timeouts() const;
    void SetTimeouts(const sys::PortTimeouts& timeouts);
    sys::LineSettings KeptLineSettings() const;
    void KeepLineSettings(const sys::LineSettings& settings);

  private:
    std::unique_ptr<ExclusiveTty> m_tty;
    mutable std::mutex m_mutex; // guards the two values below
    sys::PortTimeouts m_timeouts;
    sys::LineSettings m_lineSettings;
};

} // namespace posix_platform
