#include "check_owner.h"

#include "modem/result_messages.h"
#include "terminal_text.h"

namespace {

// The sequence shows its verdict through the same hook; only these texts mean "under way".
bool IsProgressText(const std::wstring& text) {
    return text == messages::kOpening || text == messages::kSending;
}

} // namespace

bool CheckOwner::UpdateControls() {
    if (IsProgressText(m_result)) {
        m_progress << TerminalText(m_result) << std::flush;
    }
    return true;
}
