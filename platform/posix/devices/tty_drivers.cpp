#include "platform/posix/devices/tty_drivers.h"

#include <cerrno>
#include <charconv>
#include <climits>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace posix_platform {
namespace {

constexpr char kDriverTable[] = "/proc/tty/drivers";
constexpr char kCharDevices[] = "/sys/dev/char";
// Pseudo-terminal slaves have no sysfs entry; their major number is the kernel's fixed one.
constexpr unsigned kPtySlaveMajor = 136;

struct SerialRange {
    unsigned major;
    unsigned firstMinor;
    unsigned lastMinor;
};

// Numbers the kernel reserves for serial lines alone (pseudo-terminal slaves, 8250 UARTs,
// USB serial adapters, CDC ACM modems): the common ports are known at every open without
// reading the table. The drivers' names differ between kernels, so only the kind is known.
constexpr SerialRange kReservedSerialRanges[] = {
    {kPtySlaveMajor, 0, 1048575},
    {4, 64, 255},
    {188, 0, 1048575},
    {166, 0, 1048575},
};

bool InReservedSerialRange(dev_t device) {
    const unsigned major = ::major(device);
    const unsigned minor = ::minor(device);
    for (const SerialRange& range : kReservedSerialRanges) {
        if (range.major == major && minor >= range.firstMinor && minor <= range.lastMinor) {
            return true;
        }
    }
    return false;
}

struct DriverLine {
    std::string name;
    unsigned major = 0;
    unsigned firstMinor = 0;
    unsigned lastMinor = 0;
    std::string type;
};

// One line: name, node, major, minor or minor range, type.
bool ParseDriverLine(const std::string& text, DriverLine& line) {
    std::istringstream in(text);
    std::string node;
    std::string minors;
    if (!(in >> line.name >> node >> line.major >> minors >> line.type)) {
        return false;
    }
    const char* const end = minors.data() + minors.size();
    const auto first = std::from_chars(minors.data(), end, line.firstMinor);
    if (first.ec != std::errc()) {
        return false;
    }
    line.lastMinor = line.firstMinor;
    if (first.ptr == end) {
        return true;
    }
    if (*first.ptr != '-') {
        return false;
    }
    const auto last = std::from_chars(first.ptr + 1, end, line.lastMinor);
    return last.ec == std::errc() && last.ptr == end;
}

bool IsSerialLineType(const std::string& type) {
    return type == "serial" || type == "pty:slave";
}

// The last part of a link's target: "tty" for ../../../../class/tty.
std::optional<std::string> LinkTargetName(const std::string& link) {
    char target[PATH_MAX];
    const ssize_t length = ::readlink(link.c_str(), target, sizeof(target) - 1);
    if (length <= 0) {
        return std::nullopt;
    }
    const std::string text(target, static_cast<std::size_t>(length));
    return text.substr(text.rfind('/') + 1);
}

// The driver table as it is in any case, for a /proc without it (a tmpfs over /proc/tty, a
// procfs mounted with subset=pid): a pseudo-terminal slave by its major number, a tty with a
// device behind it in sysfs (a UART, a USB adapter) as a serial line; virtual consoles, the
// console, /dev/tty and the multiplexer have none. Unknown when sysfs cannot say.
TtyDriver DriverInSysfs(dev_t device) {
    if (::major(device) == kPtySlaveMajor) {
        return {TtyKind::kSerialLine, "pty_slave"};
    }
    const std::string entry = std::string(kCharDevices) + "/" + std::to_string(::major(device)) +
                              ":" + std::to_string(::minor(device));
    struct stat status {};
    if (::lstat(entry.c_str(), &status) != 0) {
        const bool noSuchDevice = errno == ENOENT && ::stat(kCharDevices, &status) == 0;
        return {noSuchDevice ? TtyKind::kOther : TtyKind::kUnknown, {}};
    }
    const std::optional<std::string> subsystem = LinkTargetName(entry + "/subsystem");
    if (!subsystem) {
        return {};
    }
    if (*subsystem != "tty" || ::lstat((entry + "/device").c_str(), &status) != 0) {
        return {TtyKind::kOther, {}};
    }
    return {TtyKind::kSerialLine, LinkTargetName(entry + "/device/driver").value_or("")};
}

} // namespace

TtyKind KindOfDevice(dev_t device) {
    return InReservedSerialRange(device) ? TtyKind::kSerialLine : DriverOfDevice(device).kind;
}

TtyDriver DriverOfDevice(dev_t device) {
    std::ifstream table(kDriverTable);
    if (!table) {
        return DriverInSysfs(device);
    }
    const unsigned major = ::major(device);
    const unsigned minor = ::minor(device);
    for (std::string text; std::getline(table, text);) {
        DriverLine line;
        if (ParseDriverLine(text, line) && line.major == major && minor >= line.firstMinor &&
            minor <= line.lastMinor) {
            return {IsSerialLineType(line.type) ? TtyKind::kSerialLine : TtyKind::kOther,
                    line.name};
        }
    }
    return {TtyKind::kOther, {}};
}

} // namespace posix_platform
