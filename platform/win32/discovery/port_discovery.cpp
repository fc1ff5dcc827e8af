// The serial ports on Windows: the COM names the system's device names hold, as the port
// dialogs of Windows programs list them. Each is \\.\COM<n>, reached by its own name.

#include "platform/port_discovery.h"

#include "platform/win32/failure_reason.h"
#include "platform/shared/port_number.h"
#include "platform/win32/text_encoding.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>

namespace sys {
namespace {

// The names the device namespace holds grow with every device; a few rounds find room.
constexpr DWORD kFirstRoom = 16 * 1024;
constexpr int kRounds = 6;

// The NUL-separated list QueryDosDeviceW gives for `name` (all names for null); false with the
// reason recorded when it cannot be had.
bool DosDevices(const wchar_t* name, std::wstring& list) {
    DWORD room = kFirstRoom;
    for (int round = 0; round < kRounds; ++round, room *= 4) {
        list.assign(room, L'\0');
        const DWORD length = ::QueryDosDeviceW(name, list.data(), room);
        if (length != 0) {
            list.resize(length);
            return true;
        }
        if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
            break;
        }
    }
    win32_platform::SetSystemFailureReason("cannot list the system's device names");
    return false;
}

std::vector<std::wstring> Names(const std::wstring& list) {
    std::vector<std::wstring> names;
    for (std::size_t start = 0; start < list.size();) {
        const std::size_t end = std::min(list.find(L'\0', start), list.size());
        if (end > start) {
            names.push_back(list.substr(start, end - start));
        }
        start = end + 1;
    }
    return names;
}

std::uint32_t PortNumberOfName(const std::wstring& name) {
    const std::u16string portName = std::u16string(name.begin(), name.end()) + u":";
    return platform_shared::PortNumberOf(portName.c_str());
}

SerialPortInfo PortOf(const std::wstring& name, std::uint32_t number) {
    SerialPortInfo port;
    port.device = "\\\\.\\COM" + std::to_string(number);
    port.portName = "COM" + std::to_string(number) + ":";
    port.portNameRule = "the system's COM name";
    std::wstring target;
    if (DosDevices(name.c_str(), target)) {
        const std::vector<std::wstring> targets = Names(target);
        port.driver = targets.empty() ? std::string() : win32_platform::Utf8OfWide(targets[0]);
    }
    return port;
}

} // namespace

SerialPortListing ListSerialPorts() {
    SerialPortListing listing;
    std::wstring all;
    if (!DosDevices(nullptr, all)) {
        listing.failure = win32_platform::FailureReason();
        return listing;
    }
    std::vector<std::pair<std::uint32_t, std::wstring>> found;
    for (const std::wstring& name : Names(all)) {
        if (const std::uint32_t number = PortNumberOfName(name)) {
            found.emplace_back(number, name);
        }
    }
    std::sort(found.begin(), found.end());
    for (const auto& [number, name] : found) {
        listing.ports.push_back(PortOf(name, number));
    }
    return listing;
}

} // namespace sys
