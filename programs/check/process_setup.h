#pragma once

#include <string>

// What the program needs of its process beyond the port: safe standard streams, whether the
// result goes to a terminal, and ending as a termination request asks.

// Makes sure descriptors 0, 1 and 2 are open, so that the port can never be opened on one of
// them; a closed standard output stays unwritable, so its writes still fail.
void GuardStandardStreams();
bool StandardOutputIsTerminal();
// "SIGTERM" and the like.
std::string SignalName(int signal);
// Ends the process the way the signal would have ended it: the caller's shell sees 128 + n.
[[noreturn]] void EndAsSignalled(int signal);
