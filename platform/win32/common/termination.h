#pragma once

#include <windows.h>

namespace win32_platform {

// A manual-reset event that is set once a termination request has come in. Waits of this
// layer wait on it too, so that a request ends them early. Made on first use; should the
// system have no handle left for it, those waits end at once rather than wait unstoppably.
HANDLE TerminationEvent();

void CatchTerminationRequests();
int TerminationRequest();

} // namespace win32_platform
