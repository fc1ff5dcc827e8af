#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace win32_platform {

struct KeyCloser {
    void operator()(HKEY key) const { ::RegCloseKey(key); }
};
using OwnedKey = std::unique_ptr<std::remove_pointer_t<HKEY>, KeyCloser>;

// A REG_SZ value of `key`; empty when it is missing or of another type.
std::wstring StringValue(HKEY key, const wchar_t* name);

// One value of HARDWARE\DEVICEMAP\SERIALCOMM: a serial driver's kernel device and the port
// name it gave it.
struct SerialCommEntry {
    std::wstring kernelDevice; // "\Device\Serial0"
    std::wstring portName;     // "COM1"
};

// The registry's list of serial ports, which every serial driver fills (and empties) as its
// ports come and go: where Windows programs look. No key means no serial port at all. False,
// with the reason recorded, when the key is there but cannot be read.
bool ReadSerialComm(std::vector<SerialCommEntry>& entries);

} // namespace win32_platform
