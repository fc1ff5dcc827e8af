#pragma once

#include <string>

namespace posix_platform {

// Records why this thread's current operation failed; sys::LastFailureReason reads it back.
void SetFailureReason(std::string reason);
const std::string& FailureReason();

// The system's text for an errno value, as in "Permission denied".
std::string ErrorText(int error);

} // namespace posix_platform
