#pragma once

#include "modem/test_sequence.h"

#include <cstddef>
#include <cstdint>
#include <optional>

// Milliseconds from the command's hand-over to the reply's last byte, or nothing when no byte
// came. A read that stopped short of its limit before the total time-out ended on the
// interval of silence after the last byte, so that interval is taken off; a read that filled
// its limit ended on the last byte itself.
std::optional<std::int64_t> ReplyMilliseconds(const TestOutcome& outcome,
                                              const PortTimeouts& timeouts, std::size_t maxReply);
