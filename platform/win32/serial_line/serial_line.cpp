#include "platform/win32/serial_line/serial_line.h"

#include "platform/win32/common/failure_reason.h"
#include "platform/win32/serial_line/line_settings.h"
#include "platform/win32/serial_line/port_io.h"

#include <cstring>

namespace win32_platform {
namespace {

// What the line was at open, or nothing when the port does not say.
std::optional<FoundLine> FoundLineOf(HANDLE port) {
    FoundLine found{};
    found.dcb.DCBlength = sizeof(found.dcb);
    if (!::GetCommState(port, &found.dcb) || !::GetCommTimeouts(port, &found.timeouts)) {
        return std::nullopt;
    }
    return found;
}

} // namespace

SerialLine::SerialLine(HANDLE port, std::string device)
    : m_port(port), m_device(std::move(device)), m_found(FoundLineOf(port)) {}

SerialLine::~SerialLine() {
    if (!m_closed) {
        ::CloseHandle(m_port);
    }
}

bool SerialLine::Checked(BOOL done, const char* doing) const {
    if (!done) {
        SetSystemFailureReason(std::string("cannot ") + doing + " " + m_device);
    }
    return done != FALSE;
}

bool SerialLine::SetQueueSizes(std::uint32_t inputBytes, std::uint32_t outputBytes) {
    return Checked(::SetupComm(m_port, inputBytes, outputBytes), "size the queues of");
}

bool SerialLine::GetLineSettings(sys::LineSettings& settings) {
    DCB dcb{};
    dcb.DCBlength = sizeof(dcb);
    if (!Checked(::GetCommState(m_port, &dcb), "read the line settings of")) {
        return false;
    }
    settings = LineSettingsOfDcb(dcb);
    return true;
}

bool SerialLine::SetLineSettings(const sys::LineSettings& settings) {
    DCB dcb = DcbOfLineSettings(settings);
    return Checked(::SetCommState(m_port, &dcb), "apply the line settings to");
}

bool SerialLine::SetTimeouts(const sys::PortTimeouts& timeouts) {
    COMMTIMEOUTS comm{timeouts.readInterval, timeouts.readTotalPerByte, timeouts.readTotalConstant,
                      timeouts.writeTotalPerByte, timeouts.writeTotalConstant};
    return Checked(::SetCommTimeouts(m_port, &comm), "apply the time-outs to");
}

bool SerialLine::SetEventMask(std::uint32_t mask) {
    return Checked(::SetCommMask(m_port, mask), "set the event mask of");
}

bool SerialLine::Purge(std::uint32_t flags) {
    return Checked(::PurgeComm(m_port, flags), "purge");
}

bool SerialLine::ClearErrors(std::uint32_t& errors, sys::QueueStatus& status) {
    DWORD flags = 0;
    COMSTAT comstat{};
    if (!Checked(::ClearCommError(m_port, &flags, &comstat), "read the queue status of")) {
        return false;
    }
    errors = flags;
    std::memcpy(&status.flags, &comstat, sizeof(status.flags)); // the COMSTAT bit fields
    status.inQueue = comstat.cbInQue;
    status.outQueue = comstat.cbOutQue;
    return true;
}

// The driver gathers a read whole: the observer sees it as one piece when it completes.
platform_shared::TransferOutcome SerialLine::Read(std::uint8_t* buffer, std::uint32_t length,
                                                  platform_shared::ArrivalObserver* observer) {
    platform_shared::TransferOutcome outcome = ReadWithTimeouts(m_port, m_device, buffer, length);
    if (observer != nullptr && outcome.count != 0) {
        observer->Arrived(buffer, outcome.count);
    }
    return outcome;
}

platform_shared::TransferOutcome SerialLine::Write(const std::uint8_t* data, std::uint32_t length) {
    return WriteWithTimeouts(m_port, m_device, data, length);
}

// The line goes back as it was found, as on Linux: another program (or the next run of a
// terminal) expects its own settings there, not ours.
bool SerialLine::Close() {
    if (m_found) {
        DCB dcb = m_found->dcb;
        COMMTIMEOUTS timeouts = m_found->timeouts;
        ::SetCommState(m_port, &dcb);
        ::SetCommTimeouts(m_port, &timeouts);
    }
    m_closed = true;
    return Checked(::CloseHandle(m_port), "close");
}

} // namespace win32_platform
