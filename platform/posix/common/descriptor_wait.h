#pragma once

#include "platform/shared/deadline.h"

namespace posix_platform {

enum class Readiness { kReady, kHungUp, kTimedOut, kTerminated };

// The one wait of every line: until `fd` is ready for `events` (kReady), hangs up or fails
// (kHungUp), the deadline passes (kTimedOut), or a termination request comes (kTerminated, which
// wins over the rest). It sleeps until the deadline itself, to the nanosecond the kernel keeps,
// not in slices; any other signal only makes it wait on for the time that remains.
Readiness WaitForDescriptor(int fd, short events, const platform_shared::Deadline& deadline);

} // namespace posix_platform
