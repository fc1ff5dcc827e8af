#include "platform/win32/text_encoding.h"

#include <windows.h>

#include <climits>

namespace win32_platform {

std::string Utf8OfWide(std::wstring_view text) {
    if (text.empty() || text.size() > INT_MAX) {
        return {};
    }
    const int units = static_cast<int>(text.size());
    const int bytes =
        ::WideCharToMultiByte(CP_UTF8, 0, text.data(), units, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(bytes > 0 ? bytes : 0), '\0');
    if (bytes > 0) {
        ::WideCharToMultiByte(CP_UTF8, 0, text.data(), units, out.data(), bytes, nullptr, nullptr);
    }
    return out;
}

std::string Utf8OfUnits(const char16_t* text) {
    if (text == nullptr) {
        return {};
    }
    return Utf8OfWide(reinterpret_cast<const wchar_t*>(text));
}

} // namespace win32_platform
