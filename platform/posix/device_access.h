#pragma once

#include <string>
#include <sys/stat.h>
#include <sys/types.h>

namespace linux_platform {

// Whether a user could open a device for reading and writing, by its mode bits: root always,
// its owner by the owner's bits, a member of its group by the group's bits, anyone else by
// the others' bits. A file's group stands for the membership of the user who made it, so
// `fileGroup` (that group, or -1 for none) counts as one of the user's groups.
bool MayOpenForReadWrite(uid_t user, gid_t fileGroup, const struct stat& device);

// "user 65534 (nobody)", or "user 4242" for a user without a name.
std::string UserText(uid_t user);

} // namespace linux_platform
