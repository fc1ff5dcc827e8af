// The ports file's reader on arbitrary bytes: every mapping it keeps is one port name and one
// absolute path without blanks, each port once, and every line is either mapped, blank, a
// comment or a fault, with line numbers that exist in the text.

#include "fuzz_check.h"
#include "platform/posix/discovery/ports_file_parser.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const posix_platform::PortsFileContent content = posix_platform::ParsePortsFile(text);
    const int lines = static_cast<int>(std::count(text.begin(), text.end(), '\n')) + 1;
    std::set<std::uint32_t> ports;
    std::set<int> used;
    for (const posix_platform::PortsFileEntry& entry : content.entries) {
        FUZZ_CHECK(entry.port >= 1 && entry.port <= 999999999);
        FUZZ_CHECK(ports.insert(entry.port).second);
        FUZZ_CHECK(!entry.path.empty() && entry.path.front() == '/');
        FUZZ_CHECK(entry.path.find_first_of(std::string_view(" \t\r\f\v\n\0", 7)) ==
                   std::string_view::npos);
        FUZZ_CHECK(entry.line >= 1 && entry.line <= lines);
        FUZZ_CHECK(used.insert(entry.line).second);
    }
    for (const posix_platform::PortsFileFault& fault : content.faults) {
        FUZZ_CHECK(fault.line >= 1 && fault.line <= lines && !fault.message.empty());
        FUZZ_CHECK(used.insert(fault.line).second);
    }
    return 0;
}
