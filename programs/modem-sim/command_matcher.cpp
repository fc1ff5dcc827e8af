#include "command_matcher.h"

namespace {

constexpr const char* kLinkCheckFrame = "~%TWUWM.COMD56";
constexpr const char* kStatusFrame = "~%TWUWM.COMD01";
constexpr std::size_t kFrameLength = 14;

} // namespace

ModemCommand CommandMatcher::Feed(std::uint8_t byte) {
    m_recent.push_back(static_cast<char>(byte));
    if (m_recent.size() > kFrameLength) {
        m_recent.erase(0, m_recent.size() - kFrameLength);
    }
    if (m_recent == kLinkCheckFrame) {
        m_recent.clear();
        return ModemCommand::kLinkCheck;
    }
    if (m_recent == kStatusFrame) {
        m_recent.clear();
        return ModemCommand::kStatusQuery;
    }
    return ModemCommand::kNone;
}
