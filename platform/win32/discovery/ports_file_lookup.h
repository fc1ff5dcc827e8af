#pragma once

#include "platform/shared/network_address.h"

#include <cstdint>
#include <string>
#include <vector>

namespace win32_platform {

// A port that a ports file names, and the line that does.
struct MappedPort {
    std::uint32_t port = 0;
    platform_shared::NetworkAddress address;
    std::string file; // UTF-8, for messages
    int line = 0;
    std::string refusal; // when not empty, the line was skipped, and this says why
};

// The ports files in the order they are asked: %APPDATA%\tarrowin\ports.conf, then
// %ProgramData%\tarrowin\ports.conf; a variable that is unset or not an absolute path adds none.
std::vector<std::wstring> PortsFilePaths();

// Every port the files name, the earlier file winning for a port named in both. A port whose
// line was skipped is named all the same, with the refusal that its open fails with: a line
// that is wrong must not send the command to the system's port of that name. A missing file
// names nothing; a skipped line or an unreadable file is reported on standard error once a
// process, with the file and the line. Windows has no device paths to give: only network
// lines map a port, a device path is a skipped line, and a COM name no line names stays the
// system's own.
std::vector<MappedPort> ReadPortsFiles(const std::vector<std::wstring>& files);

} // namespace win32_platform
