#pragma once

#include "platform/shared/line.h"

#include <windows.h>

#include <atomic>
#include <optional>
#include <string>

namespace win32_platform {

// A port's line settings and time-outs as the open found them, put back at its close.
struct FoundLine {
    DCB dcb;
    COMMTIMEOUTS timeouts;
};

// An open COM port: the system's handle, one call per operation.
class SerialLine final : public platform_shared::Line {
  public:
    // Takes over an open port handle; `device` ("\\.\COM2") names it in the failure reasons.
    SerialLine(HANDLE port, std::string device);
    ~SerialLine() override;
    SerialLine(const SerialLine&) = delete;
    SerialLine& operator=(const SerialLine&) = delete;

    const std::string& Name() const override { return m_device; }
    bool SetQueueSizes(std::uint32_t inputBytes, std::uint32_t outputBytes) override;
    bool GetLineSettings(sys::LineSettings& settings) override;
    bool SetLineSettings(const sys::LineSettings& settings) override;
    bool SetTimeouts(const sys::PortTimeouts& timeouts) override;
    bool SetEventMask(std::uint32_t mask) override;
    bool Purge(std::uint32_t flags) override;
    bool ClearErrors(std::uint32_t& errors, sys::QueueStatus& status) override;
    platform_shared::TransferOutcome Read(std::uint8_t* buffer, std::uint32_t length,
                                          platform_shared::ArrivalObserver* observer) override;
    platform_shared::TransferOutcome Write(const std::uint8_t* data, std::uint32_t length) override;
    // Puts the settings found at open back and closes the handle at once, as the system's
    // CloseHandle does: a call still running on it ends.
    bool Close() override;

  private:
    // A Win32 result, with the failure recorded when it is one.
    bool Checked(BOOL done, const char* doing) const;

    const HANDLE m_port; // stays as it is while other threads' calls may use it
    std::atomic<bool> m_closed{false};
    const std::string m_device;
    const std::optional<FoundLine> m_found;
};

} // namespace win32_platform
