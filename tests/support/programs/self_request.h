#pragma once

// A termination request that this process sends to itself, so that whichever of its threads
// the system picks takes it. False where the build has none to send.
bool RequestOwnTermination();
