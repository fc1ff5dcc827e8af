#include "code_page.h"

namespace {

// Windows-1252 bytes 0x80..0x9F; every other byte is its own code point.
constexpr wchar_t kHighControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

wchar_t CharOfByte(std::uint8_t byte) {
    constexpr std::uint8_t kFirstHigh = 0x80;
    constexpr std::uint8_t kLastHigh = 0x9F;
    if (byte >= kFirstHigh && byte <= kLastHigh) {
        return kHighControls[byte - kFirstHigh];
    }
    return static_cast<wchar_t>(byte);
}

} // namespace

std::wstring ReplyText(const std::uint8_t* bytes, std::size_t count) {
    std::wstring text;
    text.reserve(count);
    for (std::size_t i = 0; i < count && bytes[i] != 0; ++i) {
        text.push_back(CharOfByte(bytes[i]));
    }
    return text;
}
