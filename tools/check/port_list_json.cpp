#include "port_list_json.h"

#include <nlohmann/json.hpp>

namespace {

// Ordered, so that the members read in the order a person scans them.
using json = nlohmann::ordered_json;

json TextOrNull(const std::string& text) {
    return text.empty() ? json(nullptr) : json(text);
}

json UsbJson(const std::optional<sys::UsbIdentity>& usb) {
    if (!usb) {
        return nullptr;
    }
    return json{{"vendor_id", usb->vendorId},
                {"product_id", usb->productId},
                {"manufacturer", TextOrNull(usb->manufacturer)},
                {"product", TextOrNull(usb->product)},
                {"serial", TextOrNull(usb->serial)}};
}

json BusyJson(sys::PortUse use) {
    return use == sys::PortUse::kUnknown ? json(nullptr) : json(use == sys::PortUse::kBusy);
}

json HolderJson(const std::optional<sys::PortHolder>& holder) {
    if (!holder) {
        return nullptr;
    }
    return json{{"pid", holder->pid}, {"name", TextOrNull(holder->name)}};
}

json PortJson(const sys::SerialPortInfo& port) {
    return json{{"device", port.device},
                {"com", TextOrNull(port.portName)},
                {"rule", TextOrNull(port.portNameRule)},
                {"driver", TextOrNull(port.driver)},
                {"by_id", port.byId},
                {"by_path", port.byPath},
                {"usb", UsbJson(port.usb)},
                {"busy", BusyJson(port.use)},
                {"lock_pid", port.lockPid ? json(*port.lockPid) : json(nullptr)},
                {"held_by", HolderJson(port.holder)},
                {"busy_unknown_because", TextOrNull(port.useNote)}};
}

} // namespace

std::string PortListJson(const std::vector<sys::SerialPortInfo>& ports) {
    json list = json::array();
    for (const sys::SerialPortInfo& port : ports) {
        list.push_back(PortJson(port));
    }
    // Device texts come from the hardware: a byte that is no UTF-8 becomes U+FFFD.
    return list.dump(-1, ' ', false, json::error_handler_t::replace);
}
