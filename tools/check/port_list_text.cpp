#include "port_list_text.h"

#include "platform/shared/printable_text.h"

#include <algorithm>
#include <cstddef>

namespace {

using Row = std::vector<std::string>;

constexpr char kNone[] = "-";

// Device texts come from the hardware: a control character would break the line.
std::string Shown(const std::string& text) {
    if (text.empty()) {
        return kNone;
    }
    return platform_shared::OneLineText(text);
}

std::string UseText(const sys::SerialPortInfo& port) {
    switch (port.use) {
    case sys::PortUse::kFree:
        return "free";
    case sys::PortUse::kBusy:
        if (port.holder) {
            const std::string pid = "pid " + std::to_string(port.holder->pid);
            return "busy (" +
                   (port.holder->name.empty() ? pid : Shown(port.holder->name) + ", " + pid) + ")";
        }
        return port.lockPid ? "busy (pid " + std::to_string(*port.lockPid) + ")" : "busy";
    case sys::PortUse::kUnknown:
        break;
    }
    return "use unknown";
}

std::string Links(const sys::SerialPortInfo& port) {
    std::string links;
    for (const std::vector<std::string>* group : {&port.byId, &port.byPath}) {
        for (const std::string& link : *group) {
            links += (links.empty() ? "" : " ") + Shown(link);
        }
    }
    return links;
}

Row RowOf(const sys::SerialPortInfo& port) {
    const sys::UsbIdentity noUsb;
    const sys::UsbIdentity& usb = port.usb ? *port.usb : noUsb;
    const std::string ids = port.usb ? usb.vendorId + ":" + usb.productId : "";
    const std::string rule = port.portNameRule.empty() ? kNone : "by " + port.portNameRule;
    const std::string note = port.useNote.empty() ? "" : " (" + port.useNote + ")";
    // The friendly name last, quoted: it has blanks, and Linux has none to show.
    const std::string description =
        port.description.empty() ? "" : "\"" + Shown(port.description) + "\"";
    return {Shown(port.portName), Shown(port.device),
            Shown(port.driver),   Shown(UseText(port) + note),
            Shown(ids),           Shown(usb.manufacturer),
            Shown(usb.product),   Shown(usb.serial),
            Shown(rule),          Links(port),
            description};
}

std::string Padded(const std::string& text, std::size_t width) {
    return text + std::string(width > text.size() ? width - text.size() : 0, ' ');
}

} // namespace

std::string PortListText(const std::vector<sys::SerialPortInfo>& ports) {
    std::vector<Row> rows;
    rows.reserve(ports.size());
    for (const sys::SerialPortInfo& port : ports) {
        rows.push_back(RowOf(port));
    }
    std::vector<std::size_t> widths;
    for (const Row& row : rows) {
        widths.resize(row.size());
        for (std::size_t column = 0; column < row.size(); ++column) {
            widths[column] = std::max(widths[column], row[column].size());
        }
    }
    std::string text;
    for (const Row& row : rows) {
        std::string line;
        for (std::size_t column = 0; column < row.size(); ++column) {
            const bool last = column + 1 == row.size();
            line += last ? row[column] : Padded(row[column], widths[column]) + "  ";
        }
        text += line.substr(0, line.find_last_not_of(' ') + 1) + "\n";
    }
    return text;
}
