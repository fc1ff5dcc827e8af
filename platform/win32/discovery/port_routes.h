#pragma once

#include <optional>
#include <string>

namespace win32_platform {

// The device path that a port name names: "COM<n>:" (any case) is \\.\COM<n>. The \\.\ form
// is the one that opens every port: the bare name works only for COM1 to COM9 on Windows,
// and under Wine not even for those. Any other name names no device.
std::optional<std::wstring> DevicePathOfPortName(const char16_t* portName);

} // namespace win32_platform
