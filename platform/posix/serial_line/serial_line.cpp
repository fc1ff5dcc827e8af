#include "platform/posix/serial_line/serial_line.h"

#include "platform/posix/common/failure_reason.h"
#include "platform/posix/serial_line/line_settings.h"
#include "platform/posix/serial_line/port_io.h"

#include <cerrno>
#include <sys/ioctl.h>
#include <termios.h>

namespace posix_platform {
namespace {

bool Failed(const std::string& reason) {
    SetFailureReason(reason);
    return false;
}

bool QueueBytes(int fd, unsigned long request, std::uint32_t& bytes) {
    int count = 0;
    if (::ioctl(fd, request, &count) != 0 || count < 0) {
        return false;
    }
    bytes = static_cast<std::uint32_t>(count);
    return true;
}

} // namespace

SerialLine::SerialLine(std::unique_ptr<ExclusiveTty> tty, std::string device)
    : m_tty(std::move(tty)), m_device(std::move(device)), m_timeouts{},
      m_lineSettings(InitialLineSettings()) {}

// The tty driver sizes its own queues; the request is accepted as a hint and dropped.
bool SerialLine::SetQueueSizes(std::uint32_t, std::uint32_t) {
    return true;
}

// No line events are reported on this system: any mask is accepted.
bool SerialLine::SetEventMask(std::uint32_t) {
    return true;
}

bool SerialLine::GetLineSettings(sys::LineSettings& settings) {
    termios attributes{};
    if (::tcgetattr(Fd(), &attributes) != 0) {
        return Failed(std::string("cannot read the line settings: ") + ErrorText(errno));
    }
    const std::lock_guard<std::mutex> guard(m_mutex);
    settings = LineSettingsFromTermios(attributes, m_lineSettings);
    return true;
}

bool SerialLine::SetLineSettings(const sys::LineSettings& settings) {
    if (!ApplyLineSettings(Fd(), settings)) {
        return Failed("the line cannot take these settings (" + std::to_string(settings.baudRate) +
                      " baud, " + std::to_string(settings.byteSize) + " data bits, parity " +
                      std::to_string(settings.parity) + ")");
    }
    const std::lock_guard<std::mutex> guard(m_mutex);
    m_lineSettings = settings;
    return true;
}

bool SerialLine::SetTimeouts(const sys::PortTimeouts& timeouts) {
    const std::lock_guard<std::mutex> guard(m_mutex);
    m_timeouts = timeouts;
    return true;
}

sys::PortTimeouts SerialLine::Timeouts() const {
    const std::lock_guard<std::mutex> guard(m_mutex);
    return m_timeouts;
}

bool SerialLine::Purge(std::uint32_t flags) {
    const bool input = (flags & sys::kPurgeInput) != 0;
    const bool output = (flags & sys::kPurgeOutput) != 0;
    if (!input && !output) {
        return true;
    }
    const int queue = input && output ? TCIOFLUSH : (input ? TCIFLUSH : TCOFLUSH);
    return ::tcflush(Fd(), queue) == 0 ||
           Failed(std::string("cannot purge the port: ") + ErrorText(errno));
}

bool SerialLine::ClearErrors(std::uint32_t& errors, sys::QueueStatus& status) {
    sys::QueueStatus queues{};
    if (!QueueBytes(Fd(), TIOCINQ, queues.inQueue) ||
        !QueueBytes(Fd(), TIOCOUTQ, queues.outQueue)) {
        return false;
    }
    errors = 0;
    status = queues;
    return true;
}

platform_shared::TransferOutcome SerialLine::Read(std::uint8_t* buffer, std::uint32_t length,
                                                  platform_shared::ArrivalObserver* observer) {
    return ReadWithTimeouts(Fd(), buffer, length, Timeouts(), observer);
}

platform_shared::TransferOutcome SerialLine::Write(const std::uint8_t* data, std::uint32_t length) {
    platform_shared::TransferOutcome outcome = WriteWithTimeouts(Fd(), data, length, Timeouts());
    if (!outcome.ok) {
        Failed("the line hung up or failed while writing");
    }
    return outcome;
}

} // namespace posix_platform
