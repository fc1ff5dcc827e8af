#include "utf8.h"

#include <windows.h>

#include <climits>

namespace {

int ClampedLength(std::size_t size) {
    return size > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(size);
}

} // namespace

// Without MB_ERR_INVALID_CHARS the system replaces each malformed sequence with U+FFFD, and
// a lone surrogate on the way out likewise.
std::wstring DecodeUtf8(std::string_view bytes) {
    const int length = ClampedLength(bytes.size());
    const int needed = MultiByteToWideChar(CP_UTF8, 0, bytes.data(), length, nullptr, 0);
    std::wstring text(static_cast<std::size_t>(needed > 0 ? needed : 0), L'\0');
    if (needed > 0) {
        MultiByteToWideChar(CP_UTF8, 0, bytes.data(), length, text.data(), needed);
    }
    return text;
}

std::string EncodeUtf8(std::wstring_view text) {
    const int length = ClampedLength(text.size());
    const int needed =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(needed > 0 ? needed : 0), '\0');
    if (needed > 0) {
        WideCharToMultiByte(CP_UTF8, 0, text.data(), length, out.data(), needed, nullptr, nullptr);
    }
    return out;
}
