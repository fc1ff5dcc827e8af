#pragma once

#include <windows.h>

namespace win32_platform {

// A manual-reset event that is set once a termination request has come in. Waits of this
// layer wait on it too, so that a request ends them early. Never null: without the event
// (the system out of handles) a wait would not end early, so it is made at start-up.
HANDLE TerminationEvent();

void CatchTerminationRequests();
int TerminationRequest();

} // namespace win32_platform
