#include "platform/posix/devices/access_hint.h"

#include <algorithm>
#include <cerrno>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace posix_platform {
namespace {

constexpr mode_t kGroupReadWrite = S_IRGRP | S_IWGRP;

std::vector<gid_t> OurGroups() {
    std::vector<gid_t> groups(static_cast<std::size_t>(std::max(::getgroups(0, nullptr), 0)));
    const int count = ::getgroups(static_cast<int>(groups.size()), groups.data());
    groups.resize(static_cast<std::size_t>(std::max(count, 0)));
    groups.push_back(::getegid());
    return groups;
}

std::string GroupNameOf(gid_t group) {
    constexpr std::size_t kLargestEntry = std::size_t{1} << 20;
    std::vector<char> buffer(4096);
    struct group entry {};
    struct group* found = nullptr;
    while (::getgrgid_r(group, &entry, buffer.data(), buffer.size(), &found) == ERANGE &&
           buffer.size() < kLargestEntry) {
        buffer.resize(buffer.size() * 2);
    }
    return found != nullptr ? std::string(found->gr_name) : std::string();
}

std::string NameOf(gid_t group) {
    const std::string name = GroupNameOf(group);
    return name.empty() ? std::to_string(group) : name;
}

bool IsMember(gid_t group, const std::vector<gid_t>& ourGroups) {
    return std::find(ourGroups.begin(), ourGroups.end(), group) != ourGroups.end();
}

// A new group reaches a user's processes only with a new login, which is what users miss.
std::string FixText(const std::string& group) {
    return "(not in group " + group + ": sudo adduser $USER " + group + ", then log in again)";
}

} // namespace

std::string GroupHint(const DeniedDevice& device, const std::vector<gid_t>& ourGroups) {
    const bool groupMayOpen = (device.mode & kGroupReadWrite) == kGroupReadWrite;
    if (device.openError != EACCES || !groupMayOpen || IsMember(device.group, ourGroups)) {
        return {};
    }
    const std::string name =
        device.groupName.empty() ? std::to_string(device.group) : device.groupName;
    return "(not in group " + name + ")";
}

std::string GroupHintFor(int openError, const std::string& path) {
    struct stat status {};
    if (openError != EACCES || ::stat(path.c_str(), &status) != 0) {
        return {};
    }
    return GroupHint({openError, status.st_mode, status.st_gid, GroupNameOf(status.st_gid)},
                     OurGroups());
}

std::string WithGroupHint(const std::string& reason, int openError, const std::string& path) {
    const std::string hint = GroupHintFor(openError, path);
    return hint.empty() ? reason : reason + " " + hint;
}

std::string WithGroupFix(const std::string& reason, int openError, const std::string& path) {
    struct stat status {};
    if (GroupHintFor(openError, path).empty() || ::stat(path.c_str(), &status) != 0) {
        return reason;
    }
    return reason + " " + FixText(NameOf(status.st_gid));
}

std::string GroupFixUnlessMember(gid_t group) {
    return IsMember(group, OurGroups()) ? std::string() : FixText(NameOf(group));
}

} // namespace posix_platform
