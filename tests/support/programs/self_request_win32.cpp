#include "self_request.h"

// Windows' requests are the console's events, which its own probe sends from outside
// (tests/windows/termination_probe.cpp); nothing here.
bool RequestOwnTermination() {
    return false;
}
