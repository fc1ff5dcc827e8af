#pragma once

#include "platform/port_discovery.h"

#include <optional>
#include <string>
#include <vector>

namespace win32_platform {

// A present device that has a port name, as Device Manager shows it under Ports.
struct PortDevice {
    std::wstring portName;    // "COM3", its PortName
    std::string driver;       // its service: "FTDIBUS", "usbser", "Serial"
    std::string friendlyName; // "USB Serial Port (COM3)"
    std::optional<sys::UsbIdentity> usb;
};

// Every present device with a port name, whatever its class (ports, modems, multi-port
// cards). Empty when SetupAPI has none or cannot be asked: the registry's list still stands.
std::vector<PortDevice> PresentPortDevices();

// The USB identity in a device instance id: "USB\VID_2341&PID_0043\85734323430351D0F0E1" or
// FTDI's "FTDIBUS\VID_0403+PID_6001+A10K1234A\0000"; none without a vendor and product id.
std::optional<sys::UsbIdentity> UsbIdentityOfInstance(const std::wstring& instanceId);

} // namespace win32_platform
