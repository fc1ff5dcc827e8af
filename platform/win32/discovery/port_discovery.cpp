// The serial ports on Windows: the COM names the system's device names hold, as the port
// dialogs of Windows programs list them, each \\.\COM<n> reached by its own name unless a
// ports file gives that name a network port; then the network ports of the ports files.

#include "platform/port_discovery.h"

#include "platform/shared/port_number.h"
#include "platform/win32/discovery/port_routes.h"
#include "platform/win32/discovery/ports_file_lookup.h"
#include "platform/win32/failure_reason.h"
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

std::string PortNameOf(std::uint32_t number) {
    return "COM" + std::to_string(number) + ":";
}

bool Maps(const std::vector<win32_platform::MappedPort>& mapped, std::uint32_t number) {
    return std::any_of(mapped.begin(), mapped.end(),
                       [number](const win32_platform::MappedPort& m) { return m.port == number; });
}

// A port name that a ports file gives a network port no longer reaches the system's port.
SerialPortInfo PortOf(const std::wstring& name, std::uint32_t number, bool named) {
    SerialPortInfo port;
    port.device = win32_platform::SystemRoute(number).device;
    if (named) {
        port.portName = PortNameOf(number);
        port.portNameRule = "the system's COM name";
    }
    std::wstring target;
    if (DosDevices(name.c_str(), target)) {
        const std::vector<std::wstring> targets = Names(target);
        port.driver = targets.empty() ? std::string() : win32_platform::Utf8OfWide(targets[0]);
    }
    return port;
}

// The URL is the device; the server may have other clients, which no lock here can tell.
SerialPortInfo NetworkPortOf(const win32_platform::MappedPort& mapped) {
    SerialPortInfo port;
    port.device = mapped.address.url;
    port.portName = PortNameOf(mapped.port);
    port.portNameRule = mapped.file + ":" + std::to_string(mapped.line);
    port.driver = platform_shared::DriverName(mapped.address.kind);
    port.useNote = "a network port: only the server knows whether its line is in use";
    return port;
}

// The COM names of the system's device namespace, by number; none when it cannot be read.
std::vector<std::pair<std::uint32_t, std::wstring>> SystemPorts(std::string& failure) {
    std::vector<std::pair<std::uint32_t, std::wstring>> found;
    std::wstring all;
    if (!DosDevices(nullptr, all)) {
        failure = win32_platform::FailureReason();
        return found;
    }
    for (const std::wstring& name : Names(all)) {
        if (const std::uint32_t number = PortNumberOfName(name)) {
            found.emplace_back(number, name);
        }
    }
    std::sort(found.begin(), found.end());
    return found;
}

} // namespace

SerialPortListing ListSerialPorts() {
    SerialPortListing listing;
    const std::vector<win32_platform::MappedPort> mapped =
        win32_platform::ReadPortsFiles(win32_platform::PortsFilePaths());
    for (const auto& [number, name] : SystemPorts(listing.failure)) {
        listing.ports.push_back(PortOf(name, number, !Maps(mapped, number)));
    }
    std::vector<SerialPortInfo> network;
    for (const win32_platform::MappedPort& port : mapped) {
        network.push_back(NetworkPortOf(port));
    }
    std::sort(network.begin(), network.end(),
              [](const SerialPortInfo& a, const SerialPortInfo& b) { return a.device < b.device; });
    listing.ports.insert(listing.ports.end(), network.begin(), network.end());
    return listing;
}

} // namespace sys
