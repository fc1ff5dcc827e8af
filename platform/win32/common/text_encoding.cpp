#include "platform/win32/common/text_encoding.h"

#include <windows.h>

#include <algorithm>
#include <climits>

namespace win32_platform {

namespace {

// The converter counts in int, units in and bytes out; a unit makes at most three bytes.
constexpr std::size_t kLongestPiece = INT_MAX / 3;

bool IsHighSurrogate(wchar_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}

void AppendUtf8(std::wstring_view piece, std::string& out) {
    const int units = static_cast<int>(piece.size());
    const int bytes =
        ::WideCharToMultiByte(CP_UTF8, 0, piece.data(), units, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) {
        return;
    }
    const std::size_t start = out.size();
    out.resize(start + static_cast<std::size_t>(bytes));
    ::WideCharToMultiByte(CP_UTF8, 0, piece.data(), units, out.data() + start, bytes, nullptr,
                          nullptr);
}

} // namespace

// A text too long for one call goes in pieces, none ending inside a surrogate pair.
std::string Utf8OfWide(std::wstring_view text) {
    std::string out;
    while (!text.empty()) {
        std::size_t length = std::min(text.size(), kLongestPiece);
        if (length < text.size() && IsHighSurrogate(text[length - 1])) {
            --length;
        }
        AppendUtf8(text.substr(0, length), out);
        text.remove_prefix(length);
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
