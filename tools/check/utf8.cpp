#include "utf8.h"

#include <cstdint>

namespace {

constexpr char32_t kReplacement = 0xFFFD;
constexpr char32_t kLastCodePoint = 0x10FFFF;
constexpr char32_t kFirstSurrogate = 0xD800;
constexpr char32_t kFirstLowSurrogate = 0xDC00;
constexpr char32_t kLastSurrogate = 0xDFFF;
constexpr char32_t kFirstSupplementary = 0x10000;
// Where wchar_t has 16 bits (Windows) wide text is UTF-16, elsewhere one code point a unit.
constexpr bool kWideIsUtf16 = sizeof(wchar_t) == 2;

bool IsScalarValue(char32_t c) {
    return c <= kLastCodePoint && (c < kFirstSurrogate || c > kLastSurrogate);
}

bool IsContinuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

// Length of the sequence a lead byte starts, its payload bits and the least code point
// that may use that length (anything below it is an overlong form); 0 for no lead byte.
struct LeadByte {
    int length;
    char32_t bits;
    char32_t least;
};

LeadByte ReadLead(unsigned char byte) {
    if (byte < 0x80) {
        return {1, byte, 0};
    }
    if ((byte & 0xE0) == 0xC0) {
        return {2, static_cast<char32_t>(byte & 0x1F), 0x80};
    }
    if ((byte & 0xF0) == 0xE0) {
        return {3, static_cast<char32_t>(byte & 0x0F), 0x800};
    }
    if ((byte & 0xF8) == 0xF0) {
        return {4, static_cast<char32_t>(byte & 0x07), 0x10000};
    }
    return {0, 0, 0};
}

// Decodes one character at `at` and moves `at` past it; a malformed sequence yields the
// replacement character and moves past its lead byte only, so that resynchronising works.
char32_t DecodeOne(std::string_view bytes, std::size_t& at) {
    const LeadByte lead = ReadLead(static_cast<unsigned char>(bytes[at]));
    const std::size_t start = at++;
    if (lead.length == 0 || bytes.size() - start < static_cast<std::size_t>(lead.length)) {
        return kReplacement;
    }
    char32_t c = lead.bits;
    for (int i = 1; i < lead.length; ++i) {
        const auto byte = static_cast<unsigned char>(bytes[start + i]);
        if (!IsContinuation(byte)) {
            return kReplacement;
        }
        c = (c << 6) | (byte & 0x3F);
    }
    if (c < lead.least || !IsScalarValue(c)) {
        return kReplacement;
    }
    at = start + lead.length;
    return c;
}

void AppendEncoded(std::string& out, char32_t c) {
    if (!IsScalarValue(c)) {
        c = kReplacement;
    }
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

void AppendWide(std::wstring& text, char32_t c) {
    if (kWideIsUtf16 && c >= kFirstSupplementary) {
        const char32_t offset = c - kFirstSupplementary;
        text.push_back(static_cast<wchar_t>(kFirstSurrogate + (offset >> 10)));
        text.push_back(static_cast<wchar_t>(kFirstLowSurrogate + (offset & 0x3FF)));
        return;
    }
    text.push_back(static_cast<wchar_t>(c));
}

bool IsHighSurrogate(char32_t c) {
    return c >= kFirstSurrogate && c < kFirstLowSurrogate;
}

bool IsLowSurrogate(char32_t c) {
    return c >= kFirstLowSurrogate && c <= kLastSurrogate;
}

char32_t UnitAt(std::wstring_view text, std::size_t at) {
    return static_cast<char32_t>(static_cast<std::uint32_t>(text[at]));
}

// Reads one character at `at` and moves `at` past it: a unit, or in UTF-16 a surrogate pair.
// A lone surrogate stays as it is, for the encoder to replace.
char32_t ReadWide(std::wstring_view text, std::size_t& at) {
    const char32_t c = UnitAt(text, at++);
    if (kWideIsUtf16 && IsHighSurrogate(c) && at < text.size() &&
        IsLowSurrogate(UnitAt(text, at))) {
        const char32_t low = UnitAt(text, at++);
        return kFirstSupplementary + ((c - kFirstSurrogate) << 10) + (low - kFirstLowSurrogate);
    }
    return c;
}

} // namespace

std::wstring DecodeUtf8(std::string_view bytes) {
    std::wstring text;
    std::size_t at = 0;
    while (at < bytes.size()) {
        AppendWide(text, DecodeOne(bytes, at));
    }
    return text;
}

std::string EncodeUtf8(std::wstring_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        AppendEncoded(out, ReadWide(text, at));
    }
    return out;
}
