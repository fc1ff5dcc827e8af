#pragma once

namespace posix_platform {

// Termination requests (every catchable signal whose default action ends the process, but
// the process's own faults and SIGPIPE) turned into a recorded value and a
// descriptor that becomes readable, and stays readable, once one has come: every wait polls
// it beside its own descriptor, so a request ends the wait of any thread at once.
void CatchTerminationRequests();
// The first request's signal number, or 0.
int TerminationRequest();
// The descriptor to poll for POLLIN, or -1 (which poll ignores) while requests are not caught.
int TerminationWakeFd();

} // namespace posix_platform
