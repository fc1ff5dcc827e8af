#pragma once

#include <string>
#include <sys/stat.h>

namespace posix_platform {

// Why a file or folder that says where to send the modem's command cannot be trusted, in the
// way ssh and sudo judge their configuration; empty when it can. It must be owned by root or
// the running user and writable by nobody else, and so must every folder above it, except
// that a sticky folder (such as /tmp) may be open to all: only an entry's owner can replace
// it there. A group may write where it holds no one but the owner, or is root's. A POSIX ACL
// is held to the same rules: a user it lets write must be root or the owner. `node` is
// the file as opened; `path` its path, links resolved, every folder of which is checked.
std::string DistrustReason(const std::string& path, const struct stat& node);

} // namespace posix_platform
