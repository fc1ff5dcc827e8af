#pragma once

#include "platform/posix/locks/exclusive_tty.h"
#include "platform/serial_types.h"
#include "platform/shared/line.h"

#include <memory>
#include <mutex>
#include <string>

namespace posix_platform {

// An open port on a tty in exclusive use: its time-outs, and the line-settings record as last
// applied (the fields that termios has no place for read back from it). The tty goes, with its
// settings put back, when the last call using the line lets it go.
class SerialLine final : public platform_shared::Line {
  public:
    SerialLine(std::unique_ptr<ExclusiveTty> tty, std::string device);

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
    bool Close() override { return true; }

  private:
    int Fd() const { return m_tty->Fd(); }
    sys::PortTimeouts Timeouts() const;

    std::unique_ptr<ExclusiveTty> m_tty;
    const std::string m_device; // the path it was opened by, for messages
    mutable std::mutex m_mutex; // guards the two values below
    sys::PortTimeouts m_timeouts;
    sys::LineSettings m_lineSettings;
};

} // namespace posix_platform
