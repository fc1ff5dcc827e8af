#include "platform/shared/network_line.h"

#include "platform/shared/failure_reason.h"

namespace platform_shared {

using Hold = std::lock_guard<std::mutex>;

// There is no driver to size queues or report events: accepted, as on a pseudo-terminal.
bool NetworkLine::SetQueueSizes(std::uint32_t, std::uint32_t) {
    return true;
}

bool NetworkLine::SetEventMask(std::uint32_t) {
    return true;
}

bool NetworkLine::GetLineSettings(sys::LineSettings& settings) {
    const Hold hold(m_mutex);
    settings = m_session->LineSettings();
    return true;
}

bool NetworkLine::SetLineSettings(const sys::LineSettings& settings) {
    const Hold hold(m_mutex);
    if (!m_session->ApplyLineSettings(settings)) {
        SetFailureReason("cannot open " + m_session->Address().url + ": " +
                         m_session->FailureReason());
        return false;
    }
    return true;
}

bool NetworkLine::SetTimeouts(const sys::PortTimeouts& timeouts) {
    const Hold hold(m_mutex);
    m_session->SetTimeouts(timeouts);
    return true;
}

bool NetworkLine::Purge(std::uint32_t flags) {
    const Hold hold(m_mutex);
    if (!m_session->Purge(flags)) {
        SetFailureReason("cannot purge the port: " + m_session->FailureReason());
        return false;
    }
    return true;
}

bool NetworkLine::ClearErrors(std::uint32_t& errors, sys::QueueStatus& status) {
    const Hold hold(m_mutex);
    errors = 0;
    status = sys::QueueStatus{0, m_session->PendingInput(), 0};
    return true;
}

TransferOutcome NetworkLine::Read(std::uint8_t* buffer, std::uint32_t length,
                                  ArrivalObserver* observer) {
    const Hold hold(m_mutex);
    const std::uint32_t count = m_session->Read(buffer, length, observer);
    return {true, count, m_session->LossReason()};
}

TransferOutcome NetworkLine::Write(const std::uint8_t* data, std::uint32_t length) {
    const Hold hold(m_mutex);
    const NetworkWriteOutcome outcome = m_session->Write(data, length);
    if (!outcome.ok) {
        SetFailureReason(m_session->FailureReason());
    }
    return {outcome.ok, outcome.count, m_session->LossReason()};
}

} // namespace platform_shared
