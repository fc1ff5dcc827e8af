#pragma once

#include <string>
#include <utility>

namespace platform_shared {

// Why this thread's current operation failed; sys::LastFailureReason reads it back.
void SetFailureReason(std::string reason);
const std::string& FailureReason();

// How the line of this thread's current port went away; sys::LastLineLoss reads it back. An
// open clears it.
void SetLineLoss(std::string device, std::string reason);
void ClearLineLoss();
const std::pair<std::string, std::string>& LineLoss();

} // namespace platform_shared
