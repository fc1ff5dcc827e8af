#include "platform/posix/serial_line/serial_port.h"

#include "platform/posix/serial_line/line_settings.h"

namespace posix_platform {

SerialPort::SerialPort(std::unique_ptr<ExclusiveTty> tty, std::string device)
    : m_tty(std::move(tty)), m_device(std::move(device)), m_timeouts{},
      m_lineSettings(InitialLineSettings()) {}

sys::PortTimeouts SerialPort::Timeouts() const {
    const std::lock_guard<std::mutex> guard(m_mutex);
    return m_timeouts;
}

void SerialPort::SetTimeouts(const sys::PortTimeouts& timeouts) {
    const std::lock_guard<std::mutex> guard(m_mutex);
    m_timeouts = timeouts;
}

sys::LineSettings SerialPort::KeptLineSettings() const {
    const std::lock_guard<std::mutex> guard(m_mutex);
    return m_lineSettings;
}

void SerialPort::KeepLineSettings(const sys::LineSettings& settings) {
    const std::lock_guard<std::mutex> guard(m_mutex);
    m_lineSettings = settings;
}

} // namespace posix_platform
