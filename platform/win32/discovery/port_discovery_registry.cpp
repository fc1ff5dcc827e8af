#include "platform/win32/discovery/port_discovery_registry.h"

#include "platform/win32/common/failure_reason.h"

namespace win32_platform {
namespace {

constexpr wchar_t kSerialCommKey[] = L"HARDWARE\\DEVICEMAP\\SERIALCOMM";
constexpr char kSerialCommName[] = "the registry's HARDWARE\\DEVICEMAP\\SERIALCOMM";
// A driver may add a port between the size query and the read: a few rounds find room.
constexpr int kRounds = 4;

// Registry strings need not end in a zero; the first zero ends them when they do.
std::wstring StringOfData(const std::wstring& data, DWORD bytes) {
    std::wstring text = data.substr(0, bytes / sizeof(wchar_t));
    return text.substr(0, text.find(L'\0'));
}

// The value at `index`; ERROR_NO_MORE_ITEMS after the last.
LSTATUS ReadValue(HKEY key, DWORD index, DWORD nameRoom, DWORD dataRoom, SerialCommEntry& entry,
                  bool& isString) {
    LSTATUS status = ERROR_MORE_DATA;
    for (int round = 0; round < kRounds && status == ERROR_MORE_DATA; ++round) {
        std::wstring name(nameRoom + 1, L'\0');
        std::wstring data(dataRoom / sizeof(wchar_t) + 1, L'\0');
        DWORD nameLength = nameRoom + 1;
        DWORD dataBytes = static_cast<DWORD>(data.size() * sizeof(wchar_t));
        DWORD type = 0;
        status = ::RegEnumValueW(key, index, name.data(), &nameLength, nullptr, &type,
                                 reinterpret_cast<BYTE*>(data.data()), &dataBytes);
        if (status == ERROR_SUCCESS) {
            entry.kernelDevice = name.substr(0, nameLength);
            entry.portName = StringOfData(data, dataBytes);
            isString = type == REG_SZ;
        }
        nameRoom *= 2;
        dataRoom = dataRoom * 2 + 64;
    }
    return status;
}

} // namespace

std::wstring StringValue(HKEY key, const wchar_t* name) {
    DWORD type = 0;
    DWORD bytes = 0;
    if (::RegQueryValueExW(key, name, nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS ||
        type != REG_SZ) {
        return {};
    }
    std::wstring data(bytes / sizeof(wchar_t) + 1, L'\0');
    bytes = static_cast<DWORD>(data.size() * sizeof(wchar_t));
    if (::RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(data.data()),
                           &bytes) != ERROR_SUCCESS ||
        type != REG_SZ) {
        return {};
    }
    return StringOfData(data, bytes);
}

bool ReadSerialComm(std::vector<SerialCommEntry>& entries) {
    entries.clear();
    HKEY opened = nullptr;
    LSTATUS status =
        ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSerialCommKey, 0, KEY_QUERY_VALUE, &opened);
    if (status == ERROR_FILE_NOT_FOUND) {
        return true;
    }
    if (status != ERROR_SUCCESS) {
        SetSystemFailureReason(std::string("cannot open ") + kSerialCommName, status);
        return false;
    }
    const OwnedKey key(opened);
    DWORD nameRoom = 0;
    DWORD dataRoom = 0;
    status = ::RegQueryInfoKeyW(key.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                nullptr, &nameRoom, &dataRoom, nullptr, nullptr);
    for (DWORD index = 0; status == ERROR_SUCCESS; ++index) {
        SerialCommEntry entry;
        bool isString = false;
        status = ReadValue(key.get(), index, nameRoom, dataRoom, entry, isString);
        if (status == ERROR_SUCCESS && isString && !entry.portName.empty()) {
            entries.push_back(std::move(entry));
        }
    }
    if (status != ERROR_NO_MORE_ITEMS) {
        SetSystemFailureReason(std::string("cannot read ") + kSerialCommName, status);
        return false;
    }
    return true;
}

} // namespace win32_platform
