#pragma once

#include "platform/shared/line.h"

#include <memory>

namespace platform_shared {

// What each system's seam does around its lines, the same on both.

// A line just opened for `portName`, as the process will use it (traced while a trace is on);
// this thread's loss note starts afresh.
std::shared_ptr<Line> Opened(std::shared_ptr<Line> line, const char16_t* portName);

// Notes how the line went away, when a read or write says it did, for sys::LastLineLoss.
void NoteLoss(const Line& line, const TransferOutcome& outcome);

} // namespace platform_shared
