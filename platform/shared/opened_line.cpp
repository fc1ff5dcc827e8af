#include "platform/shared/opened_line.h"

#include "platform/shared/exchange_trace.h"
#include "platform/shared/failure_reason.h"

namespace platform_shared {

std::shared_ptr<Line> Opened(std::shared_ptr<Line> line, const char16_t* portName) {
    ClearLineLoss();
    return Traced(std::move(line), portName);
}

void NoteLoss(const Line& line, const TransferOutcome& outcome) {
    if (!outcome.lost.empty()) {
        SetLineLoss(line.Name(), outcome.lost);
    }
}

} // namespace platform_shared
