#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform_shared {

namespace printable_text_detail {

// The length of the well-formed UTF-8 sequence at `at`, its code point in `c`; 0 when the
// bytes there are none (stray, overlong, a surrogate, past U+10FFFF, cut short). By hand, as
// both systems and the tests on the fake platform share this header, and the C library's
// codec wants a locale of its own on each thread.
inline std::size_t WellFormedLength(std::string_view text, std::size_t at, char32_t& c) {
    const auto byte = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) {
        c = lead;
        return 1;
    }
    const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    if (lead < 0xC2 || lead > 0xF4 || at + length > text.size()) {
        return 0;
    }
    // After these leads the second byte's range is narrower.
    const unsigned char low = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
    const unsigned char high = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
    c = lead & (0x7FU >> length);
    for (std::size_t i = 1; i < length; ++i) {
        const unsigned char next = byte(at + i);
        if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xBF)) {
            return 0;
        }
        c = (c << 6) | (next & 0x3FU);
    }
    return length;
}

} // namespace printable_text_detail

// C0, DEL and C1: what a terminal, an 8-bit one included, takes as its control.
inline bool IsControl(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

// What a name is shown by where anything else becomes '?'.
inline bool IsPrintableAscii(char32_t c) {
    return c >= 0x20 && c < 0x7F;
}

// The text with every control character (C0, DEL and C1) and every byte that is no UTF-8
// made one '?': a name or path from a file, the hardware or the command line must not break
// the one line it is shown in, nor drive the terminal, an 8-bit one included, which takes a
// raw C1 byte as its control too.
inline std::string OneLineText(std::string_view text) {
    std::string shown;
    shown.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        char32_t c = 0;
        const std::size_t length = printable_text_detail::WellFormedLength(text, at, c);
        if (length == 0 || IsControl(c)) {
            shown.push_back('?');
        } else {
            shown.append(text.substr(at, length));
        }
        at += length == 0 ? 1 : length;
    }
    return shown;
}

// A port name as a failure reason quotes it: in single quotes, printable ASCII as it is and
// every other unit '?'.
inline std::string PrintableName(const char16_t* name) {
    std::string text;
    for (; name != nullptr && *name != 0; ++name) {
        text.push_back(IsPrintableAscii(*name) ? static_cast<char>(*name) : '?');
    }
    return "'" + text + "'";
}

} // namespace platform_shared
