#include "port_name.h"

namespace {

constexpr char32_t kFirstSupplementary = 0x10000;
constexpr char32_t kLastCodePoint = 0x10FFFF;
constexpr char16_t kHighSurrogateBase = 0xD800;
constexpr char16_t kLowSurrogateBase = 0xDC00;
constexpr char16_t kReplacement = 0xFFFD;

int UnitsOf(char32_t c) {
    return c >= kFirstSupplementary && c <= kLastCodePoint ? 2 : 1;
}

} // namespace

bool StorePortName(char16_t* field, int units, std::wstring_view name) {
    const std::wstring_view text = name.substr(0, name.find(L'\0'));
    int needed = 0;
    for (const wchar_t c : text) {
        needed += UnitsOf(static_cast<char32_t>(c));
    }
    if (needed >= units) {
        field[0] = 0;
        return false;
    }
    int at = 0;
    for (const wchar_t wc : text) {
        const auto c = static_cast<char32_t>(wc);
        if (UnitsOf(c) == 2) {
            const char32_t offset = c - kFirstSupplementary;
            field[at++] = static_cast<char16_t>(kHighSurrogateBase + (offset >> 10));
            field[at++] = static_cast<char16_t>(kLowSurrogateBase + (offset & 0x3FF));
        } else {
            field[at++] = c > kLastCodePoint ? kReplacement : static_cast<char16_t>(c);
        }
    }
    field[at] = 0;
    return true;
}
