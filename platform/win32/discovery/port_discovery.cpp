// The serial ports on Windows, found where Windows programs look: the registry's SERIALCOMM
// list, which every serial driver fills, joined by port name with what SetupAPI knows of the
// device (driver, friendly name, USB identity). Each is \\.\<name>, reached by its own name
// unless a ports file gives that name a network port; the ports files' network ports join them.

#include "platform/port_discovery.h"

#include "platform/shared/port_number.h"
#include "platform/win32/common/failure_reason.h"
#include "platform/win32/common/text_encoding.h"
#include "platform/win32/common/unique_handle.h"
#include "platform/win32/discovery/port_discovery_registry.h"
#include "platform/win32/discovery/port_discovery_setupapi.h"
#include "platform/win32/discovery/ports_file_lookup.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <tuple>

namespace sys {
namespace {

using win32_platform::PortDevice;
using win32_platform::SerialCommEntry;
using win32_platform::Utf8OfWide;

constexpr char kRegistryRule[] = "the registry's SERIALCOMM";
constexpr char kSetupApiRule[] = "the device's PortName";

std::uint32_t PortNumberOfName(const std::wstring& name) {
    const std::u16string portName = std::u16string(name.begin(), name.end()) + u":";
    return platform_shared::PortNumberOf(portName.c_str());
}

bool SameName(const std::wstring& a, const std::wstring& b) {
    return ::CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                                  static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

const PortDevice* DeviceNamed(const std::vector<PortDevice>& devices, const std::wstring& name) {
    const auto found = std::find_if(devices.begin(), devices.end(), [&](const PortDevice& d) {
        return SameName(d.portName, name);
    });
    return found == devices.end() ? nullptr : &*found;
}

// Windows refuses a second open of a port: a refusal is another program holding it. The open
// is let go at once, before any setting is touched.
void ProbeUse(const std::wstring& path, SerialPortInfo& port) {
    const win32_platform::UniqueHandle handle(::CreateFileW(
        path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    if (handle.Valid()) {
        port.use = PortUse::kFree;
        return;
    }
    const DWORD error = ::GetLastError();
    if (error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION) {
        port.use = PortUse::kBusy;
        return;
    }
    port.use = PortUse::kUnknown;
    port.useNote = win32_platform::ErrorText(error);
}

SerialPortInfo PortOf(const std::wstring& name, const std::string& rule) {
    SerialPortInfo port;
    const std::wstring path = L"\\\\.\\" + name;
    port.device = Utf8OfWide(path);
    if (const std::uint32_t number = PortNumberOfName(name)) {
        port.device = "\\\\.\\COM" + std::to_string(number);
        port.portName = "COM" + std::to_string(number) + ":";
        port.portNameRule = rule;
    }
    ProbeUse(path, port);
    return port;
}

void AddDetails(const PortDevice& device, SerialPortInfo& port) {
    port.driver = device.driver.empty() ? port.driver : device.driver;
    port.description = device.friendlyName;
    port.usb = device.usb;
}

// The URL is the device; the server may have other clients, which no lock here can tell.
SerialPortInfo NetworkPortOf(const win32_platform::MappedPort& mapped) {
    SerialPortInfo port;
    port.device = mapped.address.url;
    port.portName = "COM" + std::to_string(mapped.port) + ":";
    port.portNameRule = mapped.file + ":" + std::to_string(mapped.line);
    port.driver = platform_shared::DriverName(mapped.address.kind);
    port.useNote = "a network port: only the server knows whether its line is in use";
    return port;
}

// A port name that a ports file names no longer reaches the system's port: a network line's
// leads to its server, a skipped line's nowhere (its note has said so).
void AddNetworkPorts(std::vector<SerialPortInfo>& ports) {
    for (const win32_platform::MappedPort& mapped :
         win32_platform::ReadPortsFiles(win32_platform::PortsFilePaths())) {
        SerialPortInfo network = NetworkPortOf(mapped);
        for (SerialPortInfo& port : ports) {
            if (port.portName == network.portName) {
                port.portName.clear();
                port.portNameRule.clear();
            }
        }
        if (mapped.refusal.empty()) {
            ports.push_back(std::move(network));
        }
    }
}

// By number where the name has one, as a person counts ports; other names after, by name.
bool ListedBefore(const SerialPortInfo& a, const SerialPortInfo& b) {
    const auto key = [](const SerialPortInfo& port) {
        const std::uint32_t number =
            port.portName.empty() ? std::numeric_limits<std::uint32_t>::max()
                                  : static_cast<std::uint32_t>(std::stoul(port.portName.substr(3)));
        return std::make_tuple(number, port.device);
    };
    return key(a) < key(b);
}

} // namespace

SerialPortListing ListSerialPorts() {
    SerialPortListing listing;
    std::vector<SerialCommEntry> registered;
    if (!win32_platform::ReadSerialComm(registered)) {
        listing.failure = win32_platform::FailureReason();
        AddNetworkPorts(listing.ports);
        return listing;
    }
    const std::vector<PortDevice> devices = win32_platform::PresentPortDevices();
    std::vector<std::wstring> listed;
    for (const SerialCommEntry& entry : registered) {
        SerialPortInfo port = PortOf(entry.portName, kRegistryRule);
        port.driver = Utf8OfWide(entry.kernelDevice);
        if (const PortDevice* device = DeviceNamed(devices, entry.portName)) {
            AddDetails(*device, port);
        }
        listing.ports.push_back(std::move(port));
        listed.push_back(entry.portName);
    }
    // A device whose driver left the registry's list out still has its port name.
    for (const PortDevice& device : devices) {
        const bool known = std::any_of(listed.begin(), listed.end(), [&](const std::wstring& n) {
            return SameName(n, device.portName);
        });
        if (!known) {
            SerialPortInfo port = PortOf(device.portName, kSetupApiRule);
            AddDetails(device, port);
            listing.ports.push_back(std::move(port));
            listed.push_back(device.portName);
        }
    }
    AddNetworkPorts(listing.ports);
    std::sort(listing.ports.begin(), listing.ports.end(), ListedBefore);
    return listing;
}

} // namespace sys
