#include "com_port.h"

#include "port_lock.h"
#include "port_power.h"

#include <memory>
#include <new>

namespace {

constexpr std::uint32_t kLockWaitMs = 5000;
constexpr std::uint32_t kDriverQueueBytes = 32768;
constexpr std::uint32_t kNoLineEvents = 0;
constexpr char kEndOfDataChar = 0x01;

// Fields of the line-settings record that Open always clears.
constexpr std::uint32_t kClearedFlags =
    sys::line::kParityCheck | sys::line::kOutxCtsFlow | sys::line::kOutxDsrFlow |
    sys::line::kDtrControlMask | sys::line::kDsrSensitivity | sys::line::kTxContinueOnXoff |
    sys::line::kOutX | sys::line::kInX | sys::line::kErrorChar | sys::line::kNullStrip |
    sys::line::kRtsControlMask | sys::line::kAbortOnError;

std::uint32_t ControlField(std::uint32_t value, std::uint32_t shift) {
    return value << shift;
}

} // namespace

CComPort::CComPort()
    : m_hPort(sys::kInvalidHandle), m_szName{u'C', u'O', u'M', u'1', u':', 0, 0, 0},
      m_dwBaudRate(115200), m_bHandshake(1), m_byDataBits(8), m_byParity(0), m_byStopBits(0),
      m_dwLoggerPortSetting(1), m_timeouts{50, 3, 500, 3, 5000}, m_nPowerState(kPowerFullOn),
      m_nBytesWritten(0), m_nBytesRead(0) {
    m_nPowerState = QueryPowerState();
}

CComPort::~CComPort() {
    Close();
}

void CComPort::SetLineParams(std::uint32_t baudRate, std::uint32_t dataBits, std::uint32_t parity,
                             std::uint32_t stopBits, std::uint32_t handshake) {
    m_dwBaudRate = baudRate;
    m_byDataBits = static_cast<std::uint8_t>(dataBits);
    m_byParity = static_cast<std::uint8_t>(parity);
    m_byStopBits = static_cast<std::uint8_t>(stopBits);
    m_bHandshake = handshake;
}

bool CComPort::Open() {
    if (m_hPort != sys::kInvalidHandle) {
        Close();
    }
    const CPortLock lock(m_szName);
    if (lock.m_hMutex == sys::kNullHandle) {
        return false;
    }
    const std::uint32_t wait = sys::WaitForObject(lock.m_hMutex, kLockWaitMs);
    if (wait != sys::kWaitObject0) {
        // A mutex handed over by an owner that died is owned all the same, and closing the
        // handle would not give it up: other processes would wait for it until this thread ends.
        if (wait == sys::kWaitAbandoned) {
            sys::ReleaseNamedMutex(lock.m_hMutex);
        }
        return false;
    }
    m_nPowerState = QueryPowerState();
    const std::int32_t previousState = m_nPowerState;
    SetPowerState(kPowerFullOn);
    m_hPort = sys::OpenDevice(m_szName);
    if (m_hPort == sys::kInvalidHandle) {
        SetPowerState(previousState);
        sys::ReleaseNamedMutex(lock.m_hMutex);
        return false;
    }
    sys::ReleaseNamedMutex(lock.m_hMutex);

    sys::SetQueueSizes(m_hPort, kDriverQueueBytes, kDriverQueueBytes);
    if (!ApplyLineSettings()) {
        Close();
        return false;
    }
    LoggerApplyPortSetting(m_hPort, m_dwLoggerPortSetting);
    if (!sys::SetPortTimeouts(m_hPort, &m_timeouts)) {
        Close();
        return false;
    }
    sys::SetEventMask(m_hPort, kNoLineEvents);
    sys::PurgePort(m_hPort, sys::kPurgeOutput);
    DrainInput();
    return true;
}

bool CComPort::ApplyLineSettings() {
    sys::LineSettings settings{};
    settings.length = sizeof(settings);
    if (!sys::GetLineSettings(m_hPort, &settings)) {
        return false;
    }
    settings.baudRate = m_dwBaudRate;
    settings.byteSize = m_byDataBits;
    settings.parity = m_byParity;
    settings.stopBits = m_byStopBits;

    std::uint32_t flags = (settings.flags & ~kClearedFlags) | sys::line::kBinary;
    if (m_byParity != sys::line::kParityNone) {
        flags |= sys::line::kParityCheck;
    }
    flags |= ControlField(sys::line::kControlEnable, sys::line::kDtrControlShift);
    if (m_bHandshake != 0) {
        flags |= sys::line::kOutxCtsFlow;
        flags |= ControlField(sys::line::kControlHandshake, sys::line::kRtsControlShift);
    }
    settings.flags = flags;
    settings.eofChar = kEndOfDataChar;
    return sys::SetLineSettings(m_hPort, &settings);
}

bool CComPort::Close() {
    if (m_hPort == sys::kInvalidHandle) {
        return true;
    }
    sys::PurgePort(m_hPort, sys::kPurgeOutput);
    DrainInput();
    const bool closed = sys::CloseHandle(m_hPort);
    m_hPort = sys::kInvalidHandle;
    SetPowerState(kPowerOff);
    return closed;
}

std::int32_t CComPort::Read(std::uint8_t* buffer, std::int32_t length) {
    std::uint32_t count = 0;
    const std::uint32_t wanted = length > 0 ? static_cast<std::uint32_t>(length) : 0;
    if (!sys::ReadPort(m_hPort, buffer, wanted, &count)) {
        count = 0;
    }
    m_nBytesRead += count;
    return static_cast<std::int32_t>(count);
}

bool CComPort::Write(const std::uint8_t* data, std::int32_t length) {
    m_nBytesWritten += static_cast<std::uint32_t>(length);
    std::uint32_t written = 0;
    const std::uint32_t wanted = length > 0 ? static_cast<std::uint32_t>(length) : 0;
    return sys::WritePort(m_hPort, data, wanted, &written) && written == wanted;
}

std::int32_t CComPort::GetInQueueCount() {
    std::uint32_t errors = 0;
    sys::QueueStatus status{};
    if (!sys::ClearLineErrors(m_hPort, &errors, &status)) {
        return 0;
    }
    return static_cast<std::int32_t>(status.inQueue);
}

void CComPort::DrainInput() {
    sys::PurgePort(m_hPort, sys::kPurgeInput);
    const std::int32_t pending = GetInQueueCount();
    if (pending <= 0) {
        return;
    }
    const auto size = static_cast<std::uint32_t>(pending);
    const std::unique_ptr<std::uint8_t[]> buffer(new (std::nothrow) std::uint8_t[size]);
    if (!buffer) {
        return;
    }
    std::uint32_t count = 0;
    sys::ReadPort(m_hPort, buffer.get(), size, &count);
}
