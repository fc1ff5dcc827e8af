#pragma once

#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <vector>

namespace posix_platform {

// Who someone is to the kernel's permission check: a user and its groups.
struct Credentials {
    uid_t user = 0;
    std::vector<gid_t> groups;
};

// A user's credentials as the account and group databases give them, with `fileGroup`
// added: a file's group is one its maker had (or a setgid folder gave).
Credentials AccountCredentials(uid_t user, gid_t fileGroup);

// A live process's effective user and groups, from /proc; none when they cannot be read.
std::optional<Credentials> ProcessCredentials(pid_t pid);

// Whether these credentials let a device be opened for reading and writing, by its mode
// bits: root always, its owner by the owner's bits, a member of its group by the group's,
// anyone else by the others'.
bool MayOpenForReadWrite(const Credentials& who, const struct stat& device);

// "user 65534 (nobody)", or "user 4242" for a user without a name.
std::string UserText(uid_t user);

} // namespace posix_platform
