#pragma once

#include <string>

namespace posix_platform {

// A signal's name for messages, as kill -l names it: "SIGTERM", "SIGRTMIN+3".
std::string SignalName(int signal);

} // namespace posix_platform
