#pragma once

#include <string>

// The folder of the port locks that the tests' processes use: TARROWIN_LOCK_DIR, which the
// suite points into the build, or the system's when it is not set.
std::string LockFolderInUse();
