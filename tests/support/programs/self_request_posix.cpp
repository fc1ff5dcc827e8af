#include "self_request.h"

#include <signal.h>
#include <unistd.h>

bool RequestOwnTermination() {
    return kill(getpid(), SIGTERM) == 0; // to the process: some other thread takes it
}
