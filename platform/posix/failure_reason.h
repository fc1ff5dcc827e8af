#pragma once

#include <string>
#include <utility>

namespace posix_platform {

// Records why this thread's current operation failed; sys::LastFailureReason reads it back.
void SetFailureReason(std::string reason);
const std::string& FailureReason();

// Records how the line of this thread's current port went away; sys::LastLineLoss reads it.
void SetLineLoss(std::string device, std::string reason);
void ClearLineLoss();
const std::pair<std::string, std::string>& LineLoss();

// The system's text for an errno value, as in "Permission denied".
std::string ErrorText(int error);

} // namespace posix_platform
