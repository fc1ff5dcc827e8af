#pragma once

#include "platform/shared/failure_reason.h"

#include <string>

namespace posix_platform {

using platform_shared::ClearLineLoss;
using platform_shared::FailureReason;
using platform_shared::LineLoss;
using platform_shared::SetFailureReason;
using platform_shared::SetLineLoss;

// The system's text for an errno value, as in "Permission denied".
std::string ErrorText(int error);

} // namespace posix_platform
