#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace posix_platform {

// A port that a ports file maps, and the line that says so.
struct MappedPort {
    std::uint32_t port = 0;
    std::string path;
    std::string file;
    int line = 0;
    std::string refusal; // when not empty, the line was skipped, and this says why
};

// The ports files in the order they are asked: $XDG_CONFIG_HOME/tarrowin/ports.conf (by
// default ~/.config/tarrowin/ports.conf), then /etc/tarrowin/ports.conf.
std::vector<std::string> PortsFilePaths();

// Every port the files name, the earlier file winning for a port named in both. A port whose
// line was skipped is named all the same, with the refusal that its open fails with: a line
// that is wrong must not send the command to the line that would be used without it. A missing
// file maps nothing; a skipped line or an unreadable file is reported on standard error once
// a process, with the file and the line. So is a file that someone other than its owner or
// root could have written, or that another user owns (trusted_path.h): it maps nothing.
std::vector<MappedPort> ReadPortsFiles(const std::vector<std::string>& files);

} // namespace posix_platform
