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

std::string SignalName(int signal) {
    return signal == SIGINT ? "a console break" : "signal " + std::to_string(signal);
}

void EndAsSignalled(int signal) {
    static_cast<void>(std::fflush(nullptr));
    std::_Exit(128 + signal);
}
