#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace posix_platform {

// One "COM<n>:  /some/device" line of a ports file.
struct PortsFileEntry {
    std::uint32_t port = 0;
    std::string path;
    int line = 0;
};

// A line that was skipped, and why.
struct PortsFileFault {
    int line = 0;
    std::string message;
};

struct PortsFileContent {
    std::vector<PortsFileEntry> entries; // in file order, each port once
    std::vector<PortsFileFault> faults;
};

// Reads the text of a ports file: one port name and one absolute path a line, blank lines,
// and comments from a '#' at the start of a line or after a blank. Any other line is a fault
// and skipped; so is a port named a second time (the first line wins).
PortsFileContent ParsePortsFile(std::string_view text);

} // namespace posix_platform
