#include "utf8.h"

#include "platform/win32/common/text_encoding.h"

#include <windows.h>

namespace {

constexpr wchar_t kReplacement = 0xFFFD;
constexpr wchar_t kFirstHighSurrogate = 0xD800;
constexpr wchar_t kLastHighSurrogate = 0xDBFF;
constexpr int kLongestSequence = 4;

// The shortest well-formed sequence at `at`, as one or two UTF-16 units (a surrogate pair);
// 0 when none is. The system refuses overlong forms, encoded surrogates and anything past
// U+10FFFF when asked to.
int DecodeOne(std::string_view bytes, std::size_t at, wchar_t (&units)[2]) {
    const std::size_t left = bytes.size() - at;
    for (int length = 1; length <= kLongestSequence && static_cast<std::size_t>(length) <= left;
         ++length) {
        const int written =
            MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data() + at, length, units, 2);
        if (written > 0) {
            return length;
        }
    }
    return 0;
}

} // namespace

// One character at a time, so that a malformed sequence costs exactly its first byte, as on
// Linux: the system's own replacement may swallow several bytes at once.
std::wstring DecodeUtf8(std::string_view bytes) {
    std::wstring text;
    std::size_t at = 0;
    while (at < bytes.size()) {
        wchar_t units[2] = {};
        const int length = DecodeOne(bytes, at, units);
        if (length == 0) {
            text.push_back(kReplacement);
            ++at;
            continue;
        }
        const bool pair = units[0] >= kFirstHighSurrogate && units[0] <= kLastHighSurrogate;
        text.append(units, pair ? 2 : 1);
        at += static_cast<std::size_t>(length);
    }
    return text;
}

std::string EncodeUtf8(std::wstring_view text) {
    return win32_platform::Utf8OfWide(text);
}
