#include "lock_folder.h"

#include <cstdlib>

std::string LockFolderInUse() {
    const char* const folder = std::getenv("TARROWIN_LOCK_DIR");
    return folder != nullptr && folder[0] != 0 ? folder : "/var/lock/tarrowin";
}
