#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace posix_platform {

// What is known of a device that refused to open.
struct DeniedDevice {
    int openError = 0;
    mode_t mode = 0;
    gid_t group = 0;
    std::string groupName; // empty when the group has no name
};

// "(not in group dialout)" when the open failed for want of permission that the device's
// group has and this process, in none of `ourGroups`, lacks: on Debian the serial lines
// belong to group dialout, and a user outside it is the usual cause. Empty otherwise.
std::string GroupHint(const DeniedDevice& device, const std::vector<gid_t>& ourGroups);

// The same for an open of `path` that just failed with `openError`, looked up on the system.
std::string GroupHintFor(int openError, const std::string& path);

// The reason with the hint added after a blank, when there is one.
std::string WithGroupHint(const std::string& reason, int openError, const std::string& path);

// For a test that could not open its port: the hint with what the user must do about it,
// "(not in group dialout: sudo adduser $USER dialout, then log in again)".
std::string WithGroupFix(const std::string& reason, int openError, const std::string& path);

// The same fix when this process is outside `group`, whose members alone may use a file
// (the port locks); empty when it is in it.
std::string GroupFixUnlessMember(gid_t group);

} // namespace posix_platform
