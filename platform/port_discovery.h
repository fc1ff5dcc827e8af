#pragma once

// The serial lines of this machine, for a listing: what each one is, whether it is in use
// now, and the port name that reaches it. Each system lists them its own way.

#include <optional>
#include <string>
#include <vector>

namespace sys {

// What the USB device says of itself; the ids as four lower-case hex digits.
struct UsbIdentity {
    std::string vendorId;
    std::string productId;
    std::string manufacturer;
    std::string product;
    std::string serial;
};

enum class PortUse { kFree, kBusy, kUnknown };

// A live process that holds a line: has it open, or holds its lock.
struct PortHolder {
    long pid = 0;
    std::string name; // its command name; empty when it could not be read
};

struct SerialPortInfo {
    std::string device;
    std::string portName;     // "COM5:", empty when no port name reaches the line
    std::string portNameRule; // which rule led that name here, empty without a name
    std::string driver;
    std::string description;         // the system's name for the line (Windows' friendly name)
    std::vector<std::string> byId;   // stable links naming the device
    std::vector<std::string> byPath; // stable links naming the socket it is plugged into
    std::optional<UsbIdentity> usb;
    PortUse use = PortUse::kUnknown;
    std::optional<long> lockPid; // the holder a lock file names, when one does
    std::optional<PortHolder> holder;
    std::string useNote; // why the use is unknown
};

struct SerialPortListing {
    std::vector<SerialPortInfo> ports; // by device name, numbers counted as numbers
    std::string failure;               // why the system's list could not be read; empty when it was
};

// Every serial line of the machine, and every serial line a port name leads to.
SerialPortListing ListSerialPorts();

} // namespace sys
