#include "platform/posix/discovery/port_discovery_udev.h"

#include "platform/posix/common/failure_reason.h"
#include "platform/posix/discovery/device_node.h"

#include <dirent.h>
#include <libudev.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>

namespace posix_platform {
namespace {

using Udev = std::unique_ptr<udev, decltype(&udev_unref)>;
using UdevEnumerate = std::unique_ptr<udev_enumerate, decltype(&udev_enumerate_unref)>;
using UdevDevice = std::unique_ptr<udev_device, decltype(&udev_device_unref)>;

constexpr char kByIdFolder[] = "/dev/serial/by-id/";
constexpr char kByPathFolder[] = "/dev/serial/by-path/";
// The serial core's "type" attribute: 0 is a port slot with no UART found behind it, as the
// 8250 driver makes for every ttyS<n> it reserves.
constexpr char kNoUart[] = "0";

std::string TextOf(const char* value) {
    return value != nullptr ? std::string(value) : std::string();
}

bool StartsWith(const std::string& text, const char* prefix) {
    return text.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

bool IsSerialLine(udev_device* device) {
    if (udev_device_get_devnode(device) == nullptr || udev_device_get_parent(device) == nullptr) {
        return false;
    }
    const char* type = udev_device_get_sysattr_value(device, "type");
    return type == nullptr || std::string(type) != kNoUart;
}

// The driver of the device the tty belongs to: ftdi_sio, cp210x, ch341, cdc_acm, serial. The
// serial core's own layers in between (subsystem serial-base, drivers port and ctrl) are the
// same for every UART and say nothing.
std::string DriverOf(udev_device* device) {
    constexpr char kSerialCore[] = "serial-base";
    for (udev_device* parent = udev_device_get_parent(device); parent != nullptr;
         parent = udev_device_get_parent(parent)) {
        const char* driver = udev_device_get_driver(parent);
        if (driver != nullptr && TextOf(udev_device_get_subsystem(parent)) != kSerialCore) {
            return driver;
        }
    }
    return {};
}

// Only the stable links count; udev makes others (by-uuid of a modem's storage, names of rules).
void AddLink(const std::string& link, sys::SerialPortInfo& line) {
    std::vector<std::string>* const links = StartsWith(link, kByIdFolder)     ? &line.byId
                                            : StartsWith(link, kByPathFolder) ? &line.byPath
                                                                              : nullptr;
    if (links != nullptr && std::find(links->begin(), links->end(), link) == links->end()) {
        links->push_back(link);
    }
}

// The links udev's database names for the device.
void TakeDatabaseLinks(udev_device* device, sys::SerialPortInfo& line) {
    for (udev_list_entry* entry = udev_device_get_devlinks_list_entry(device); entry != nullptr;
         entry = udev_list_entry_get_next(entry)) {
        AddLink(TextOf(udev_list_entry_get_name(entry)), line);
    }
}

// The links in the two folders that lead to the line's node: the database may be missing
// (a container without udevd) or behind the folders.
void TakeFolderLinks(const char* folder, std::vector<sys::SerialPortInfo>& lines) {
    const std::unique_ptr<DIR, int (*)(DIR*)> entries(::opendir(folder), ::closedir);
    if (!entries) {
        return;
    }
    std::vector<std::optional<DeviceNode>> nodes;
    nodes.reserve(lines.size());
    for (const sys::SerialPortInfo& line : lines) {
        nodes.push_back(DeviceNodeOf(line.device));
    }
    while (const dirent* entry = ::readdir(entries.get())) {
        const std::string link = folder + std::string(entry->d_name);
        const std::optional<DeviceNode> node = DeviceNodeOf(link);
        for (std::size_t at = 0; node && at < lines.size(); ++at) {
            if (nodes[at] && nodes[at]->SameNode(*node)) {
                AddLink(link, lines[at]);
            }
        }
    }
}

void SortLinks(sys::SerialPortInfo& line) {
    std::sort(line.byId.begin(), line.byId.end());
    std::sort(line.byPath.begin(), line.byPath.end());
}

std::optional<sys::UsbIdentity> UsbIdentityOf(udev_device* device) {
    udev_device* usb = udev_device_get_parent_with_subsystem_devtype(device, "usb", "usb_device");
    if (usb == nullptr) {
        return std::nullopt;
    }
    auto attribute = [usb](const char* name) {
        return TextOf(udev_device_get_sysattr_value(usb, name));
    };
    return sys::UsbIdentity{attribute("idVendor"), attribute("idProduct"),
                            attribute("manufacturer"), attribute("product"), attribute("serial")};
}

// Every USB device has both ids; one without them is being unplugged as we read it.
bool Whole(const std::optional<sys::UsbIdentity>& usb) {
    return !usb || (!usb->vendorId.empty() && !usb->productId.empty());
}

// Virtual consoles, the console and the pseudo-terminal multiplexer: no hardware behind them.
// Passed over by their path, which costs nothing, where reading each would cost dozens of
// system calls.
bool IsVirtual(const char* syspath) {
    return syspath == nullptr || StartsWith(syspath, "/sys/devices/virtual/");
}

std::optional<sys::SerialPortInfo> LineAt(udev* context, const char* syspath) {
    if (IsVirtual(syspath)) {
        return std::nullopt;
    }
    // Gone since the scan: udev finds nothing at the path any more.
    const UdevDevice device(udev_device_new_from_syspath(context, syspath), udev_device_unref);
    if (!device || !IsSerialLine(device.get())) {
        return std::nullopt;
    }
    sys::SerialPortInfo line;
    line.device = udev_device_get_devnode(device.get());
    line.driver = DriverOf(device.get());
    TakeDatabaseLinks(device.get(), line);
    line.usb = UsbIdentityOf(device.get());
    return Whole(line.usb) ? std::optional<sys::SerialPortInfo>(std::move(line)) : std::nullopt;
}

} // namespace

bool UdevSerialLines(std::vector<sys::SerialPortInfo>& lines, std::string& failure) {
    const Udev context(udev_new(), udev_unref);
    const UdevEnumerate scan(context ? udev_enumerate_new(context.get()) : nullptr,
                             udev_enumerate_unref);
    if (!scan) {
        failure = "cannot ask udev for the serial lines: " + ErrorText(errno);
        return false;
    }
    const int added = udev_enumerate_add_match_subsystem(scan.get(), "tty");
    const int scanned = added < 0 ? added : udev_enumerate_scan_devices(scan.get());
    if (scanned < 0) {
        failure = "cannot list the tty devices through udev: " + ErrorText(-scanned);
        return false;
    }
    for (udev_list_entry* entry = udev_enumerate_get_list_entry(scan.get()); entry != nullptr;
         entry = udev_list_entry_get_next(entry)) {
        if (std::optional<sys::SerialPortInfo> line =
                LineAt(context.get(), udev_list_entry_get_name(entry))) {
            lines.push_back(std::move(*line));
        }
    }
    TakeFolderLinks(kByIdFolder, lines);
    TakeFolderLinks(kByPathFolder, lines);
    std::for_each(lines.begin(), lines.end(), SortLinks);
    return true;
}

} // namespace posix_platform
