#include "process_setup.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <io.h>

// The C runtime opens the three standard streams itself and a console never hands its
// descriptors to a device open, so there is nothing to guard.
void GuardStandardStreams() {}

bool StandardOutputIsTerminal() {
    return _isatty(_fileno(stdout)) != 0;
}

// The platform records a break as SIGINT and the console's other events as SIGTERM.
std::string SignalName(int signal) {
    switch (signal) {
    case SIGINT:
        return "a console break";
    case SIGTERM:
        return "the console's close, logoff or shutdown";
    default:
        return "signal " + std::to_string(signal);
    }
}

void EndAsSignalled(int signal) {
    static_cast<void>(std::fflush(nullptr));
    std::_Exit(128 + signal);
}
