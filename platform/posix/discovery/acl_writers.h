#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace posix_platform {

// Whom besides its owner and others a file's POSIX ACL lets write it: the owning group, and
// each named user and group whose entry, as the mask limits it, grants write.
struct AclWriters {
    bool extended = false;  // the ACL says more than the mode bits; false: they say it all
    std::string unreadable; // why it could not be read; empty when it was
    bool owningGroup = false;
    std::vector<uid_t> users;
    std::vector<gid_t> groups;
};

// A file system that keeps no ACLs gives a file without one.
AclWriters WritersByAcl(const std::string& path);

} // namespace posix_platform
