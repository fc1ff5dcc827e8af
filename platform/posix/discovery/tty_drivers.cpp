#include "platform/posix/discovery/tty_drivers.h"

#include <charconv>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/sysmacros.h>

namespace linux_platform {
namespace {

constexpr char kDriverTable[] = "/proc/tty/drivers";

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

} // namespace

TtyKind KindOfDevice(dev_t device) {
    return DriverOfDevice(device).kind;
}

TtyDriver DriverOfDevice(dev_t device) {
    std::ifstream table(kDriverTable);
    if (!table) {
        return {};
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

} // namespace linux_platform
