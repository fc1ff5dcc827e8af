#include "platform/posix/discovery/trusted_path.h"

#include "platform/posix/devices/device_access.h"
#include "platform/posix/discovery/acl_writers.h"

#include <cerrno>
#include <cstdio>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace posix_platform {
namespace {

constexpr std::size_t kLargestEntry = std::size_t{1} << 20;

std::string OctalMode(mode_t mode) {
    char text[8];
    const int length =
        std::snprintf(text, sizeof(text), "%04o", static_cast<unsigned>(mode & 07777));
    return length > 0 ? text : "?";
}

// A user private group: the owner's own, with no other member.
bool GroupOfOwnerAlone(gid_t group, uid_t owner) {
    std::vector<char> buffer(4096);
    passwd user{};
    passwd* foundUser = nullptr;
    while (::getpwuid_r(owner, &user, buffer.data(), buffer.size(), &foundUser) == ERANGE &&
           buffer.size() < kLargestEntry) {
        buffer.resize(buffer.size() * 2);
    }
    if (foundUser == nullptr || user.pw_gid != group) {
        return false;
    }
    const std::string ownerName = user.pw_name;
    std::vector<char> groupBuffer(4096);
    struct group entry {};
    struct group* found = nullptr;
    while (::getgrgid_r(group, &entry, groupBuffer.data(), groupBuffer.size(), &found) == ERANGE &&
           groupBuffer.size() < kLargestEntry) {
        groupBuffer.resize(groupBuffer.size() * 2);
    }
    if (found == nullptr) {
        return false;
    }
    for (char** member = entry.gr_mem; *member != nullptr; ++member) {
        if (ownerName != *member) {
            return false;
        }
    }
    return true;
}

// A group may write where it is root's or holds no one but the owner.
bool GroupMayWrite(gid_t group, uid_t owner) {
    return group == 0 || GroupOfOwnerAlone(group, owner);
}

// The same rules for what an ACL grants beyond the mode bits.
std::string AclFault(const AclWriters& acl, const struct stat& status) {
    if (acl.owningGroup && !GroupMayWrite(status.st_gid, status.st_uid)) {
        return "writable by group " + std::to_string(status.st_gid) + " through its ACL";
    }
    for (const uid_t user : acl.users) {
        if (user != 0 && user != status.st_uid) {
            return "writable by " + UserText(user) + " through its ACL";
        }
    }
    for (const gid_t group : acl.groups) {
        if (!GroupMayWrite(group, status.st_uid)) {
            return "writable by group " + std::to_string(group) + " through its ACL";
        }
    }
    return {};
}

// Why one file or folder is not trusted; empty when it is. `mayBeSticky`: a folder above,
// where a sticky bit keeps others from replacing what is not theirs.
std::string NodeFault(const std::string& path, const struct stat& status, bool mayBeSticky) {
    if (status.st_uid != 0 && status.st_uid != ::geteuid()) {
        return "owned by " + UserText(status.st_uid) + ", not by root or the running user";
    }
    if (mayBeSticky && S_ISDIR(status.st_mode) && (status.st_mode & S_ISVTX)) {
        return {};
    }
    if ((status.st_mode & S_IWOTH) != 0) {
        return "writable by others (mode " + OctalMode(status.st_mode) + ")";
    }
    // With an ACL the mode's group bits are its mask, not the owning group's rights.
    const AclWriters acl = WritersByAcl(path);
    if (!acl.unreadable.empty()) {
        return acl.unreadable;
    }
    if (acl.extended) {
        return AclFault(acl, status);
    }
    if ((status.st_mode & S_IWGRP) != 0 && !GroupMayWrite(status.st_gid, status.st_uid)) {
        return "writable by group " + std::to_string(status.st_gid) + " (mode " +
               OctalMode(status.st_mode) + ")";
    }
    return {};
}

} // namespace

std::string DistrustReason(const std::string& path, const struct stat& node) {
    if (std::string fault = NodeFault(path, node, false); !fault.empty()) {
        return fault;
    }
    for (std::string folder = path.substr(0, path.rfind('/'));;
         folder = folder.substr(0, folder.rfind('/'))) {
        const std::string shown = folder.empty() ? "/" : folder;
        struct stat status {};
        if (::lstat(shown.c_str(), &status) != 0) {
            return "its folder " + shown + " cannot be examined";
        }
        if (const std::string fault = NodeFault(shown, status, true); !fault.empty()) {
            std::string reason = "its folder " + shown;
            reason += " is ";
            reason += fault;
            return reason;
        }
        if (folder.empty()) {
            return {};
        }
    }
}

} // namespace posix_platform
