#include "port_list_text.h"

#include "platform/shared/printable_text.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>
#include <utility>

namespace {

using Row = std::vector<std::string>;

constexpr char kNone[] = "-";
constexpr char kColumnGap[] = "  ";
// The lines under a row start here, past the port name's column.
constexpr std::size_t kDetailIndent = 8;
// A reason is wrapped to this width; a path or link is never cut.
constexpr std::size_t kTextWidth = 100;

constexpr std::array<const char*, 5> kHeader = {"PORT", "DEVICE", "DRIVER", "USE", "USB ID"};

// Device texts come from the hardware: a control character would break the line.
std::string Shown(const std::string& text) {
    if (text.empty()) {
        return kNone;
    }
    return platform_shared::OneLineText(text);
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Runs of digits compare as numbers, so that COM2: comes before COM12: and ttyS2 before
// ttyS10.
bool NaturalLess(std::string_view a, std::string_view b) {
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        if (IsDigit(a[i]) && IsDigit(b[j])) {
            const std::size_t endA = std::min(a.find_first_not_of("0123456789", i), a.size());
            const std::size_t endB = std::min(b.find_first_not_of("0123456789", j), b.size());
            std::string_view numberA = a.substr(i, endA - i);
            std::string_view numberB = b.substr(j, endB - j);
            numberA.remove_prefix(std::min(numberA.find_first_not_of('0'), numberA.size()));
            numberB.remove_prefix(std::min(numberB.find_first_not_of('0'), numberB.size()));
            if (numberA.size() != numberB.size()) {
                return numberA.size() < numberB.size();
            }
            if (numberA != numberB) {
                return numberA < numberB;
            }
            i = endA;
            j = endB;
        } else if (a[i] != b[j]) {
            return a[i] < b[j];
        } else {
            ++i;
            ++j;
        }
    }
    return a.size() - i < b.size() - j;
}

bool ListedBefore(const sys::SerialPortInfo& a, const sys::SerialPortInfo& b) {
    if (a.portName.empty() != b.portName.empty()) {
        return !a.portName.empty();
    }
    if (a.portName != b.portName) {
        return NaturalLess(a.portName, b.portName);
    }
    return NaturalLess(a.device, b.device);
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

Row RowOf(const sys::SerialPortInfo& port) {
    const std::string ids = port.usb ? port.usb->vendorId + ":" + port.usb->productId : "";
    return {Shown(port.portName), Shown(port.device), Shown(port.driver), Shown(UseText(port)),
            Shown(ids)};
}

// The adapter's own words, each with its name: any of them may be missing.
std::string UsbStrings(const sys::UsbIdentity& usb) {
    std::string text;
    for (const auto& [name, value] :
         {std::pair<const char*, const std::string&>{"maker", usb.manufacturer},
          {"product", usb.product},
          {"serial", usb.serial}}) {
        if (!value.empty()) {
            text += (text.empty() ? "" : ", ") + std::string(name) + " " + Shown(value);
        }
    }
    return text;
}

// Words onto lines of at most `width` characters; a word longer than that has a line of its own.
std::vector<std::string> Wrapped(const std::string& text, std::size_t width) {
    std::vector<std::string> lines;
    std::string line;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = std::min(text.find(' ', at), text.size());
        const std::string word = text.substr(at, end - at);
        if (!line.empty() && line.size() + 1 + word.size() > width) {
            lines.push_back(line);
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
        at = end + 1;
    }
    if (!line.empty()) {
        lines.push_back(line);
    }
    return lines;
}

std::vector<std::string> DetailsOf(const sys::SerialPortInfo& port) {
    std::vector<std::string> details;
    if (!port.portNameRule.empty()) {
        details.push_back("named by " + Shown(port.portNameRule));
    }
    const std::string usbStrings = port.usb ? UsbStrings(*port.usb) : "";
    if (!usbStrings.empty()) {
        details.push_back(usbStrings);
    }
    if (!port.useNote.empty()) {
        for (const std::string& line :
             Wrapped("(" + Shown(port.useNote) + ")", kTextWidth - kDetailIndent)) {
            details.push_back(line);
        }
    }
    for (const std::vector<std::string>* group : {&port.byId, &port.byPath}) {
        for (const std::string& link : *group) {
            details.push_back(Shown(link));
        }
    }
    // Quoted: the friendly name has blanks, and Linux has none to show.
    if (!port.description.empty()) {
        details.push_back("\"" + Shown(port.description) + "\"");
    }
    return details;
}

std::string Padded(const std::string& text, std::size_t width) {
    return text + std::string(width > text.size() ? width - text.size() : 0, ' ');
}

std::string LineOf(const Row& row, const std::vector<std::size_t>& widths) {
    std::string line;
    for (std::size_t column = 0; column < row.size(); ++column) {
        line += column + 1 == row.size() ? row[column]
                                         : Padded(row[column], widths[column]) + kColumnGap;
    }
    return line + "\n";
}

} // namespace

std::string PortListText(const std::vector<sys::SerialPortInfo>& ports) {
    if (ports.empty()) {
        return {};
    }
    std::vector<const sys::SerialPortInfo*> ordered;
    ordered.reserve(ports.size());
    for (const sys::SerialPortInfo& port : ports) {
        ordered.push_back(&port);
    }
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const sys::SerialPortInfo* a, const sys::SerialPortInfo* b) {
                         return ListedBefore(*a, *b);
                     });
    std::vector<Row> rows{Row(kHeader.begin(), kHeader.end())};
    rows.reserve(ordered.size() + 1);
    for (const sys::SerialPortInfo* port : ordered) {
        rows.push_back(RowOf(*port));
    }
    std::vector<std::size_t> widths(kHeader.size(), 0);
    for (const Row& row : rows) {
        for (std::size_t column = 0; column < row.size(); ++column) {
            widths[column] = std::max(widths[column], row[column].size());
        }
    }
    widths[0] = std::max(widths[0], kDetailIndent - std::string_view(kColumnGap).size());
    std::string text = LineOf(rows[0], widths);
    for (std::size_t at = 0; at < ordered.size(); ++at) {
        text += LineOf(rows[at + 1], widths);
        for (const std::string& detail : DetailsOf(*ordered[at])) {
            text += std::string(kDetailIndent, ' ') + detail + "\n";
        }
    }
    return text;
}
