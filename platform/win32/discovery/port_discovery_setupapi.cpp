#include "platform/win32/discovery/port_discovery_setupapi.h"

#include "platform/win32/common/text_encoding.h"
#include "platform/win32/discovery/port_discovery_registry.h"

#include <windows.h>

#include <initguid.h> // before devpkey.h: the property keys are defined here, not imported

#include <devpkey.h>
#include <setupapi.h>

#include <cwchar>
#include <cwctype>
#include <memory>
#include <type_traits>

namespace win32_platform {
namespace {

struct DeviceSetCloser {
    void operator()(HDEVINFO set) const { ::SetupDiDestroyDeviceInfoList(set); }
};
using OwnedDeviceSet = std::unique_ptr<std::remove_pointer_t<HDEVINFO>, DeviceSetCloser>;

constexpr std::size_t kIdDigits = 4;

std::wstring FirstString(const std::wstring& value) {
    return value.substr(0, value.find(L'\0'));
}

std::wstring RegistryProperty(HDEVINFO set, SP_DEVINFO_DATA& device, DWORD property) {
    DWORD needed = 0;
    ::SetupDiGetDeviceRegistryPropertyW(set, &device, property, nullptr, nullptr, 0, &needed);
    if (needed == 0) {
        return {};
    }
    std::wstring value(needed / sizeof(wchar_t) + 1, L'\0');
    if (!::SetupDiGetDeviceRegistryPropertyW(
            set, &device, property, nullptr, reinterpret_cast<BYTE*>(value.data()),
            static_cast<DWORD>(value.size() * sizeof(wchar_t)), nullptr)) {
        return {};
    }
    return FirstString(value);
}

// The product string the USB device itself reported, where the bus driver kept it.
std::wstring BusReportedDescription(HDEVINFO set, SP_DEVINFO_DATA& device) {
    DEVPROPTYPE type = 0;
    DWORD needed = 0;
    ::SetupDiGetDevicePropertyW(set, &device, &DEVPKEY_Device_BusReportedDeviceDesc, &type, nullptr,
                                0, &needed, 0);
    if (needed == 0) {
        return {};
    }
    std::wstring value(needed / sizeof(wchar_t) + 1, L'\0');
    if (!::SetupDiGetDevicePropertyW(set, &device, &DEVPKEY_Device_BusReportedDeviceDesc, &type,
                                     reinterpret_cast<BYTE*>(value.data()),
                                     static_cast<DWORD>(value.size() * sizeof(wchar_t)), nullptr,
                                     0) ||
        type != DEVPROP_TYPE_STRING) {
        return {};
    }
    return FirstString(value);
}

std::wstring InstanceId(HDEVINFO set, SP_DEVINFO_DATA& device) {
    DWORD needed = 0;
    ::SetupDiGetDeviceInstanceIdW(set, &device, nullptr, 0, &needed);
    std::wstring id(needed + 1, L'\0');
    if (needed == 0 || !::SetupDiGetDeviceInstanceIdW(set, &device, id.data(),
                                                      static_cast<DWORD>(id.size()), nullptr)) {
        return {};
    }
    return FirstString(id);
}

std::wstring PortNameOf(HDEVINFO set, SP_DEVINFO_DATA& device) {
    const HKEY opened =
        ::SetupDiOpenDevRegKey(set, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_QUERY_VALUE);
    if (opened == reinterpret_cast<HKEY>(INVALID_HANDLE_VALUE)) {
        return {};
    }
    const OwnedKey key(opened);
    return StringValue(key.get(), L"PortName");
}

std::wstring Upper(std::wstring text) {
    for (wchar_t& c : text) {
        c = static_cast<wchar_t>(std::towupper(static_cast<std::wint_t>(c)));
    }
    return text;
}

// The four hex digits after `tag` ("VID_"), lower-case; empty when there are none.
std::string HexIdAfter(const std::wstring& id, const wchar_t* tag) {
    const std::size_t at = id.find(tag);
    if (at == std::wstring::npos) {
        return {};
    }
    const std::size_t start = at + std::wcslen(tag);
    std::string digits;
    for (std::size_t i = start; i < id.size() && digits.size() < kIdDigits; ++i) {
        if (!std::iswxdigit(static_cast<std::wint_t>(id[i]))) {
            return {};
        }
        digits.push_back(static_cast<char>(std::towlower(static_cast<std::wint_t>(id[i]))));
    }
    return digits.size() == kIdDigits ? digits : std::string();
}

std::vector<std::wstring> Split(const std::wstring& text, wchar_t separator) {
    std::vector<std::wstring> parts;
    std::size_t start = 0;
    for (std::size_t end = text.find(separator); end != std::wstring::npos;
         end = text.find(separator, start)) {
        parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    parts.push_back(text.substr(start));
    return parts;
}

// A USB device with a serial number is known by it; one without gets an id with '&' made up
// by Windows. FTDI's bus driver puts the serial third, followed by the channel letter.
std::wstring SerialOfInstance(const std::vector<std::wstring>& parts) {
    const std::wstring bus = Upper(parts[0]);
    if (parts.size() >= 3 && bus == L"USB" && parts[2].find(L'&') == std::wstring::npos) {
        return parts[2];
    }
    if (parts.size() >= 2 && bus == L"FTDIBUS") {
        const std::vector<std::wstring> fields = Split(parts[1], L'+');
        if (fields.size() >= 3 && fields[2].size() > 1) {
            return fields[2].substr(0, fields[2].size() - 1);
        }
    }
    return {};
}

} // namespace

std::optional<sys::UsbIdentity> UsbIdentityOfInstance(const std::wstring& instanceId) {
    const std::wstring id = Upper(instanceId);
    sys::UsbIdentity usb;
    usb.vendorId = HexIdAfter(id, L"VID_");
    usb.productId = HexIdAfter(id, L"PID_");
    if (usb.vendorId.empty() || usb.productId.empty()) {
        return std::nullopt;
    }
    // The serial keeps its case as the device gave it.
    usb.serial = Utf8OfWide(SerialOfInstance(Split(instanceId, L'\\')));
    return usb;
}

std::vector<PortDevice> PresentPortDevices() {
    std::vector<PortDevice> found;
    const HDEVINFO opened =
        ::SetupDiGetClassDevsW(nullptr, nullptr, nullptr, DIGCF_ALLCLASSES | DIGCF_PRESENT);
    if (opened == INVALID_HANDLE_VALUE) {
        return found;
    }
    const OwnedDeviceSet set(opened);
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    for (DWORD index = 0; ::SetupDiEnumDeviceInfo(set.get(), index, &device); ++index) {
        PortDevice port;
        port.portName = PortNameOf(set.get(), device);
        if (port.portName.empty()) {
            continue;
        }
        port.driver = Utf8OfWide(RegistryProperty(set.get(), device, SPDRP_SERVICE));
        std::wstring friendly = RegistryProperty(set.get(), device, SPDRP_FRIENDLYNAME);
        if (friendly.empty()) {
            friendly = RegistryProperty(set.get(), device, SPDRP_DEVICEDESC);
        }
        port.friendlyName = Utf8OfWide(friendly);
        port.usb = UsbIdentityOfInstance(InstanceId(set.get(), device));
        if (port.usb) {
            port.usb->manufacturer = Utf8OfWide(RegistryProperty(set.get(), device, SPDRP_MFG));
            port.usb->product = Utf8OfWide(BusReportedDescription(set.get(), device));
        }
        found.push_back(std::move(port));
    }
    return found;
}

} // namespace win32_platform
