#include "reply_timing.h"

#include <chrono>

std::optional<std::int64_t> ReplyMilliseconds(const TestOutcome& outcome,
                                              const PortTimeouts& timeouts, std::size_t maxReply) {
    if (outcome.reply.empty()) {
        return std::nullopt;
    }
    using std::chrono::milliseconds;
    const milliseconds read =
        std::chrono::duration_cast<milliseconds>(outcome.replyRead - outcome.commandWritten);
    const milliseconds interval(timeouts.readInterval);
    const milliseconds total(static_cast<std::int64_t>(timeouts.readTotalPerByte) * maxReply +
                             timeouts.readTotalConstant);
    const bool endedOnSilence = outcome.reply.size() < maxReply && read < total && read >= interval;
    return (endedOnSilence ? read - interval : read).count();
}
