#include "port_list_json.h"

#include <nlohmann/json.hpp>

namespace {

// Ordered, so that the members read in the order a person scans them.
using Json = nlohmann::ordered_json;

Json TextOrNull(const std::string& text) {
    return text.empty() ? Json(nullptr) : Json(text);
}

Json UsbJson(const std::optional<sys::UsbIdentity>& usb) {
    if (!usb) {
        return nullptr;
    }
    return Json{{"vendor_id", usb->vendorId},
                {"product_id", usb->productId},
                {"manufacturer", TextOrNull(usb->manufacturer)},
                {"product", TextOrNull(usb->product)},
                {"serial", TextOrNull(usb->serial)}};
}

Json BusyJson(sys::PortUse use) {
    return use == sys::PortUse::kUnknown ? Json(nullptr) : Json(use == sys::PortUse::kBusy);
}

Json HolderJson(const std::optional<sys::PortHolder>& holder) {
    if (!holder) {
        return nullptr;
    }
    return Json{{"pid", holder->pid}, {"name", TextOrNull(holder->name)}};
}

Json PortJson(const sys::SerialPortInfo& port) {
    return Json{{"device", port.device},
                {"com", TextOrNull(port.portName)},
                {"rule", TextOrNull(port.portNameRule)},
                {"driver", TextOrNull(port.driver)},
                {"description", TextOrNull(port.description)},
                {"by_id", port.byId},
                {"by_path", port.byPath},
                {"usb", UsbJson(port.usb)},
                {"busy", BusyJson(port.use)},
                {"lock_pid", port.lockPid ? Json(*port.lockPid) : Json(nullptr)},
                {"held_by", HolderJson(port.holder)},
                {"busy_unknown_because", TextOrNull(port.useNote)}};
}

} // namespace

std::string PortListJson(const std::vector<sys::SerialPortInfo>& ports) {
    Json list = Json::array();
    for (const sys::SerialPortInfo& port : ports) {
        list.push_back(PortJson(port));
    }
    // Device texts come from the hardware: a byte that is no UTF-8 becomes U+FFFD.
    return list.dump(-1, ' ', false, Json::error_handler_t::replace);
}
