#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform_shared {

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
    std::uint32_t port = 0; // the port it names; 0 when it names none
};

struct PortsFileContent {
    std::vector<PortsFileEntry> entries; // in file order, each port once
    std::vector<PortsFileFault> faults;
};

// Reads the text of a ports file: one port name and one absolute path or network URL
// (rfc2217://HOST:PORT, socket://HOST:PORT) a line, blank lines, and comments from a '#' at
// the start of a line or after a blank. Any other line is a fault and skipped; so is a port
// named a second time (the first line that names it wins, skipped or not).
PortsFileContent ParsePortsFile(std::string_view text);

// What the open of a port whose first line was skipped fails with: that line's place
// ("FILE:LINE") and fault, so that it is put right rather than worked around.
std::string SkippedLineRefusal(const std::string& place, const PortsFileFault& fault);

} // namespace platform_shared
