#pragma once

#include "platform/posix/locks/exclusive_tty.h"
#include "platform/serial_types.h"

#include <memory>
#include <mutex>
#include <string>

namespace posix_platform {

// An open port: the tty in exclusive use, its time-outs, and the line-settings record as last
// applied (the fields that termios has no place for read back from it).
class SerialPort {
  public:
    SerialPort(std::unique_ptr<ExclusiveTty> tty, std::string device);

    int Fd() const { return m_tty->Fd(); }
    const std::string& Device() const { return m_device; }

    sys::PortTimeouts Timeouts() const;
    void SetTimeouts(const sys::PortTimeouts& timeouts);
    sys::LineSettings KeptLineSettings() const;
    void KeepLineSettings(const sys::LineSettings& settings);

  private:
    std::unique_ptr<ExclusiveTty> m_tty;
    const std::string m_device; // the path it was opened by, for messages
    mutable std::mutex m_mutex; // guards the two values below
    sys::PortTimeouts m_timeouts;
    sys::LineSettings m_lineSettings;
};

} // namespace posix_platform
