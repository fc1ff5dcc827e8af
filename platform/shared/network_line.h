#pragma once

#include "platform/shared/line.h"
#include "platform/shared/network_session.h"

#include <memory>
#include <mutex>

namespace platform_shared {

// A port that is a line on a serial device server: the session over a transport, one call at a
// time. Closing it closes the connection, which the server takes as the line's hang-up. There
// is no device, so no UUCP lock file: the named lock of the port name keeps this host's
// programs from opening at once, and the lock of the server's line, held while the port is
// open, keeps them from sharing it.
class NetworkLine final : public Line {
  public:
    // `lineLock` is whatever holds the server's line on this system; it goes with the line.
    NetworkLine(std::shared_ptr<void> lineLock, std::unique_ptr<NetworkSession> session)
        : m_lineLock(std::move(lineLock)), m_session(std::move(session)) {}

    const std::string& Name() const override { return m_session->Address().url; }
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
    bool Close() override { return true; }

  private:
    std::shared_ptr<void> m_lineLock;
    std::mutex m_mutex;
    std::unique_ptr<NetworkSession> m_session;
};

} // namespace platform_shared
