#pragma once

#include "platform/shared/failure_reason.h"

#include <string>

namespace win32_platform {

using platform_shared::ClearLineLoss;
using platform_shared::FailureReason;
using platform_shared::LineLoss;
using platform_shared::SetFailureReason;
using platform_shared::SetLineLoss;

// Records, for the calling thread, why the operation just failed: `what` (naming the device or
// lock), a colon and the system's own words for GetLastError(), as in
// "cannot open \\.\COM10: Access is denied.". GetLastError() is kept as it was.
void SetSystemFailureReason(const std::string& what);
// The same for an error code that did not come through GetLastError().
void SetSystemFailureReason(const std::string& what, unsigned long error);
// The system's message for an error, without the line end it comes with.
std::string ErrorText(unsigned long error);

} // namespace win32_platform
